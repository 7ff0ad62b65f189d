// SPDX-License-Identifier: MIT
// The host's file object: a VwBlockFile over a POSIX file descriptor.
//
// Reads deliver what the file holds at the current position, seek takes the
// modes 0 (from the start), 1 (from the current position) and 2 (from the
// end). Positions are 32-bit and unsigned: a mode-0 offset counts from 0 to
// 4 GiB - 1, whatever its sign bit, and reads deliver nothing at or past the
// last position (kPositionLimit), which a tell could not report after it.
// open takes kind 1 (a file name) and kind 9 (a base name, looked up only in
// the directory of the parent file). Only regular files are opened.
#pragma once

#include "duvoz_oza.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace duvoz::host {

// Closes a block file through its own close routine (slot 0), which is how
// the module closes the files it opens itself.
struct BlockFileCloser {
  void operator()(VwBlockFile *file) const {
    if (file != nullptr) file->close(file);
  }
};
using BlockFilePtr = std::unique_ptr<VwBlockFile, BlockFileCloser>;

// Opens `path` for reading. Throws HostError with the reason (for instance
// "No such file or directory", "not a regular file"). The file holds one
// descriptor, however many readers anotherReader() adds.
BlockFilePtr openBlockFile(const std::string &path);

// Another reader of a file that openBlockFile() opened, from its start and
// with a position of its own, on the same descriptor: the bytes that were
// opened, whatever the path has come to name since.
BlockFilePtr anotherReader(const VwBlockFile *file);

// The largest position the interface's 32-bit positions hold: the data a
// host hands the module ends there.
inline constexpr uint64_t kPositionLimit = 0xFFFFFFFFu;

// The size of the file when it was opened, and the name it was opened by.
uint64_t blockFileSize(const VwBlockFile *file);
const std::string &blockFileName(const VwBlockFile *file);
// Whether a read was cut at kPositionLimit: the file goes on where the
// module's positions cannot reach, so what it decoded from there is not data.
bool blockFileCutAtPositionLimit(const VwBlockFile *file);

// Whether `name` may be opened as a base name: not empty, no path separator,
// not "." or "..". Anything else could reach outside the parent's directory.
bool isSafeBaseName(std::string_view name);

}  // namespace duvoz::host
