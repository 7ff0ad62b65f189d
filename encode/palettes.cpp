// SPDX-License-Identifier: MIT
#include "encode/palettes.h"

#include "img_kinds.h"

#include <string>

namespace duvoz::encode {
namespace {

// The search runs up from index 0, so a colour that stands twice in the table gives its lower
// index.
std::optional<uint8_t> indexIn(const format::Palette16 &table, Rgb colour) {
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i] == format::Colour{colour.r, colour.g, colour.b}) return static_cast<uint8_t>(i);
  return std::nullopt;
}

}  // namespace

std::optional<uint8_t> planarIndexOf(Rgb colour, uint8_t blackIndex) {
  std::optional<uint8_t> i = indexIn(format::kPlanarPalette, colour);
  // The search stops at index 0 for black, so index 7 can come only from blackIndex; the other
  // colours keep the index found.
  if (i && *i == 0) return blackIndex;
  return i;
}

std::optional<uint8_t> palette8IndexOf(Rgb colour) { return indexIn(format::kPalette8Palette, colour); }

// Adding 127, about half the divisor, rounds to the nearest: 128 gives 128127 / 255 = 502, and 255
// gives 1000.
uint16_t toThousandths(uint8_t component) { return static_cast<uint16_t>((component * 1000u + 127u) / 255u); }

Result<OwnPalette> OwnPalette::of(const Image &image, uint32_t limit) {
  OwnPalette p;
  for (uint32_t y = 0; y < image.height(); ++y) {
    Rgb last = image.pixel(0, y);
    for (uint32_t x = 0; x < image.width(); ++x) {
      const Rgb c = image.pixel(x, y);
      // At x = 0, last is the pixel itself, so without the x > 0 test the first colour of a row
      // could go unrecorded.
      if (x > 0 && c == last) continue;
      last = c;
      if (p.values_.contains(key(c))) continue;
      // Tested before adding, so exactly limit colours pass. Values are stored in 8 bits, so limit
      // must not exceed 256.
      if (p.colours_.size() == limit)
        return fail("the image has more than " + std::to_string(limit) + " colours: the pixel at (" +
                    std::to_string(x) + ", " + std::to_string(y) + ") is (" + std::to_string(c.r) + ", " +
                    std::to_string(c.g) + ", " + std::to_string(c.b) + ")");
      // The size before push_back is the new colour's index, which keeps colours()[valueOf(c)]
      // equal to c.
      p.values_.emplace(key(c), static_cast<uint8_t>(p.colours_.size()));
      p.colours_.push_back(c);
    }
  }
  return p;
}

}  // namespace duvoz::encode
