// SPDX-License-Identifier: MIT
// How a file's codes make a line, and the sizes that follow, decided once
// from the header at open.
#pragma once

#include "frame/img_proc.h"
#include "img_layout.h"

#include <cstddef>
#include <cstdint>

namespace duvoz {

// The layouts and the reading are decided by the one header rule
// (format/img_layout.h); the record keeps them.
using format::Layout;
using format::Reading;

inline Layout layoutOf(const ImgProc *p) { return static_cast<Layout>(p->layout); }
inline bool readsOneStream(const ImgProc *p) { return static_cast<Reading>(p->reading) == Reading::OneStream; }

// Bytes a chunky pixel takes in the coded line.
inline uint32_t chunkyPixelBytes(Layout l) {
  return l == Layout::Chunky16 ? 2 : l == Layout::Chunky24 ? 3 : 4;
}

struct LineLayout {
  uint32_t lineBytes;       // bytes that complete a line (a plane pass for four planes)
  uint32_t planeBytes;      // one plane line; the whole coded line when chunky
  uint32_t codedBytes;      // one-stream reading: the whole coded scan line, in one row
  uint32_t lineBufSize;     // the line buffer: at least 8192 bytes and all a line writes
  uint32_t rowCount;        // rows of plane bytes or coded bytes after the line buffer
  uint32_t planeRowStride;  // bytes per row
  uint32_t patternRoom;     // one-stream reading: the carried pattern
  uint32_t checkpointSize;  // one-stream reading: a copy of the coded row and the pattern
  uint32_t allocSize;       // one block: line buffer, slack, rows, carried pattern, checkpoint
};

// Room after the line buffer's end. The longest bit string (1020 output
// bytes on the four-plane path) and the longest solid run then land in the
// allocation whatever the write position inside the line, so those codes
// need no clipping; the slack bytes are never part of a line.
inline constexpr uint32_t kLineSlack = 1024;

// Room after a row's last byte that lands in the line: the longest bit
// string (255 bytes) and the word-wide pattern reads fit without clipping.
inline constexpr uint32_t kRowSlack = 256;

// width x bitsPerPixel bits, rounded up to whole bytes the way the decoder
// counts them: one more byte whenever the width is not a multiple of 8.
// Never truncated to 16 bits.
uint32_t lineBytesOf(uint16_t width, uint16_t bitsPerPixel);

// Every size for a layout and reading: `planes` plane lines (planar),
// `padding` pixels (chunky), patternLength bytes of carried pattern (one
// stream).
LineLayout lineLayout(Layout layout, Reading reading, uint16_t width, uint16_t bitsPerPixel, uint32_t planes,
                      uint32_t padding, uint32_t patternLength);

inline uint8_t *planeRow(ImgProc *p, unsigned plane) {
  return p->planeRows + size_t{plane} * p->planeRowStride;
}

}  // namespace duvoz
