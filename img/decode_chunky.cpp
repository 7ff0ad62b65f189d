// SPDX-License-Identifier: MIT
// The chunky layouts: one coded line of 16-, 24- or 32-bit pixels, decoded
// into a row (in place for 24 bits) and delivered as R, G, B. (The B, G, R
// layout is read as one stream, img/decode_stream.cpp, and shares the
// delivery.)
#include "img/decode_row.h"
#include "img/layout.h"
#include "img/pixel_convert.h"

#include <cstring>

namespace duvoz {

// The B, G, R turn's last block may read and write up to 12 bytes past the
// last pixel, into the room after the row and the line.
static_assert(kRowSlack >= 12 && kLineSlack >= 12, "the turn's last block stays in the allocation");

void chunkyRowToLine(ImgProc *p, const uint8_t *row) {
  const Layout layout = layoutOf(p);
  const size_t width = p->header.width;
  if (layout == Layout::Chunky16) rgb565ToRgb(p->lineBuf, row, p->header.width);
  else if (layout == Layout::Chunky32) xrgbToRgb(p->lineBuf, row, p->header.width);
  else if (layout == Layout::ChunkyBgr) bgrToRgb(p->lineBuf, row, p->header.width);
  else if (row != p->lineBuf) std::memcpy(p->lineBuf, row, 3 * width);
  // The byte that completes a line not a multiple of 8 wide is no pixel:
  // the same (0, complemented) on every line, whatever the codes wrote there.
  if (p->lineBytes > 3 * width) std::memset(p->lineBuf + 3 * width, 0xFF, p->lineBytes - 3 * width);
}

void decodeChunkyLine(ByteSource &src, ImgProc *p, RepeatCodes repeats) {
  if (layoutOf(p) == Layout::Chunky24) {
    decodeRow<ZeroCountPattern::WritesOnce, PastCodes::Kept>(src, p, p->lineBuf, p->planeBytes, p->lineBufSize, repeats);
    chunkyRowToLine(p, p->lineBuf);
  } else {
    uint8_t *row = planeRow(p, 0);
    decodeRow<ZeroCountPattern::WritesOnce, PastCodes::Free>(src, p, row, p->planeBytes, p->planeBytes, repeats);
    chunkyRowToLine(p, row);
  }
}

}  // namespace duvoz
