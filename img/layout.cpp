// SPDX-License-Identifier: MIT
#include "img/layout.h"

#include <algorithm>

namespace duvoz {

uint32_t lineBytesOf(uint16_t width, uint16_t bitsPerPixel) {
  return (uint32_t{width} * bitsPerPixel >> 3) + (width % 8 != 0 ? 1u : 0u);
}

LineLayout lineLayout(Layout layout, Reading reading, uint16_t width, uint16_t bitsPerPixel, uint32_t planes,
                      uint32_t padding, uint32_t patternLength) {
  LineLayout l{};
  l.lineBytes = lineBytesOf(width, bitsPerPixel);
  l.planeBytes = (uint32_t{width} + 7) / 8;
  uint32_t written = l.lineBytes;  // bytes of lineBuf a line's writer fills
  l.codedBytes = l.lineBytes;
  switch (layout) {
    case Layout::Bytes: break;
    case Layout::Planar4:
      // A four-plane pass writes whole groups of four bytes, so it ends at
      // the multiple of four at or past lineBytes; the rows are sized from
      // the line buffer, and the passes' overrun beyond the line lands there.
      l.rowCount = 4;
      l.codedBytes = planes * l.planeBytes;
      break;
    case Layout::PlanarRgb:
    case Layout::Planes555:
      l.rowCount = planes;
      written = 24 * l.planeBytes;  // eight pixels for every plane byte
      l.codedBytes = planes * l.planeBytes;
      break;
    case Layout::Chunky16:
    case Layout::Chunky24:
    case Layout::Chunky32: {
      const uint32_t padded = (uint32_t{width} + padding - 1) / padding * padding;
      l.planeBytes = padded * chunkyPixelBytes(layout);
      l.codedBytes = l.planeBytes;
      written = std::max(written, 3 * padded);
      if (layout == Layout::Chunky24) written = std::max(written, l.planeBytes);  // decoded in place
      else l.rowCount = 1;
      break;
    }
    case Layout::ChunkyBgr:
      // Twenty-four bytes for every eight pixels, as if 24 plane lines.
      l.planeBytes = 24 * l.planeBytes;
      l.codedBytes = l.planeBytes;
      written = std::max(written, l.planeBytes);
      l.rowCount = 1;
      break;
  }
  l.lineBufSize = std::max(kMinLineBuf, (written + 3) & ~3u);
  if (reading == Reading::OneStream) {
    // One row holds the whole coded line, and keeps it as the line above
    // for the next; a four-plane file's missing planes follow it as rows of
    // 0 bits. Then the pattern a run carries into the next line.
    l.rowCount = 1;
    l.planeRowStride = (layout == Layout::Planar4 ? 4 * l.planeBytes : l.codedBytes) + kRowSlack;
    l.patternRoom = patternLength + 8;
    l.checkpointSize = l.codedBytes + l.patternRoom;
  } else if (layout == Layout::Planar4) {
    l.planeRowStride = l.lineBufSize / 4 + kRowSlack;
  } else if (l.rowCount != 0) {
    l.planeRowStride = l.planeBytes + kRowSlack;
  }
  l.allocSize = l.lineBufSize + kLineSlack + l.rowCount * l.planeRowStride + l.patternRoom + l.checkpointSize;
  return l;
}

}  // namespace duvoz
