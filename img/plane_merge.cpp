// SPDX-License-Identifier: MIT
#include "img/plane_merge.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "cpu_features.h"
#if defined(DUVOZ_X86_FEATURE_CHECKS)
#include <immintrin.h>
#define DUVOZ_HAVE_AVX2_PATH 1
#endif

namespace duvoz {
namespace {

// Plane 0's contribution of a plane byte to a 32-bit group, in memory order.
constexpr std::array<uint32_t, 256> makeSpread() {
  std::array<uint32_t, 256> t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t word = 0;
    for (uint32_t k = 0; k < 4; ++k) {
      uint32_t byte = ((b >> (7 - 2 * k) & 1) << 4) | (b >> (6 - 2 * k) & 1);
      uint32_t shift = std::endian::native == std::endian::little ? 8 * k : 8 * (3 - k);
      word |= byte << shift;
    }
    t[b] = word;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kSpread = makeSpread();

inline void mergeGroup(uint8_t *out, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint32_t w = kSpread[a] | kSpread[b] << 1 | kSpread[c] << 2 | kSpread[d] << 3;
  std::memcpy(out, &w, 4);
}

#if defined(__SSE2__)
// Moves bit `from` of every byte to bit `to` and clears the rest. The
// 16-bit shifts carry bits across bytes, but the mask keeps only bits that
// stayed inside their own byte.
template <int from, int to>
inline __m128i moveBit(__m128i v) {
  const __m128i mask = _mm_set1_epi8(static_cast<char>(1 << to));
  if constexpr (to > from) return _mm_and_si128(_mm_slli_epi16(v, to - from), mask);
  else if constexpr (to < from) return _mm_and_si128(_mm_srli_epi16(v, from - to), mask);
  else return _mm_and_si128(v, mask);
}

// Output byte k of sixteen groups at once.
template <int k>
inline __m128i outputByte(__m128i a, __m128i b, __m128i c, __m128i d) {
  constexpr int hi = 7 - 2 * k, lo = 6 - 2 * k;
  __m128i v = _mm_or_si128(moveBit<hi, 4>(a), moveBit<lo, 0>(a));
  v = _mm_or_si128(v, _mm_or_si128(moveBit<hi, 5>(b), moveBit<lo, 1>(b)));
  v = _mm_or_si128(v, _mm_or_si128(moveBit<hi, 6>(c), moveBit<lo, 2>(c)));
  return _mm_or_si128(v, _mm_or_si128(moveBit<hi, 7>(d), moveBit<lo, 3>(d)));
}

// Sixteen groups, 64 output bytes.
inline void merge16(uint8_t *out, const uint8_t *ra, const uint8_t *rb, const uint8_t *rc,
                    const uint8_t *rd) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ra));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rb));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rc));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rd));
  const __m128i o0 = outputByte<0>(a, b, c, d), o1 = outputByte<1>(a, b, c, d);
  const __m128i o2 = outputByte<2>(a, b, c, d), o3 = outputByte<3>(a, b, c, d);
  // Interleave so that the four bytes of each group lie together.
  const __m128i lo01 = _mm_unpacklo_epi8(o0, o1), hi01 = _mm_unpackhi_epi8(o0, o1);
  const __m128i lo23 = _mm_unpacklo_epi8(o2, o3), hi23 = _mm_unpackhi_epi8(o2, o3);
  auto *o = reinterpret_cast<__m128i *>(out);
  _mm_storeu_si128(o + 0, _mm_unpacklo_epi16(lo01, lo23));
  _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(lo01, lo23));
  _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(hi01, hi23));
  _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(hi01, hi23));
}
#endif

#if defined(DUVOZ_HAVE_AVX2_PATH)
struct NibbleTables {
  alignas(16) uint8_t upper[4][16];
  alignas(16) uint8_t lower[4][16];
};

constexpr NibbleTables makeNibbleTables() {
  NibbleTables t{};
  for (int p = 0; p < 4; ++p)
    for (int n = 0; n < 16; ++n) {
      t.upper[p][n] = static_cast<uint8_t>((n >> 3 & 1) << (4 + p) | (n >> 2 & 1) << p);
      t.lower[p][n] = static_cast<uint8_t>((n >> 1 & 1) << (4 + p) | (n & 1) << p);
    }
  return t;
}

constexpr NibbleTables kNibbleTables = makeNibbleTables();

// Thirty-two groups, 128 output bytes. Each nibble of a plane byte holds two
// output bytes' bit pairs; a 16-entry byte shuffle puts both bits of a pair
// in place at once: `upper` takes a nibble's bits 3 and 2, `lower` its bits
// 1 and 0, to bits 4+p and p.
// Writes the 128 bytes at dst from groups [g, g + 32) of the rows.
__attribute__((target("avx2"))) void merge32(uint8_t *dst, const uint8_t *const rows[4], uint32_t g) {
  const __m256i lowNibbles = _mm256_set1_epi8(0x0F);
  __m256i o0 = _mm256_setzero_si256(), o1 = o0, o2 = o0, o3 = o0;
  for (int p = 0; p < 4; ++p) {
    const __m256i upper =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(kNibbleTables.upper[p])));
    const __m256i lower =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(kNibbleTables.lower[p])));
    const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[p] + g));
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(r, 4), lowNibbles);
    const __m256i lo = _mm256_and_si256(r, lowNibbles);
    o0 = _mm256_or_si256(o0, _mm256_shuffle_epi8(upper, hi));
    o1 = _mm256_or_si256(o1, _mm256_shuffle_epi8(lower, hi));
    o2 = _mm256_or_si256(o2, _mm256_shuffle_epi8(upper, lo));
    o3 = _mm256_or_si256(o3, _mm256_shuffle_epi8(lower, lo));
  }
  // Interleave so that each group's four bytes lie together; the unpacks
  // work within 128-bit halves, the permutes put the halves in order.
  const __m256i a = _mm256_unpacklo_epi8(o0, o1), b = _mm256_unpackhi_epi8(o0, o1);
  const __m256i c = _mm256_unpacklo_epi8(o2, o3), d = _mm256_unpackhi_epi8(o2, o3);
  const __m256i e0 = _mm256_unpacklo_epi16(a, c), e1 = _mm256_unpackhi_epi16(a, c);
  const __m256i e2 = _mm256_unpacklo_epi16(b, d), e3 = _mm256_unpackhi_epi16(b, d);
  auto *o = reinterpret_cast<__m256i *>(dst);
  _mm256_storeu_si256(o + 0, _mm256_permute2x128_si256(e0, e1, 0x20));
  _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(e2, e3, 0x20));
  _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(e0, e1, 0x31));
  _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(e2, e3, 0x31));
}
#endif

}  // namespace

void mergePlanes(uint8_t *out, const uint8_t *const rows[4], uint32_t groups) {
  uint32_t g = 0;
#if defined(DUVOZ_HAVE_AVX2_PATH)
  if (haveAvx2()) {
    for (; g + 32 <= groups; g += 32) merge32(out + size_t{4} * g, rows, g);
    if (g < groups) {
      // The last few groups through a scratch block: the rows have room to
      // be read past them, the line must not be written past them.
      uint8_t last[128];
      merge32(last, rows, g);
      std::memcpy(out + size_t{4} * g, last, size_t{4} * (groups - g));
      return;
    }
  }
#endif
#if defined(__SSE2__)
  for (; g + 16 <= groups; g += 16) merge16(out + size_t{4} * g, rows[0] + g, rows[1] + g, rows[2] + g, rows[3] + g);
#endif
  for (; g < groups; ++g) mergeGroup(out + size_t{4} * g, rows[0][g], rows[1][g], rows[2][g], rows[3][g]);
}

void mergeOnePlane(uint8_t *out, const uint8_t *row, unsigned plane, uint32_t from, uint32_t to) {
  const uint32_t keep = ~(0x11111111u << plane);
  for (uint32_t g = from; g < to; ++g) {
    uint32_t w;
    std::memcpy(&w, out + size_t{4} * g, 4);
    w = (w & keep) | kSpread[row[g]] << plane;
    std::memcpy(out + size_t{4} * g, &w, 4);
  }
}

}  // namespace duvoz
