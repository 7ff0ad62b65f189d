// SPDX-License-Identifier: MIT
// The colours the module gives the pixel values of its two indexed kinds,
// the lookups from colour to pixel value, and the palette an XIMG file of
// the image's own colours carries.
#pragma once

#include "encode/image.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace duvoz::encode {

// Index of a colour in the four-plane palette (the complement of its four
// plane bits): the lowest one, except that blackIndex picks which of the
// two blacks (0 and 7) a four-plane image uses.
std::optional<uint8_t> planarIndexOf(Rgb colour, uint8_t blackIndex = 0);
// Index of a colour among the 16 of the 8-bit kind.
std::optional<uint8_t> palette8IndexOf(Rgb colour);

// XIMG components run from 0 to 1000; the module scales them back with
// rounding, which gives each 8-bit value exactly.
uint16_t toThousandths(uint8_t component);

// The image's colours, numbered in the order they first appear.
class OwnPalette {
 public:
  // Fails when the image has more than `limit` colours, naming the pixel
  // with the first colour too many.
  static Result<OwnPalette> of(const Image &image, uint32_t limit);

  const std::vector<Rgb> &colours() const { return colours_; }
  uint8_t valueOf(Rgb colour) const { return values_.at(key(colour)); }

 private:
  static uint32_t key(Rgb c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }
  std::vector<Rgb> colours_;
  std::unordered_map<uint32_t, uint8_t> values_;
};

}  // namespace duvoz::encode
