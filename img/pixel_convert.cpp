#include "img/pixel_convert.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace duvoz {

namespace {

// A plane byte spread to eight pixel bytes: byte k of the word holds bit 7-k.
constexpr std::array<uint64_t, 256> makeSpread8() {
  std::array<uint64_t, 256> t{};
  for (uint32_t b = 0; b < 256; ++b)
    for (uint32_t k = 0; k < 8; ++k) t[b] |= uint64_t{b >> (7 - k) & 1} << (8 * k);
  return t;
}

constexpr std::array<uint64_t, 256> kSpread8 = makeSpread8();

// Eight pixels' values from up to eight rows, byte k of the result for pixel k.
inline uint64_t gather(const uint8_t *const *rows, unsigned planes, uint32_t i) {
  uint64_t v = 0;
  for (unsigned p = 0; p < planes; ++p) v |= kSpread8[rows[p][i]] << p;
  return v;
}

// A complemented 5-bit component to the complemented scaled one.
constexpr std::array<uint8_t, 32> makeScale5() {
  std::array<uint8_t, 32> t{};
  for (uint32_t c = 0; c < 32; ++c) t[c] = static_cast<uint8_t>(~scaleComponent(31 - c, 5));
  return t;
}

constexpr std::array<uint8_t, 32> kScale5 = makeScale5();

}  // namespace

void planesToRgb(uint8_t *out, const uint8_t *const *rows, unsigned planes, uint32_t planeBytes,
                 const uint8_t (*rgbOfValue)[3]) {
  for (uint32_t i = 0; i < planeBytes; ++i) {
    const uint64_t v = gather(rows, planes, i);
    uint8_t *o = out + size_t{24} * i;
    for (size_t k = 0; k < 8; ++k) std::memcpy(o + 3 * k, rgbOfValue[v >> (8 * k) & 0xFF], 3);
  }
}

void planes555ToRgb(uint8_t *out, const uint8_t *const *rows, uint32_t planeBytes) {
  for (uint32_t i = 0; i < planeBytes; ++i) {
    const uint64_t low = gather(rows, 8, i), high = gather(rows + 8, 7, i);
    uint8_t *o = out + size_t{24} * i;
    for (size_t k = 0; k < 8; ++k) {
      const uint32_t v = static_cast<uint32_t>((low >> (8 * k) & 0xFF) | (high >> (8 * k) & 0xFF) << 8);
      o[3 * k] = kScale5[v & 31];
      o[3 * k + 1] = kScale5[v >> 5 & 31];
      o[3 * k + 2] = kScale5[v >> 10 & 31];
    }
  }
}

void rgb565ToRgb(uint8_t *out, const uint8_t *row, uint32_t pixels) {
  for (size_t x = 0; x < pixels; ++x) {
    const uint32_t v = ~(uint32_t{row[2 * x]} << 8 | row[2 * x + 1]) & 0xFFFF;
    out[3 * x] = static_cast<uint8_t>(~scaleComponent(v >> 11, 5));
    out[3 * x + 1] = static_cast<uint8_t>(~scaleComponent(v >> 5 & 63, 6));
    out[3 * x + 2] = static_cast<uint8_t>(~scaleComponent(v & 31, 5));
  }
}

void xrgbToRgb(uint8_t *out, const uint8_t *row, uint32_t pixels) {
  for (size_t x = 0; x < pixels; ++x) std::memcpy(out + 3 * x, row + 4 * x + 1, 3);
}

}  // namespace duvoz
