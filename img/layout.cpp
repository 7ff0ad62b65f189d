#include "img/layout.h"

#include "img/reader.h"

#include <algorithm>

namespace duvoz {

uint32_t lineBytesOf(uint16_t width, uint16_t bitsPerPixel) {
  return (uint32_t{width} * bitsPerPixel >> 3) + (width % 8 != 0 ? 1u : 0u);
}

LineLayout lineLayout(Layout layout, uint16_t width, uint16_t bitsPerPixel, uint32_t planes,
                      uint32_t padding, uint32_t patternLength) {
  LineLayout l{};
  l.lineBytes = lineBytesOf(width, bitsPerPixel);
  l.planeBytes = (uint32_t{width} + 7) / 8;
  uint32_t written = l.lineBytes;  // bytes of lineBuf a line's writer fills
  uint32_t extra = 0;
  switch (layout) {
    case Layout::Bytes: break;
    case Layout::Planar4:
      // A four-plane pass writes whole groups of four bytes, so it ends at
      // the multiple of four at or past lineBytes; the rows are sized from
      // the line buffer, and the passes' overrun beyond the line lands there.
      l.rowCount = 4;
      break;
    case Layout::PlanarRgb:
      l.rowCount = planes;
      written = 24 * l.planeBytes;  // eight pixels for every plane byte
      break;
    case Layout::Chunky16:
    case Layout::Chunky24:
    case Layout::Chunky32: {
      const uint32_t padded = (uint32_t{width} + padding - 1) / padding * padding;
      l.planeBytes = padded * chunkyPixelBytes(layout);
      written = std::max(written, 3 * padded);
      if (layout == Layout::Chunky24) written = std::max(written, l.planeBytes);  // decoded in place
      else l.rowCount = 1;
      break;
    }
    case Layout::Stream15:
      written = 24 * l.planeBytes;
      l.planeBytes *= 15;
      l.rowCount = 1;
      extra = patternLength + 8;
      break;
  }
  l.lineBufSize = std::max(kMinLineBuf, (written + 3) & ~3u);
  if (layout == Layout::Planar4) l.planeRowStride = l.lineBufSize / 4 + kRowSlack;
  else if (l.rowCount != 0) l.planeRowStride = l.planeBytes + kRowSlack;
  l.allocSize = l.lineBufSize + kLineSlack + l.rowCount * l.planeRowStride + extra;
  return l;
}

}  // namespace duvoz
