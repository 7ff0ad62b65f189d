#include "img/plane_merge.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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

}  // namespace

void mergePlanes(uint8_t *out, const uint8_t *const rows[4], uint32_t groups) {
  uint32_t g = 0;
#if defined(__SSE2__)
  for (; g + 16 <= groups; g += 16) merge16(out + 4 * g, rows[0] + g, rows[1] + g, rows[2] + g, rows[3] + g);
#endif
  for (; g < groups; ++g) mergeGroup(out + 4 * g, rows[0][g], rows[1][g], rows[2][g], rows[3][g]);
}

void mergeOnePlane(uint8_t *out, const uint8_t *row, unsigned plane, uint32_t from, uint32_t to) {
  const uint32_t keep = ~(0x11111111u << plane);
  for (uint32_t g = from; g < to; ++g) {
    uint32_t w;
    std::memcpy(&w, out + 4 * g, 4);
    w = (w & keep) | kSpread[row[g]] << plane;
    std::memcpy(out + 4 * g, &w, 4);
  }
}

}  // namespace duvoz
