// SPDX-License-Identifier: MIT
// The colours a header carries beyond the eight common words: an XIMG
// palette (0-1000 per component) or sixteen Atari ST palette words, in the
// two places paint programs put them.
#pragma once

#include "img_kinds.h"
#include "img_layout.h"

#include <cstdint>

namespace duvoz {

// Header bytes kept while the header is read: enough for an XIMG palette of
// 256 triples (words 11 to 778); later words hold nothing the reader uses.
inline constexpr uint32_t kHeaderBytesKept = 2 * (11 + 3 * 256);

// The big-endian word at byte offset `byte` of the kept header bytes.
inline uint16_t headerWordAt(const uint8_t *header, uint32_t byte) {
  return static_cast<uint16_t>(header[byte] << 8 | header[byte + 1]);
}

struct HeaderColours {
  uint16_t count = 0;  // colours read, for pixel values 0 .. count - 1
  format::Colour colours[256]{};
};

// Reads the palette the header rule found in a header whose first bytes
// (as far as kHeaderBytesKept, and as far as the header goes) are in
// `header`: the rule names a palette only where the header holds it.
HeaderColours headerColours(const uint8_t *header, const format::ImgLayout &rule, uint16_t planes);

// One XIMG component: 0-1000 to 0-255 with rounding; above 1000 counts as 1000.
uint8_t ximgComponent(uint16_t v);

// Sixteen ST palette words (0x0RGB). If any nibble has its high bit set the
// words are the STE form (4 bits, that bit the lowest), else 3 bits each;
// 0 and the top value map to 0 and 255.
void stColours(const uint8_t *words, format::Colour out[16]);

// The grey that a 5-8 plane file without a palette shows for a pixel value:
// 255 minus the value with its eight bits in reverse order.
uint8_t defaultGrey(uint8_t value);

}  // namespace duvoz
