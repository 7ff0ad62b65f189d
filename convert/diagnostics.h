// SPDX-License-Identifier: MIT
// Messages on stderr: one line each, naming the file and the reason, so a
// person or a script can read them. Safe to call from several threads.
#pragma once

#include <cstddef>
#include <string>

namespace duvoz::tool {

void reportError(const std::string &file, const std::string &reason);
void reportWarning(const std::string &file, const std::string &reason);
void reportNote(const std::string &text);
// The advice that `option` converts, anyway, the `files` refused because
// their colours would come out wrong: given once after many files (also by
// the Python batch, with its own option).
std::string forceAdvice(const std::string &option, size_t files);
// Whether stderr is a terminal (progress bars are drawn only there).
bool stderrIsTerminal();
// Writes `text` to stderr under the same lock as the messages (progress bars).
void writeStderr(const std::string &text);

// Exit status, as libjpeg's djpeg has it: 0 when every output was written
// cleanly; 1 when a file failed or the command line is wrong; 2 when every
// output was written but some with warnings (a damaged file's data ended
// early, say).
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitWarning = 2;
// The words for --help.
inline constexpr const char *kExitStatusHelp =
    "Exit status: 0 when every output was written cleanly; 1 when a file failed or the command line is "
    "wrong; 2 when every output was written, but some with warnings (a damaged file whose data ends "
    "early, say). --strict makes a warning a failure.";

}  // namespace duvoz::tool
