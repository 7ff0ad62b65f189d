// SPDX-License-Identifier: MIT
#include "colour_lookup.h"

#include "cpu_features.h"

#include <array>

#if defined(DUVOZ_X86_FEATURE_CHECKS)
#include <immintrin.h>
#define DUVOZ_HAVE_SHUFFLE_PATH 1
#endif

namespace duvoz::host {

#if defined(DUVOZ_HAVE_SHUFFLE_PATH)
namespace {

// Shuffle masks that place channel c of sixteen pixels into output vector v
// of the 48 RGB bytes: byte j of v is channel (16v + j) % 3 of pixel
// (16v + j) / 3, and 0x80 clears the bytes of the other channels.
using Masks = std::array<std::array<std::array<uint8_t, 16>, 3>, 3>;
constexpr Masks makeMasks() {
  Masks m{};
  for (size_t v = 0; v < 3; ++v)
    for (size_t c = 0; c < 3; ++c)
      for (size_t j = 0; j < 16; ++j) {
        const size_t at = 16 * v + j;
        m[v][c][j] = static_cast<uint8_t>(at % 3 == c ? at / 3 : 0x80);
      }
  return m;
}
constexpr Masks kMasks = makeMasks();

struct Shuffles {
  __m128i table[3];
  __m128i mask[3][3];
};

[[gnu::target("avx")]] inline Shuffles loadShuffles(const SixteenColours &colours) {
  Shuffles s;
  for (size_t c = 0; c < 3; ++c) s.table[c] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(colours[c].data()));
  for (size_t v = 0; v < 3; ++v)
    for (size_t c = 0; c < 3; ++c) s.mask[v][c] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kMasks[v][c].data()));
  return s;
}

// Sixteen pixel values 0..15 to 48 RGB bytes.
[[gnu::target("avx")]] inline void lookUp16(uint8_t *out, __m128i indices, const Shuffles &s) {
  const __m128i r = _mm_shuffle_epi8(s.table[0], indices);
  const __m128i g = _mm_shuffle_epi8(s.table[1], indices);
  const __m128i b = _mm_shuffle_epi8(s.table[2], indices);
  for (size_t v = 0; v < 3; ++v) {
    const __m128i rgb = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, s.mask[v][0]), _mm_shuffle_epi8(g, s.mask[v][1])),
                                     _mm_shuffle_epi8(b, s.mask[v][2]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * v), rgb);
  }
}

[[gnu::target("avx")]] size_t nibblePairsAvx(uint8_t *out, const uint8_t *in, size_t bytes,
                                                 const SixteenColours &colours) {
  const Shuffles s = loadShuffles(colours);
  const __m128i low = _mm_set1_epi8(0x0F);
  size_t i = 0;
  for (; i + 16 <= bytes; i += 16, out += 96) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
    const __m128i left = _mm_and_si128(_mm_srli_epi16(v, 4), low);
    const __m128i right = _mm_and_si128(v, low);
    lookUp16(out, _mm_unpacklo_epi8(left, right), s);
    lookUp16(out + 48, _mm_unpackhi_epi8(left, right), s);
  }
  return i;
}

[[gnu::target("avx")]] size_t smallIndicesAvx(uint8_t *out, const uint8_t *in, size_t pixels,
                                                  const SixteenColours &colours) {
  const Shuffles s = loadShuffles(colours);
  const __m128i high = _mm_set1_epi8(static_cast<char>(0xF0));
  size_t x = 0;
  for (; x + 16 <= pixels; x += 16, out += 48) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x));
    const __m128i above15 = _mm_cmpeq_epi8(_mm_and_si128(v, high), _mm_setzero_si128());
    if (_mm_movemask_epi8(above15) != 0xFFFF) break;  // a value above 15: no entry here
    lookUp16(out, v, s);
  }
  return x;
}

// The same with 256-bit shuffles, which work within each 128-bit half: the
// low half does pixels 0-15, the high half 16-31, and three lane moves put
// the six 16-byte pieces of RGB in order.
struct WideShuffles {
  __m256i table[3];
  __m256i mask[3][3];
};

[[gnu::target("avx2")]] inline WideShuffles loadWideShuffles(const SixteenColours &colours) {
  WideShuffles s;
  for (size_t c = 0; c < 3; ++c)
    s.table[c] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(colours[c].data())));
  for (size_t v = 0; v < 3; ++v)
    for (size_t c = 0; c < 3; ++c)
      s.mask[v][c] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(kMasks[v][c].data())));
  return s;
}

// Thirty-two pixel values 0..15 (0-15 in the low half) to 96 RGB bytes.
[[gnu::target("avx2")]] inline void lookUp32(uint8_t *out, __m256i indices, const WideShuffles &s) {
  const __m256i r = _mm256_shuffle_epi8(s.table[0], indices);
  const __m256i g = _mm256_shuffle_epi8(s.table[1], indices);
  const __m256i b = _mm256_shuffle_epi8(s.table[2], indices);
  __m256i piece[3];
  for (size_t v = 0; v < 3; ++v)
    piece[v] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(r, s.mask[v][0]), _mm256_shuffle_epi8(g, s.mask[v][1])),
                               _mm256_shuffle_epi8(b, s.mask[v][2]));
  // piece[v] holds bytes 16v.. of the first 48 and 48 + 16v.. of the next.
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_permute2x128_si256(piece[0], piece[1], 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 32), _mm256_permute2x128_si256(piece[2], piece[0], 0x30));
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 64), _mm256_permute2x128_si256(piece[1], piece[2], 0x31));
}

[[gnu::target("avx2")]] size_t nibblePairsAvx2(uint8_t *out, const uint8_t *in, size_t bytes,
                                                  const SixteenColours &colours) {
  const WideShuffles s = loadWideShuffles(colours);
  const __m128i low = _mm_set1_epi8(0x0F);
  size_t i = 0;
  for (; i + 16 <= bytes; i += 16, out += 96) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
    const __m128i left = _mm_and_si128(_mm_srli_epi16(v, 4), low);
    const __m128i right = _mm_and_si128(v, low);
    lookUp32(out, _mm256_set_m128i(_mm_unpackhi_epi8(left, right), _mm_unpacklo_epi8(left, right)), s);
  }
  return i;
}

[[gnu::target("avx2")]] size_t smallIndicesAvx2(uint8_t *out, const uint8_t *in, size_t pixels,
                                                   const SixteenColours &colours) {
  const WideShuffles s = loadWideShuffles(colours);
  const __m256i high = _mm256_set1_epi8(static_cast<char>(0xF0));
  size_t x = 0;
  for (; x + 32 <= pixels; x += 32, out += 96) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + x));
    if (!_mm256_testz_si256(v, high)) break;  // a value above 15: no entry here
    lookUp32(out, v, s);
  }
  // The rest, and a block of 32 that holds a value above 15, sixteen at a time.
  return x + smallIndicesAvx(out, in + x, pixels - x, colours);
}

}  // namespace

bool fastColourLookup() { return haveAvx(); }

size_t lookUpNibblePairs(uint8_t *out, const uint8_t *in, size_t bytes, const SixteenColours &colours) {
  if (!fastColourLookup()) return 0;
  return haveAvx2() ? nibblePairsAvx2(out, in, bytes, colours) : nibblePairsAvx(out, in, bytes, colours);
}

size_t lookUpSmallIndices(uint8_t *out, const uint8_t *in, size_t pixels, const SixteenColours &colours) {
  if (!fastColourLookup()) return 0;
  return haveAvx2() ? smallIndicesAvx2(out, in, pixels, colours) : smallIndicesAvx(out, in, pixels, colours);
}

#else

bool fastColourLookup() { return false; }
size_t lookUpNibblePairs(uint8_t *, const uint8_t *, size_t, const SixteenColours &) { return 0; }
size_t lookUpSmallIndices(uint8_t *, const uint8_t *, size_t, const SixteenColours &) { return 0; }

#endif

}  // namespace duvoz::host
