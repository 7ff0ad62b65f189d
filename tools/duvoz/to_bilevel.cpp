// SPDX-License-Identifier: MIT
#include "to_bilevel.h"

#include <algorithm>
#include <vector>

namespace duvoz::tool {
namespace {

// Rec. 601 luma, 0-255, in integers.
int luminance(encode::Rgb c) { return (299 * c.r + 587 * c.g + 114 * c.b + 500) / 1000; }

}  // namespace

encode::Result<encode::Image> toBilevel(const encode::Image &image, const BilevelSettings &settings) {
  // A failed create is handed back as it is. The loop below only turns bits on, so it counts on
  // the new rows starting as zeros, which is white.
  encode::Result<encode::Image> out = encode::Image::create(image.width(), image.height(), encode::PixelFormat::Bilevel);
  if (!out) return out;
  const uint32_t w = image.width();
  // Error diffusion: this row's and the next row's carried error, in
  // sixteenths, with a pixel of room at either end.
  std::vector<int> here(size_t{w} + 2), below(size_t{w} + 2);
  for (uint32_t y = 0; y < image.height(); ++y) {
    uint8_t *row = out->row(y);
    std::fill(below.begin(), below.end(), 0);
    for (uint32_t x = 0; x < w; ++x) {
      // In a bilevel source a set bit is black, and the leftmost pixel is the highest bit.
      const int wanted = image.format() == encode::PixelFormat::Bilevel
                             ? (image.row(y)[x / 8] >> (7 - x % 8) & 1 ? 0 : 255)
                             : luminance(image.pixel(x, y));
      int value = wanted;
      if (settings.dither) value = std::clamp(wanted + here[x + 1] / 16, 0, 255);
      const bool black = value < settings.threshold;
      if (black) row[x / 8] = static_cast<uint8_t>(row[x / 8] | 0x80 >> (x % 8));
      if (settings.dither) {
        // With threshold 128 and two greys of 100, the first turns black and passes 700 sixteenths
        // to the right; the second becomes 100 + 43 = 143, so white with error -112.
        const int error = value - (black ? 0 : 255);
        here[x + 2] += 7 * error;
        below[x] += 3 * error;
        below[x + 1] += 5 * error;
        below[x + 2] += error;
      }
    }
    // The row just filled becomes the current one; the other is zeroed at the top of the next
    // pass.
    here.swap(below);
  }
  return out;
}

}  // namespace duvoz::tool
