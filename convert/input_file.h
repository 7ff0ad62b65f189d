// SPDX-License-Identifier: MIT
// An IMG file to read: a file by name, or the bytes of standard input ("-"),
// a pipe or another file that cannot seek, which the module cannot read in
// place (it seeks). Those are read into memory first, up to a byte limit,
// and handed to the module as an in-memory file.
#pragma once

#include "duvoz/host/block_file.h"
#include "duvoz/host/img_header.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace duvoz::tool {

// More than any IMG file of the default --max-pixels holds (400 million
// 24-bit pixels stored without a single run are 1.2 GB; real files are
// far smaller), less than would exhaust a small machine.
inline constexpr uint64_t kDefaultMaxInputBytes = 1ull << 30;

class InputFile {
 public:
  // Throws duvoz::host::HostError with the reason ("is a directory", "more
  // than N bytes on standard input (see --max-input-bytes)", ...).
  InputFile(const std::string &name, uint64_t maxBytes = kDefaultMaxInputBytes);

  // The name as given; "standard input" for "-". For messages.
  const std::string &displayName() const { return displayName_; }
  // The header of the file that open() reads.
  duvoz::host::RawImgHeader rawHeader() const;
  // A new file object each call (a resumed trace reads the file again), over
  // the one file opened here: every reader sees the same bytes.
  duvoz::host::BlockFilePtr open() const;

 private:
  std::string displayName_;
  duvoz::host::BlockFilePtr file_;                     // a file read in place
  std::shared_ptr<const std::vector<uint8_t>> bytes_;  // or its bytes, read into memory
};

// The name messages use for the input named `name`.
std::string inputDisplayName(const std::string &name);

}  // namespace duvoz::tool
