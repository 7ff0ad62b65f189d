// SPDX-License-Identifier: MIT
#include "diagnostics.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace duvoz::tool {
namespace {

// Builds each message as one complete string, with control characters in names and reasons
// escaped, and writes it to stderr under one process-wide lock, so that lines from several threads
// do not mix. writeStderr takes the same lock but passes its text through unescaped, so control
// characters in it still work.
std::mutex &stderrLock() {
  static std::mutex lock;
  return lock;
}

// Control characters in a file name must not reach the terminal as such.
std::string printable(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, pass unchanged: a signed char would
    // be negative and compare below 0x20. A newline becomes \x0a.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void emit(const std::string &line) {
  std::lock_guard guard(stderrLock());
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

void reportError(const std::string &file, const std::string &reason) {
  emit("duvoz: " + printable(file) + ": " + printable(reason) + "\n");
}

void reportWarning(const std::string &file, const std::string &reason) {
  emit("duvoz: " + printable(file) + ": warning: " + printable(reason) + "\n");
}

void reportNote(const std::string &text) { emit("duvoz: " + printable(text) + "\n"); }

std::string forceAdvice(const std::string &option, size_t files) {
  return option + (files == 1 ? " converts the file" : " converts the " + std::to_string(files) + " files") +
         " whose colours would come out wrong anyway";
}

bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void writeStderr(const std::string &text) { emit(text); }

}  // namespace duvoz::tool
