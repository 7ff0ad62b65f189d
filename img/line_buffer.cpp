#include "img/line_buffer.h"

#include "frame/img_proc.h"
#include "img/reader.h"

#include <algorithm>

namespace duvoz {

LineLayout lineLayout(uint16_t width, uint16_t bitsPerPixel, bool planar, uint16_t patternLength) {
  LineLayout l{};
  l.lineBytes = (uint32_t{width} * bitsPerPixel >> 3) + (width % 8 != 0 ? 1u : 0u);
  // A four-plane pass writes whole groups of four bytes, so it ends at the
  // multiple of four at or past lineBytes.
  uint32_t whole = planar ? (l.lineBytes + 3) & ~3u : l.lineBytes;
  l.lineBufSize = std::max(kMinLineBuf, (whole + 3) & ~3u);
  l.patternBufSize = std::max<uint32_t>(kMinPatternBuf, patternLength);
  l.allocSize = l.lineBufSize + kLineSlack + l.patternBufSize;
  return l;
}

}  // namespace duvoz
