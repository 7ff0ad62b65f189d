#include "img/header_palette.h"

#include <cstring>

namespace duvoz {

namespace {

uint16_t wordAt(const uint8_t *header, uint32_t byte) {
  return static_cast<uint16_t>(header[byte] << 8 | header[byte + 1]);
}

bool tagIs(const uint8_t *header, uint32_t kept, const char (&tag)[5]) {
  return kept >= 20 && std::memcmp(header + 16, tag, 4) == 0;
}

}  // namespace

uint8_t ximgComponent(uint16_t v) {
  const uint32_t capped = v > 1000 ? 1000u : v;
  return static_cast<uint8_t>((capped * 255 + 500) / 1000);
}

void stColours(const uint8_t *words, format::Colour out[16]) {
  bool ste = false;
  for (int i = 0; i < 32; ++i) ste = ste || (words[i] & 0x88) != 0;
  auto component = [ste](uint32_t nibble) -> uint8_t {
    if (ste) return static_cast<uint8_t>(((nibble & 7) << 1 | nibble >> 3) * 17);
    return static_cast<uint8_t>(((nibble & 7) * 255 + 3) / 7);
  };
  for (int i = 0; i < 16; ++i) {
    const uint32_t w = wordAt(words, 2u * static_cast<uint32_t>(i));
    out[i] = {component(w >> 8 & 15), component(w >> 4 & 15), component(w & 15)};
  }
}

uint8_t defaultGrey(uint8_t value) {
  uint8_t reversed = 0;
  for (int bit = 0; bit < 8; ++bit) reversed = static_cast<uint8_t>(reversed | ((value >> bit & 1) << (7 - bit)));
  return static_cast<uint8_t>(255 - reversed);
}

HeaderColours headerColours(const uint8_t *header, uint32_t kept, uint16_t headerLength, uint16_t planes) {
  HeaderColours c;
  const uint32_t headerBytes = 2u * headerLength;
  // Bytes of the header that are there to read: never past its end.
  const uint32_t have = headerBytes < kept ? headerBytes : kept;
  if (headerLength == 9) return c;
  if (tagIs(header, have, "XIMG")) {
    c.tag = HeaderTag::Ximg;
    if (planes < 1 || planes > 8) return c;
    const uint32_t entries = 1u << planes;
    if (headerLength < 11 + 3 * entries || have < 22 || wordAt(header, 20) != 0) return c;  // RGB model only
    for (uint32_t i = 0; i < entries; ++i) {
      const uint32_t at = 22 + 6 * i;
      c.colours[i] = {ximgComponent(wordAt(header, at)), ximgComponent(wordAt(header, at + 2)),
                      ximgComponent(wordAt(header, at + 4))};
    }
    c.count = static_cast<uint16_t>(entries);
  } else if (tagIs(header, have, "TIMG")) {
    c.tag = HeaderTag::Timg;
  } else if (tagIs(header, have, "STTT")) {
    c.tag = HeaderTag::Sttt;
    if (have < 22 + 32) return c;
    stColours(header + 22, c.colours);
    c.count = 16;
  } else if (headerLength == 25 && have >= 18 && wordAt(header, 16) == 0x0080) {
    c.tag = HeaderTag::StPalette;
    stColours(header + 18, c.colours);
    c.count = 16;
  }
  return c;
}

}  // namespace duvoz
