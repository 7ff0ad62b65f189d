// SPDX-License-Identifier: MIT
#include "img/pixel_convert.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "cpu_features.h"
#if defined(DUVOZ_X86_FEATURE_CHECKS)
#include <immintrin.h>
#define DUVOZ_HAVE_SSSE3_PATH 1
#endif

namespace duvoz {

namespace {

// Two words side by side, for the 15-plane layout's two groups of planes:
// every step below works on each word alone, so the same code transposes
// one word or, in a vector register where there is one, two at once.
using WordPair = uint64_t __attribute__((vector_size(16)));

// Eight plane bytes, byte p from plane p, to eight pixel values, byte 7-k
// for pixel k: an 8 x 8 bit transpose in three swaps of ever larger blocks.
template <typename Word>
inline Word transposeBits(Word x) {
  Word t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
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
template <unsigned Bytes, uint64_t Low, typename Word>
inline void swapBlocks(Word &a, Word &b) {
  const Word na = (a & Low) | (b << (8 * Bytes) & ~Low);
  b = (a >> (8 * Bytes) & Low) | (b & ~Low);
  a = na;
}

// Row p's eight plane bytes in word p (rows past Planes are 0).
template <unsigned... P>
inline void loadWords(uint64_t (&w)[8], const uint8_t *const *rows, uint32_t i,
                      std::integer_sequence<unsigned, P...>) {
  (std::memcpy(&w[P], rows[P] + i, 8), ...);
}

// w[j] = byte j of every w[p], byte p of the result from w[p]: an 8 x 8
// byte transpose in three rounds of block swaps.
template <typename Word>
inline void transposeBytes(Word (&w)[8]) {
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
}

template <unsigned Planes>
void planesToRgbOf(uint8_t *out, const uint8_t *const *rows, uint32_t planeBytes, const uint32_t *rgbOfValue) {
  uint32_t i = 0;
  // Sixteen plane bytes of every row at once, as two groups of eight side
  // by side in word pairs: each transpose step does both groups.
  for (; planeBytes - i >= 16; i += 16) {
    uint64_t lo[8] = {}, hi[8] = {};
    loadWords(lo, rows, i, std::make_integer_sequence<unsigned, Planes>{});
    loadWords(hi, rows, i + 8, std::make_integer_sequence<unsigned, Planes>{});
    WordPair w[8];
    for (unsigned p = 0; p < 8; ++p) w[p] = WordPair{lo[p], hi[p]};
    transposeBytes(w);
    uint8_t *const o = out + size_t{24} * i;
    for (size_t j = 0; j < 8; ++j) {
      const WordPair v = transposeBits(w[j]);
      storeColours(o + 24 * j, v[0], rgbOfValue);
      storeColours(o + 192 + 24 * j, v[1], rgbOfValue);
    }
  }
  // Eight plane bytes of every row at once: word j of the byte transpose
  // holds plane byte i + j of each row, as planeBytesAt would gather it.
  for (; planeBytes - i >= 8; i += 8) {
    uint64_t w[8] = {};
    loadWords(w, rows, i, std::make_integer_sequence<unsigned, Planes>{});
    transposeBytes(w);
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

// A 5-5-5 pixel's colour from its two value bytes, each looked up on its
// own: the low byte holds red and green's low three bits, the high byte
// green's top two bits and blue. Bit replication spreads each of green's
// parts over bits of its own in the scaled byte (bits 3-5 and 0 from the
// low three, 6-7 and 1-2 from the top two), so the two halves combine by an
// or. The rows hold the file's bits complemented, and the complement of a
// scaled component is the scaled complement, so the tables need no
// complement of their own.
struct Colours555 {
  std::array<uint32_t, 256> ofLow, ofHigh;
};

constexpr Colours555 makeColours555() {
  Colours555 t{};
  for (uint32_t b = 0; b < 256; ++b) {
    const uint32_t greenLow = b >> 5, greenHigh = b & 3;
    t.ofLow[b] = scaleComponent(b & 31, 5) | (greenLow << 3 | greenLow >> 2) << 8;
    t.ofHigh[b] = (greenHigh << 6 | greenHigh << 1) << 8 | uint32_t{scaleComponent(b >> 2 & 31, 5)} << 16;
  }
  return t;
}

constexpr Colours555 kColours555 = makeColours555();

// Eight pixels' colours from their low and high value bytes (byte 7-k for
// pixel k), packed as storeColours packs them.
inline void storeColours555(uint8_t *o, uint64_t low, uint64_t high) {
  const auto &l = kColours555.ofLow, &h = kColours555.ofHigh;
  const uint64_t c0 = l[low >> 56] | h[high >> 56], c1 = l[low >> 48 & 0xFF] | h[high >> 48 & 0xFF],
                 c2 = l[low >> 40 & 0xFF] | h[high >> 40 & 0xFF], c3 = l[low >> 32 & 0xFF] | h[high >> 32 & 0xFF],
                 c4 = l[low >> 24 & 0xFF] | h[high >> 24 & 0xFF], c5 = l[low >> 16 & 0xFF] | h[high >> 16 & 0xFF],
                 c6 = l[low >> 8 & 0xFF] | h[high >> 8 & 0xFF], c7 = l[low & 0xFF] | h[high & 0xFF];
  storeWord(o, c0 | c1 << 24 | c2 << 48);
  storeWord(o + 8, c2 >> 16 | c3 << 8 | c4 << 32 | c5 << 56);
  storeWord(o + 16, c5 >> 8 | c6 << 16 | c7 << 40);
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

namespace {

// The conversion's loop, with the store of eight colours as a parameter.
template <typename Store>
[[gnu::always_inline]] inline void planes555Rows(uint8_t *out, const uint8_t *const *rows, uint32_t planeBytes) {
  const uint8_t *const *high = rows + 8;
  uint32_t i = 0;
  // As planesToRgbOf does, with the low eight planes and the high seven
  // transposed side by side: word pair p holds plane p's eight bytes and
  // plane 8 + p's.
  for (; planeBytes - i >= 8; i += 8) {
    uint64_t lo[8], hi[8] = {};
    loadWords(lo, rows, i, std::make_integer_sequence<unsigned, 8>{});
    loadWords(hi, high, i, std::make_integer_sequence<unsigned, 7>{});
    WordPair w[8];
    for (unsigned p = 0; p < 8; ++p) w[p] = WordPair{lo[p], hi[p]};
    transposeBytes(w);
    uint8_t *const o = out + size_t{24} * i;
    for (size_t j = 0; j < 8; ++j) {
      const WordPair v = transposeBits(w[j]);
      Store::colours(o + 24 * j, v[0], v[1]);
    }
  }
  for (; i < planeBytes; ++i)
    storeColours555(out + size_t{24} * i, transposeBits(planeBytesAt(rows, i, std::make_integer_sequence<unsigned, 8>{})),
                    transposeBits(planeBytesAt(high, i, std::make_integer_sequence<unsigned, 7>{})));
}

struct ByTables {
  [[gnu::always_inline]] static void colours(uint8_t *o, uint64_t low, uint64_t high) { storeColours555(o, low, high); }
};

#if defined(DUVOZ_HAVE_SSSE3_PATH)
// Eight pixels' components scaled side by side in words, a byte each (byte
// 7-k for pixel k), then laid out R, G, B by two byte shuffles: no lookup.
// x << 3 | x >> 2 scales each 5-bit component, the mask keeping each byte's
// shift out of its neighbour.
struct ByShuffles {
  static constexpr uint64_t k5 = 0x1F1F1F1F1F1F1F1Full, k3 = 0x0707070707070707ull, k2 = 0x0303030303030303ull;
  [[gnu::always_inline]] static uint64_t scaled(uint64_t c) { return c << 3 | (c >> 2 & k3); }
  __attribute__((target("ssse3"))) static void colours(uint8_t *o, uint64_t low, uint64_t high) {
    const uint64_t red = scaled(low & k5), green = scaled((low >> 5 & k3) | (high & k2) << 3),
                   blue = scaled(high >> 2 & k5);
    const __m128i redGreen = _mm_set_epi64x(static_cast<long long>(green), static_cast<long long>(red));
    const __m128i blues = _mm_cvtsi64_si128(static_cast<long long>(blue));
    // Output byte 3k + c: red from byte 7-k, green from byte 15-k, blue
    // from byte 7-k of its own word; -1 gives 0 in the other shuffle.
    const __m128i first = _mm_or_si128(
        _mm_shuffle_epi8(redGreen, _mm_setr_epi8(7, 15, -1, 6, 14, -1, 5, 13, -1, 4, 12, -1, 3, 11, -1, 2)),
        _mm_shuffle_epi8(blues, _mm_setr_epi8(-1, -1, 7, -1, -1, 6, -1, -1, 5, -1, -1, 4, -1, -1, 3, -1)));
    const __m128i last = _mm_or_si128(
        _mm_shuffle_epi8(redGreen, _mm_setr_epi8(10, -1, 1, 9, -1, 0, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
        _mm_shuffle_epi8(blues, _mm_setr_epi8(-1, 2, -1, -1, 1, -1, -1, 0, -1, -1, -1, -1, -1, -1, -1, -1)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), first);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(o + 16), last);
  }
};

// Flattened, so that the store is inlined where the processor's SSSE3 is
// asked for.
__attribute__((target("ssse3"), flatten)) void planes555ToRgbSsse3(uint8_t *out, const uint8_t *const *rows,
                                                                   uint32_t planeBytes) {
  planes555Rows<ByShuffles>(out, rows, planeBytes);
}
#endif

}  // namespace

void planes555ToRgb(uint8_t *out, const uint8_t *const *rows, uint32_t planeBytes) {
#if defined(DUVOZ_HAVE_SSSE3_PATH)
  if (haveSsse3()) return planes555ToRgbSsse3(out, rows, planeBytes);
#endif
  planes555Rows<ByTables>(out, rows, planeBytes);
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

namespace {

#if defined(DUVOZ_HAVE_SSSE3_PATH)
__attribute__((target("ssse3"), always_inline)) inline void bgrStep(uint8_t *o, const uint8_t *r, __m128i order) {
  _mm_storeu_si128(reinterpret_cast<__m128i *>(o),
                   _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(r)), order));
}

// Five pixels a shuffle: sixteen bytes in, their first fifteen turned B, G,
// R to R, G, B, and sixteen out (the sixteenth is the next step's first).
// Eight steps a round, then single steps up to the last pixel: the room past
// the row and the line takes the last step's overshoot (at most 12 bytes on
// either; img/decode_chunky.cpp checks it), so no pixel is left to a slower
// loop.
__attribute__((target("ssse3"))) void bgrToRgbSsse3(uint8_t *out, const uint8_t *row, uint32_t pixels) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  const uint8_t *r = row;
  uint8_t *o = out;
  const uint8_t *const roundsEnd = row + 3 * size_t{pixels - pixels % 40};
  for (; r != roundsEnd; r += 120, o += 120) {
    bgrStep(o, r, order);
    bgrStep(o + 15, r + 15, order);
    bgrStep(o + 30, r + 30, order);
    bgrStep(o + 45, r + 45, order);
    bgrStep(o + 60, r + 60, order);
    bgrStep(o + 75, r + 75, order);
    bgrStep(o + 90, r + 90, order);
    bgrStep(o + 105, r + 105, order);
  }
  const uint8_t *const end = row + 3 * size_t{pixels};
  for (; r < end; r += 15, o += 15) bgrStep(o, r, order);
}

#endif

}  // namespace

void bgrToRgb(uint8_t *out, const uint8_t *row, uint32_t pixels) {
  // The coded row and the line both have room past their pixels, so the
  // blocks and words below may read and write a little beyond the last one.
#if defined(DUVOZ_HAVE_SSSE3_PATH)
  if (haveSsse3()) return bgrToRgbSsse3(out, row, pixels);
#endif
  uint32_t x = 0;
  // A pixel's four bytes from B on, their order reversed: x, R, G, B; the
  // shift drops x, and the fourth byte stored is the next pixel's first.
  for (; x + 1 < pixels; ++x) {
    uint32_t w;
    std::memcpy(&w, row + 3 * size_t{x}, 4);
    w = __builtin_bswap32(w) >> 8;
    std::memcpy(out + 3 * size_t{x}, &w, 4);
  }
  if (x < pixels) {
    out[3 * size_t{x}] = row[3 * size_t{x} + 2];
    out[3 * size_t{x} + 1] = row[3 * size_t{x} + 1];
    out[3 * size_t{x} + 2] = row[3 * size_t{x}];
  }
}

}  // namespace duvoz
