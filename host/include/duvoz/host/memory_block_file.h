// SPDX-License-Identifier: MIT
// A VwBlockFile over bytes in memory, for hosts that receive a file's bytes
// instead of a path: an image viewer reading from a stream, or one that gets
// the file piece by piece as it arrives.
//
// The bytes stay the caller's and must outlive the file. They may grow
// between calls: every read delivers what the vector holds at that moment,
// so a read past the bytes received so far delivers nothing, as at the end
// of a file. blockFileSize() answers the size when the file was opened and
// blockFileName() the name given here. open (slot 6) refuses every request:
// bytes in memory have no directory to look up a base name in.
#pragma once

#include "duvoz/host/block_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace duvoz::host {

BlockFilePtr openMemoryBlockFile(const std::vector<uint8_t> &bytes, std::string name = {});

}  // namespace duvoz::host
