// SPDX-License-Identifier: MIT
// The VwCharFile handle: a host block file plus a 2048-byte character buffer.
#pragma once

#include "duvoz_oza.h"

#include <cstdint>

inline constexpr uint32_t kCharBufSize = 2048;

struct VwCharFile {
  int16_t unreadCount;    // buffered bytes not yet taken, from nextChar on
  uint32_t fillCount;     // bytes the last refill put into charBuf
  uint32_t fillPos;       // file offset of charBuf[0]
  uint8_t charBuf[kCharBufSize];
  uint8_t *nextChar;      // next byte to take
  VwBlockFile *blockFile; // the host's file object (not owned)
};
