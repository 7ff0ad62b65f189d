// The colours a header carries beyond the eight common words: an XIMG
// palette (0-1000 per component) or sixteen Atari ST palette words, in the
// two places paint programs put them.
#pragma once

#include "format/img_kinds.h"

#include <cstdint>

namespace duvoz {

// Header bytes kept while the header is read: enough for an XIMG palette of
// 256 triples (words 11 to 778); later words hold nothing the reader uses.
inline constexpr uint32_t kHeaderBytesKept = 2 * (11 + 3 * 256);

enum class HeaderTag : uint8_t { None, Ximg, Timg, Sttt, StPalette };

struct HeaderColours {
  HeaderTag tag = HeaderTag::None;
  uint16_t count = 0;  // colours read, for pixel values 0 .. count - 1
  format::Colour colours[256]{};
};

// Reads the tag and palette of a header of `headerLength` words whose first
// `kept` bytes (at most kHeaderBytesKept) are in `header`. A palette the
// header is too short for is not read.
HeaderColours headerColours(const uint8_t *header, uint32_t kept, uint16_t headerLength, uint16_t planes);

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
