// The four-plane path: four plane lines, one bit of every pixel each, merged
// into 4-bit pixels, two to a byte. Each plane line is decoded into a row of
// plane bytes first; the merge then builds whole output groups at once.
#include "img/decode_row.h"
#include "img/line_buffer.h"
#include "img/plane_merge.h"

#include <algorithm>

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
    written[plane] = std::min(
        decodeRow<ZeroCountPattern::WritesNothing>(src, p, row, complete, limit, repeats), limit);
  }
  // Every plane wrote a prefix of its row. Where all four did, the output
  // bytes are wholly new; past that, a plane only changes its own bits.
  const uint32_t common = *std::min_element(written, written + 4);
  mergePlanes(p->lineBuf, rows, common);
  for (unsigned plane = 0; plane < 4; ++plane)
    if (written[plane] > common) mergeOnePlane(p->lineBuf, rows[plane], plane, common, written[plane]);
}

}  // namespace duvoz
