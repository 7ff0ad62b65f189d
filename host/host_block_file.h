// SPDX-License-Identifier: MIT
// What every block file of the host library holds after the module's record,
// whichever kind it is (a POSIX file or bytes in memory), so that
// blockFileSize(), blockFileName() and blockFileCutAtPositionLimit() ask
// the file itself.
#pragma once

#include "duvoz_oza.h"

#include <cstdint>
#include <string>

namespace duvoz::host {

struct HostBlockFile {
  VwBlockFile routines;               // first, so the module's VwBlockFile* is ours too
  uint64_t size = 0;                  // when it was opened
  const std::string *name = nullptr;  // the name it was opened by
  bool cutAtLimit = false;            // a read stopped at kPositionLimit
};

inline const HostBlockFile *hostBlockFile(const VwBlockFile *file) {
  return reinterpret_cast<const HostBlockFile *>(file);
}

}  // namespace duvoz::host
