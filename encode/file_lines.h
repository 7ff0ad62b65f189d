// SPDX-License-Identifier: MIT
// An image row as the bytes an IMG file means for it, before the decoder's
// complement: the module complements every decoded bit, so a set bit here is
// a black mono pixel, a clear plane bit a set bit of a four-plane pixel
// value, and an 8-bit line holds the complement of each value. 24-bit lines
// go out complemented and hosts complement them back, so every 24-bit file
// holds its colours as they are; XIMG and TIMG files hold the plane bits of
// each pixel's value.
#pragma once

#include "encode/image.h"
#include "encode/kind_choice.h"
#include "encode/palettes.h"

#include <cstdint>
#include <vector>

namespace duvoz::encode {

struct LineShape {
  uint32_t planes;      // plane lines per row: 1 for the kinds of one coded line
  uint32_t planeBytes;  // bytes in each
  uint8_t lastMask;     // bits of each plane line's last byte that hold pixels
};

// Plane lines hold one bit per pixel and end with the byte that holds the
// last pixel. The 8- and 24-bit decoders of the 9-word header end a line one
// byte past the pixels whenever the width is not a multiple of 8; that byte
// holds no pixel. Chunky lines are the pixels' bytes, with no padding, but
// for the count-scaled B, G, R lines: those are as long as 24 plane lines.
LineShape lineShape(const format::ImgLayout &layout, uint32_t width);

// How the pixels become values: blackIndex (0 or 7) is the four-plane value
// for black; palette numbers the colours of the XIMG kinds that carry them.
struct LineValues {
  uint8_t blackIndex = 0;
  const OwnPalette *palette = nullptr;
};

// The row's plane lines, one after another, into out, laid out as the
// module's rule reads the header written. The image must fit the kind (see
// chooseKind).
void fileLine(const Image &image, uint32_t y, const format::ImgLayout &layout, const LineValues &values,
              std::vector<uint8_t> &out);

}  // namespace duvoz::encode
