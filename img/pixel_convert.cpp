#include "img/pixel_convert.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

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

// Eight plane bytes, byte p from plane p, to eight pixel values, byte 7-k
// for pixel k: an 8 x 8 bit transpose in three swaps of ever larger blocks.
inline uint64_t transposeBits(uint64_t x) {
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  return x ^ t ^ (t << 28);
}

inline void storeWord(uint8_t *o, uint64_t w) {
  static_assert(std::endian::native == std::endian::little, "word layout");
  std::memcpy(o, &w, 8);
}

// Plane byte i of each of the Planes rows, byte p of the result from row p.
template <unsigned... P>
inline uint64_t planeBytesAt(const uint8_t *const *rows, uint32_t i, std::integer_sequence<unsigned, P...>) {
  return ((uint64_t{rows[P][i]} << (8 * P)) | ...);
}

// Eight pixels' colours from their values (byte 7-k for pixel k), packed
// into the three words of their 3-byte colours.
inline void storeColours(uint8_t *o, uint64_t v, const uint32_t *rgbOfValue) {
  const uint64_t c0 = rgbOfValue[v >> 56], c1 = rgbOfValue[v >> 48 & 0xFF], c2 = rgbOfValue[v >> 40 & 0xFF],
                 c3 = rgbOfValue[v >> 32 & 0xFF], c4 = rgbOfValue[v >> 24 & 0xFF], c5 = rgbOfValue[v >> 16 & 0xFF],
                 c6 = rgbOfValue[v >> 8 & 0xFF], c7 = rgbOfValue[v & 0xFF];
  storeWord(o, c0 | c1 << 24 | c2 << 48);
  storeWord(o + 8, c2 >> 16 | c3 << 8 | c4 << 32 | c5 << 56);
  storeWord(o + 16, c5 >> 8 | c6 << 16 | c7 << 40);
}

// Swaps the high Bytes-byte block of each 2 x Bytes group of a with the low
// one of b: one step of an 8 x 8 byte transpose.
template <unsigned Bytes, uint64_t Low>
inline void swapBlocks(uint64_t &a, uint64_t &b) {
  const uint64_t na = (a & Low) | (b << (8 * Bytes) & ~Low);
  b = (a >> (8 * Bytes) & Low) | (b & ~Low);
  a = na;
}

// Row p's eight plane bytes in word p (rows past Planes are 0).
template <unsigned... P>
inline void loadWords(uint64_t (&w)[8], const uint8_t *const *rows, uint32_t i,
                      std::integer_sequence<unsigned, P...>) {
  (std::memcpy(&w[P], rows[P] + i, 8), ...);
}

template <unsigned Planes>
void planesToRgbOf(uint8_t *out, const uint8_t *const *rows, uint32_t planeBytes, const uint32_t *rgbOfValue) {
  uint32_t i = 0;
  // Eight plane bytes of every row at once: word j of the byte transpose
  // holds plane byte i + j of each row, as planeBytesAt would gather it.
  for (; planeBytes - i >= 8; i += 8) {
    uint64_t w[8] = {};
    loadWords(w, rows, i, std::make_integer_sequence<unsigned, Planes>{});
    constexpr uint64_t k4 = 0x00000000FFFFFFFFull, k2 = 0x0000FFFF0000FFFFull, k1 = 0x00FF00FF00FF00FFull;
    swapBlocks<4, k4>(w[0], w[4]);
    swapBlocks<4, k4>(w[1], w[5]);
    swapBlocks<4, k4>(w[2], w[6]);
    swapBlocks<4, k4>(w[3], w[7]);
    swapBlocks<2, k2>(w[0], w[2]);
    swapBlocks<2, k2>(w[1], w[3]);
    swapBlocks<2, k2>(w[4], w[6]);
    swapBlocks<2, k2>(w[5], w[7]);
    swapBlocks<1, k1>(w[0], w[1]);
    swapBlocks<1, k1>(w[2], w[3]);
    swapBlocks<1, k1>(w[4], w[5]);
    swapBlocks<1, k1>(w[6], w[7]);
    uint8_t *const o = out + size_t{24} * i;  // spelt out: -O2 leaves such loops rolled
    storeColours(o, transposeBits(w[0]), rgbOfValue);
    storeColours(o + 24, transposeBits(w[1]), rgbOfValue);
    storeColours(o + 48, transposeBits(w[2]), rgbOfValue);
    storeColours(o + 72, transposeBits(w[3]), rgbOfValue);
    storeColours(o + 96, transposeBits(w[4]), rgbOfValue);
    storeColours(o + 120, transposeBits(w[5]), rgbOfValue);
    storeColours(o + 144, transposeBits(w[6]), rgbOfValue);
    storeColours(o + 168, transposeBits(w[7]), rgbOfValue);
  }
  for (; i < planeBytes; ++i)
    storeColours(out + size_t{24} * i,
                 transposeBits(planeBytesAt(rows, i, std::make_integer_sequence<unsigned, Planes>{})), rgbOfValue);
}

}  // namespace

void planesToRgb(uint8_t *out, const uint8_t *const *rows, unsigned planes, uint32_t planeBytes,
                 const uint32_t *rgbOfValue) {
  switch (planes) {
    case 5: planesToRgbOf<5>(out, rows, planeBytes, rgbOfValue); break;
    case 6: planesToRgbOf<6>(out, rows, planeBytes, rgbOfValue); break;
    case 7: planesToRgbOf<7>(out, rows, planeBytes, rgbOfValue); break;
    default: planesToRgbOf<8>(out, rows, planeBytes, rgbOfValue); break;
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
