// SPDX-License-Identifier: MIT
#include "img/header_palette.h"

namespace duvoz {

uint8_t ximgComponent(uint16_t v) {
  const uint32_t capped = v > 1000 ? 1000u : v;
  // Adding 500, half the divisor, rounds to nearest: 500 gives 128000 / 1000 = 128.
  return static_cast<uint8_t>((capped * 255 + 500) / 1000);
}

void stColours(const uint8_t *words, format::Colour out[16]) {
  bool ste = false;
  // One high bit anywhere changes how all sixteen words are scaled, so every byte is tested before
  // any is converted.
  for (int i = 0; i < 32; ++i) ste = ste || (words[i] & 0x88) != 0;
  auto component = [ste](uint32_t nibble) -> uint8_t {
    // The high bit moves to the bottom: nibble 8 becomes 1 and gives 17, nibble 7 becomes 14 and
    // gives 238.
    if (ste) return static_cast<uint8_t>(((nibble & 7) << 1 | nibble >> 3) * 17);
    return static_cast<uint8_t>(((nibble & 7) * 255 + 3) / 7);
  };
  for (int i = 0; i < 16; ++i) {
    const uint32_t w = headerWordAt(words, 2u * static_cast<uint32_t>(i));
    out[i] = {component(w >> 8 & 15), component(w >> 4 & 15), component(w & 15)};
  }
}

uint8_t defaultGrey(uint8_t value) {
  uint8_t reversed = 0;
  // Value 1 becomes 128 here, so the grey is 127.
  for (int bit = 0; bit < 8; ++bit) reversed = static_cast<uint8_t>(reversed | ((value >> bit & 1) << (7 - bit)));
  return static_cast<uint8_t>(255 - reversed);
}

HeaderColours headerColours(const uint8_t *header, const format::ImgLayout &rule, uint16_t planes) {
  HeaderColours c;
  if (rule.colours == format::ColourSource::headerPalette) {
    // planes must not exceed 8, as colours has room for 256 entries.
    const uint32_t entries = 1u << planes;  // 2^planes triples from word 11, 0-1000 each
    for (uint32_t i = 0; i < entries; ++i) {
      const uint32_t at = 22 + 6 * i;
      c.colours[i] = {ximgComponent(headerWordAt(header, at)), ximgComponent(headerWordAt(header, at + 2)),
                      ximgComponent(headerWordAt(header, at + 4))};
    }
    c.count = static_cast<uint16_t>(entries);
  } else if (rule.colours == format::ColourSource::stPalette) {
    // The words start at byte 22 under the Sttt tag, at byte 18 otherwise.
    stColours(header + (rule.tag == format::HeaderTag::Sttt ? 22 : 18), c.colours);
    c.count = 16;
  }
  // For any other colour source count is still 0.
  return c;
}

}  // namespace duvoz
