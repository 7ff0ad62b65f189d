#include "img/line_buffer.h"

#include "img/reader.h"

#include <algorithm>

namespace duvoz {

LineLayout lineLayout(uint16_t width, uint16_t bitsPerPixel, bool planar) {
  LineLayout l{};
  l.lineBytes = (uint32_t{width} * bitsPerPixel >> 3) + (width % 8 != 0 ? 1u : 0u);
  // A four-plane pass writes whole groups of four bytes, so it ends at the
  // multiple of four at or past lineBytes.
  l.lineBufSize = std::max(kMinLineBuf, (l.lineBytes + 3) & ~3u);
  l.planeRowStride = planar ? l.lineBufSize / 4 + kRowSlack : 0;
  l.allocSize = l.lineBufSize + kLineSlack + 4 * l.planeRowStride;
  return l;
}

}  // namespace duvoz
