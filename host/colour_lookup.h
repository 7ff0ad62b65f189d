// SPDX-License-Identifier: MIT
// Looking up sixteen colours for many pixels at once, with the 256-bit byte
// shuffles of AVX2 where the processor has them, else the 128-bit ones of
// AVX (three-operand, so no register copies): the hot loop of RGB rows for
// the four-plane and 8-bit kinds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace duvoz::host {

// Red, green and blue of entries 0 to 15.
using SixteenColours = std::array<std::array<uint8_t, 16>, 3>;

// Whether the functions below do anything on this processor.
bool fastColourLookup();

// Writes the RGB bytes of the pixels of `bytes` bytes holding two pixels
// each (the left one in the high nibble), in blocks of 16 bytes; returns the
// number of bytes done, a multiple of 16 (0 without fastColourLookup()).
size_t lookUpNibblePairs(uint8_t *out, const uint8_t *in, size_t bytes, const SixteenColours &colours);

// The same for `pixels` bytes of one pixel each; stops before the first block
// of 16 that holds a value above 15.
size_t lookUpSmallIndices(uint8_t *out, const uint8_t *in, size_t pixels, const SixteenColours &colours);

}  // namespace duvoz::host
