// SPDX-License-Identifier: MIT
// Grey or colour pictures made black and white for `duvoz encode --kind
// mono`: each pixel's luminance against a threshold, or Floyd-Steinberg
// error diffusion, which keeps the grey levels of an area as a density of
// black dots.
#pragma once

#include "encode/image.h"
#include "encode/result.h"

#include <cstdint>

namespace duvoz::tool {

struct BilevelSettings {
  uint8_t threshold = 128;  // luminance below it is black
  bool dither = false;      // Floyd-Steinberg instead of the plain threshold
};

// A bilevel image of `image` (a bilevel one comes out the same).
encode::Result<encode::Image> toBilevel(const encode::Image &image, const BilevelSettings &settings);

}  // namespace duvoz::tool
