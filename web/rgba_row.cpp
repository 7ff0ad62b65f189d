#include "rgba_row.h"

#include "format/img_kinds.h"

#include <cstring>

namespace duvoz::web {
namespace {

// Canvas pixels are bytes R, G, B, A in memory; WebAssembly is little-endian.
uint32_t rgba(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16 | 0xFF000000u;
}

// Bits of a delivered row per pixel, from the table of kinds; an unknown
// kind never gets this far (the host library refuses it).
size_t bitsPerPixel(uint16_t kind) {
  const auto *info = duvoz::format::findKind(kind);
  return info != nullptr ? info->bitsPerPixel : 24;
}

}  // namespace

RgbaRows::RgbaRows(const duvoz::host::Picture &picture)
    : kind_(picture.imageKind),
      width_(picture.width),
      inputBytes_((size_t{picture.width} * bitsPerPixel(picture.imageKind) + 7) / 8) {
  for (size_t i = 0; i < 256; ++i) {
    const auto &c = picture.palette[i];
    colour_[i] = rgba(c.red, c.green, c.blue);
  }
  // The module's set bit is white.
  const uint32_t white = rgba(255, 255, 255), black = rgba(0, 0, 0);
  for (size_t b = 0; b < 256; ++b)
    for (size_t bit = 0; bit < 8; ++bit) monoByte_[b][bit] = (b >> (7 - bit)) & 1 ? white : black;
}

void RgbaRows::convert(std::span<const uint8_t> row, uint8_t *out) const {
  const uint32_t w = width_;
  const uint8_t *in = row.data();
  switch (kind_) {
    case KIND_MONO: {
      const uint32_t whole = w / 8;
      for (uint32_t i = 0; i < whole; ++i) std::memcpy(out + 32 * i, monoByte_[in[i]].data(), 32);
      if (w % 8 != 0) std::memcpy(out + 32 * whole, monoByte_[in[whole]].data(), 4 * (w % 8));
      break;
    }
    case KIND_PLANAR16: {  // two pixels a byte, the left one in the high nibble
      for (uint32_t x = 0; x + 1 < w; x += 2) {
        const uint32_t pair[2] = {colour_[in[x / 2] >> 4], colour_[in[x / 2] & 15]};
        std::memcpy(out + 4 * x, pair, 8);
      }
      if (w % 2 != 0) std::memcpy(out + 4 * (w - 1), &colour_[in[w / 2] >> 4], 4);
      break;
    }
    case KIND_PALETTE8:
      for (uint32_t x = 0; x < w; ++x) std::memcpy(out + 4 * x, &colour_[in[x]], 4);
      break;
    default:  // 24 bits: the module complements them (duvoz::host::showDeliveredLine)
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t pixel = rgba(static_cast<uint8_t>(~in[3 * x]), static_cast<uint8_t>(~in[3 * x + 1]),
                                    static_cast<uint8_t>(~in[3 * x + 2]));
        std::memcpy(out + 4 * x, &pixel, 4);
      }
      break;
  }
}

}  // namespace duvoz::web
