// SPDX-License-Identifier: MIT
#include "output_file.h"

#include "interrupt_cleanup.h"

#include "duvoz/host/error.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace duvoz::tool {
namespace {

namespace fs = std::filesystem;
using duvoz::host::HostError;

// As many links as the system itself follows in one path.
constexpr int kMaxLinks = 40;

std::string directoryOf(const std::string &file) {
  fs::path dir = fs::path(file).parent_path();
  return dir.empty() ? "." : dir.string();
}

// The name a new file gets when `target` does not exist: the end of the
// chain of symbolic links that starts at it, or `target` itself.
std::string endOfLinks(const std::string &target) {
  std::string at = target;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::error_code ec;
    fs::path link = fs::read_symlink(at, ec);
    if (ec) throw HostError("cannot write " + target + ": " + ec.message());
    at = link.is_absolute() ? link.string() : (fs::path(directoryOf(at)) / link).string();
  }
  throw HostError("cannot write " + target + ": " + std::strerror(ELOOP));
}

// The seed of the hidden names: from the kernel, as std::random_device
// would take it, without that one's processor check (cpuid, slow under a
// hypervisor). A name taken is only tried again, so any seed is safe.
uint64_t nameSeed() {
  uint64_t seed = 0;
  if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed))
    seed = static_cast<uint64_t>(::getpid()) ^ reinterpret_cast<uintptr_t>(&seed);
  return seed;
}

// A name beside `file` that is not taken: ".NAME.XXXXXX".
std::string hiddenNameBeside(const std::string &file) {
  static thread_local std::mt19937_64 random{nameSeed()};
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = "." + fs::path(file).filename().string() + ".";
  for (int i = 0; i < 6; ++i) name += letters[random() % (sizeof letters - 1)];
  return (fs::path(directoryOf(file)) / name).string();
}

bool unnamedFilesWork() {
#ifdef O_TMPFILE
  static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
  return procFds;
#else
  return false;
#endif
}

// A stream over a copy of `fd`, so that the stream can be closed (and its
// errors seen) while `fd` stays open; closes `fd` and throws on failure.
FILE *streamOver(int fd, bool keepFd, const std::string &where) {
  int streamFd = keepFd ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : fd;
  FILE *stream = streamFd >= 0 ? ::fdopen(streamFd, "wb") : nullptr;
  if (stream == nullptr) {
    const int why = errno;
    if (streamFd >= 0 && streamFd != fd) ::close(streamFd);
    ::close(fd);
    throw HostError("cannot write to " + where + ": " + std::strerror(why));
  }
  return stream;
}

}  // namespace

OutputFile::OutputFile(const std::string &target) : target_(target) {
  if (target == "-") {
    way_ = Way::standardOutput;
    stream_ = stdout;
    return;
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw HostError("cannot write to " + target + ": is a directory");
    if (!S_ISREG(st.st_mode)) {
      openStraight();
      return;
    }
    // The file the name leads to, through every link, is the one replaced.
    char *real = ::realpath(target.c_str(), nullptr);
    if (real == nullptr) throw HostError("cannot write " + target + ": " + std::strerror(errno));
    file_ = real;
    std::free(real);
    keepMode_ = static_cast<int>(st.st_mode & 07777);
  } else if (errno == ENOENT) {
    file_ = endOfLinks(target);
  } else {
    throw HostError("cannot write " + target + ": " + std::strerror(errno));
  }
  openInDirectory(file_);
}

void OutputFile::openStraight() {
  way_ = Way::straightInto;
  // A FIFO's open waits here for its reader, as a shell's redirection does.
  int fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw HostError("cannot write " + target_ + ": " + std::strerror(errno));
  stream_ = streamOver(fd, false, target_);
}

void OutputFile::openInDirectory(const std::string &file) {
  const std::string dir = directoryOf(file);
  int fd = -1;
#ifdef O_TMPFILE
  if (unnamedFilesWork()) fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#endif
  if (fd >= 0) {
    way_ = Way::unnamed;
  } else {
    // No unnamed files here (an older kernel, a file system without them):
    // a hidden name, registered for removal on an interrupt from the moment
    // it exists.
    way_ = Way::temporaryName;
    tempPath_ = (fs::path(dir) / ("." + fs::path(file).filename().string() + ".XXXXXX")).string();
    {
      HeldInterrupts held;
      fd = ::mkstemp(tempPath_.data());
      if (fd >= 0) interruptSlot_ = removeOnInterrupt(tempPath_.c_str());
    }
    if (fd < 0) {
      const int why = errno;
      tempPath_.clear();
      throw HostError("cannot write to " + dir + ": " + std::strerror(why));
    }
    if (keepMode_ < 0) {  // mkstemp makes the file private; a new output has the usual mode
      const mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(fd, 0666 & ~mask);
    }
  }
  if (keepMode_ >= 0) ::fchmod(fd, static_cast<mode_t>(keepMode_));
  if (way_ == Way::unnamed) {
    stream_ = streamOver(fd, true, dir);
    fd_ = fd;
  } else {
    try {
      stream_ = streamOver(fd, false, dir);
    } catch (...) {
      discard();
      throw;
    }
  }
}

OutputFile::~OutputFile() {
  if (!committed_) discard();
}

void OutputFile::discard() {
  if (way_ == Way::standardOutput) return;
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (fd_ >= 0) ::close(fd_);  // an unnamed file goes with its last descriptor
  fd_ = -1;
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  // Only now: an interrupt until here still removes the file.
  forgetOnInterrupt(interruptSlot_);
  interruptSlot_ = -1;
  tempPath_.clear();
}

// Gives the unnamed file the target's name. A new name is linked at once;
// an existing file is replaced by linking a hidden name and renaming it over
// the file, with the interrupts held back so that the hidden name never
// outlives the two calls.
void OutputFile::nameUnnamed() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (keepMode_ < 0) {
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, file_.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
    if (errno != EEXIST) throw HostError("cannot write " + target_ + ": " + std::strerror(errno));
    // Someone made the file meanwhile: it is replaced, as a rename would.
  }
  HeldInterrupts held;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string hidden = hiddenNameBeside(file_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      throw HostError("cannot write " + target_ + ": " + std::strerror(errno));
    }
    if (::rename(hidden.c_str(), file_.c_str()) != 0) {
      const int why = errno;
      ::unlink(hidden.c_str());
      throw HostError("cannot write " + target_ + ": " + std::strerror(why));
    }
    return;
  }
  throw HostError("cannot write " + target_ + ": no free temporary name");
}

void OutputFile::commit() {
  if (way_ == Way::standardOutput) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
      throw HostError(std::string("cannot write to standard output: ") + std::strerror(errno));
    committed_ = true;
    return;
  }
  bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
  int why = errno;
  const int closed = std::fclose(stream_);
  stream_ = nullptr;
  if (ok && closed != 0) {
    ok = false;
    why = errno;
  }
  if (!ok) {
    discard();
    throw HostError("cannot write " + target_ + ": " + std::strerror(why));
  }
  try {
    if (way_ == Way::unnamed) nameUnnamed();
    if (way_ == Way::temporaryName && ::rename(tempPath_.c_str(), file_.c_str()) != 0)
      throw HostError("cannot write " + target_ + ": " + std::strerror(errno));
  } catch (...) {
    discard();
    throw;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Only after the rename: an interrupt until then removes the temporary
  // file (after it the name is gone, and nothing happens).
  forgetOnInterrupt(interruptSlot_);
  interruptSlot_ = -1;
  tempPath_.clear();
  committed_ = true;
}

void refuseOutputOverInput(const std::string &input, const std::string &output) {
  if (output == "-" || input == "-") return;
  std::error_code ec;
  if (fs::equivalent(input, output, ec))
    throw HostError("the output " + output + " is the input file itself");
}

}  // namespace duvoz::tool
