// Messages on stderr: one line each, naming the file and the reason, so a
// person or a script can read them. Safe to call from several threads.
#pragma once

#include <string>

namespace duvoz::tool {

void reportError(const std::string &file, const std::string &reason);
void reportWarning(const std::string &file, const std::string &reason);
void reportNote(const std::string &text);
// Whether stderr is a terminal (progress bars are drawn only there).
bool stderrIsTerminal();
// Writes `text` to stderr under the same lock as the messages (progress bars).
void writeStderr(const std::string &text);

// Exit status of a run in which at least one file failed, and of a usage error.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

}  // namespace duvoz::tool
