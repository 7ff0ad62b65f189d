// SPDX-License-Identifier: MIT
// The planar layouts: one plane line per plane, one bit of every pixel
// each. Each plane line is decoded into a row of plane bytes first; the rows
// are then merged, into 4-bit pixels two to a byte (2 to 4 planes), or
// looked up in the file's palette and delivered as R, G, B (5 to 8 planes).
#include "img/decode_row.h"
#include "img/layout.h"
#include "img/pixel_convert.h"
#include "img/plane_merge.h"

#include <algorithm>
#include <cstring>

namespace duvoz {

void decodePlanarLine(ByteSource &src, ImgProc *p, RepeatCodes repeats) {
  // In output bytes a plane pass ends at lineBytes or past it, and every
  // plane byte stands for four output bytes.
  const uint32_t complete = (p->lineBytes + 3) / 4;
  const uint32_t limit = p->lineBufSize / 4;  // plane bytes that land in the line buffer
  const uint8_t *rows[4];
  uint32_t written[4];
  for (unsigned plane = 0; plane < 4; ++plane) {
    uint8_t *row = planeRow(p, plane);
    rows[plane] = row;
    // A plane the file lacks is a row of 0 bits (complemented), set at open.
    written[plane] = plane >= p->planePasses
                         ? limit
                         : std::min(decodeRow<ZeroCountPattern::WritesNothing, PastCodes::Free>(src, p, row, complete, limit, repeats),
                                    limit);
  }
  // Every plane wrote a prefix of its row. Where all four did, the output
  // bytes are wholly new; past that, a plane only changes its own bits.
  const uint32_t common = *std::min_element(written, written + 4);
  mergePlanes(p->lineBuf, rows, common);
  for (unsigned plane = 0; plane < 4; ++plane)
    if (written[plane] > common) mergeOnePlane(p->lineBuf, rows[plane], plane, common, written[plane]);
}

void decodePlanarRgbLine(ByteSource &src, ImgProc *p, RepeatCodes repeats) {
  // Bytes a code writes past its plane line's end are dropped: they belong
  // to no plane line (the files that have them show clean pictures so).
  const uint32_t bytes = p->planeBytes;
  const uint8_t *rows[8];
  for (unsigned plane = 0; plane < p->planePasses; ++plane) {
    uint8_t *row = planeRow(p, plane);
    rows[plane] = row;
    decodeRow<ZeroCountPattern::WritesNothing, PastCodes::Free>(src, p, row, bytes, bytes, repeats);
  }
  planesToRgb(p->lineBuf, rows, p->planePasses, bytes, p->rgbOfValue);
}

}  // namespace duvoz
