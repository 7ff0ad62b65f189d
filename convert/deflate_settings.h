// SPDX-License-Identifier: MIT
// How the PNG and TIFF writers compress each kind of picture with
// libdeflate. Chosen on the benchmark corpus as the cheapest level whose PNG
// files are no larger than netpbm's pnmtopng makes (zlib level 6): 5 for
// four planes (TIFF only: PNG writes mono and four-plane rows with the row
// coder, row_deflate.h, where it wins), 6 for 8-bit (to stay below what
// zlib made), and for RGB level 4 with, in TIFF, each byte less the one
// three to its left (the horizontal predictor: the best single filter on
// photographs; PNG picks its filter from the first band, png_filters.h).
// Noise falls back to level 1.
#pragma once

#include "duvoz_oza.h"

#include <cstddef>
#include <cstdint>

namespace duvoz::tool {

struct DeflateSettings {
  int level;
  bool subtractLeft;  // each byte less the same channel of the pixel to its left
};

inline constexpr int kNoiseLevel = 1;

inline DeflateSettings deflateSettingsFor(uint16_t kind) {
  switch (kind) {
    case KIND_MONO:
    case KIND_PALETTE8:
      return {6, false};
    case KIND_PLANAR16:
      return {5, false};
    default:
      return {4, true};
  }
}

// The RGB difference: the first pixel as it is, then each byte less the
// byte three before it.
inline void subtractLeft(uint8_t *to, const uint8_t *from, size_t n) {
  const size_t first = n < 3 ? n : 3;
  for (size_t i = 0; i < first; ++i) to[i] = from[i];
  for (size_t i = 3; i < n; ++i) to[i] = static_cast<uint8_t>(from[i] - from[i - 3]);
}

// The same difference of the complement of `from`, in one pass: a 24-bit
// line as the module delivers it, complemented, gives the difference of
// the file's colours (~a - ~b is b - a).
inline void subtractLeftOfComplement(uint8_t *to, const uint8_t *from, size_t n) {
  const size_t first = n < 3 ? n : 3;
  for (size_t i = 0; i < first; ++i) to[i] = static_cast<uint8_t>(~from[i]);
  for (size_t i = 3; i < n; ++i) to[i] = static_cast<uint8_t>(from[i - 3] - from[i]);
}

}  // namespace duvoz::tool
