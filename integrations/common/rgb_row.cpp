/*
 * Expands one mono, 4-bit, palette or RGB row to three bytes a pixel: rowToRgb picks the unpacking
 * by image kind, and put stores each colour.
 */
#include "rgb_row.h"

#include <algorithm>
#include <cstring>

namespace duvoz::viewer {
namespace {

void put(uint8_t *out, uint32_t x, duvoz::host::PaletteEntry colour) {
  out[3 * x] = colour.red;
  out[3 * x + 1] = colour.green;
  out[3 * x + 2] = colour.blue;
}

}  // namespace

void rowToRgb(const duvoz::host::Picture &layout, std::span<const uint8_t> row, uint8_t *out) {
  const uint32_t width = layout.width;
  switch (layout.imageKind) {
    case KIND_MONO:  // the module's set bit is white
      // A row too short for the width ends the loop early and leaves the rest of out untouched.
      for (uint32_t x = 0; x < width && x / 8 < row.size(); ++x) {
        uint8_t v = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        put(out, x, {v, v, v});
      }
      break;
    case KIND_PLANAR16:
      for (uint32_t x = 0; x < width && x / 2 < row.size(); ++x) {
        // The left pixel of each pair is the high nibble: 0xA3 gives 10, then 3.
        unsigned index = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
        put(out, x, layout.palette[index]);
      }
      break;
    case KIND_PALETTE8:
      for (uint32_t x = 0; x < width && x < row.size(); ++x) put(out, x, layout.palette[row[x]]);
      break;
    default:
      std::memcpy(out, row.data(), std::min<size_t>(row.size(), size_t{3} * width));
      break;
  }
}

}  // namespace duvoz::viewer
