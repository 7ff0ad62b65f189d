// Sizes of the line buffer and the four-plane rows, computed once from the header.
#pragma once

#include "frame/img_proc.h"

#include <cstddef>
#include <cstdint>

namespace duvoz {

struct LineLayout {
  uint32_t lineBytes;       // bytes that complete a line (a plane pass for four planes)
  uint32_t lineBufSize;     // the line buffer: at least 8192 bytes and a whole line
  uint32_t planeRowStride;  // four planes: bytes per plane row, 0 for the byte kinds
  uint32_t allocSize;       // one block: line buffer, slack, plane rows
};

// Room after a plane row's last byte that lands in the line: the longest
// bit string (255 plane bytes) fits without clipping.
inline constexpr uint32_t kRowSlack = 256;

// width x bitsPerPixel bits, rounded up to whole bytes the way the decoder
// counts them: one more byte whenever the width is not a multiple of 8.
// Never truncated to 16 bits.
LineLayout lineLayout(uint16_t width, uint16_t bitsPerPixel, bool planar);

inline uint8_t *planeRow(ImgProc *p, unsigned plane) {
  return p->planeRows + size_t{plane} * p->planeRowStride;
}

}  // namespace duvoz
