/*
 * Turns pixels of at most sixteen colours into RGB bytes, sixteen pixels at a time, where the
 * processor has AVX. The public functions ask fastColourLookup() first and then run a loop that
 * stops before the first group it cannot do whole. Their result says how much input was done, and
 * the output written matches it, so the caller goes on from there with its own code. A result of 0
 * is normal: short input, a processor without AVX and a build for another architecture all give
 * it.
 */
#include "colour_lookup.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DUVOZ_HAVE_SHUFFLE_PATH 1
#endif

namespace duvoz::tool {

#if defined(DUVOZ_HAVE_SHUFFLE_PATH)
namespace {

// Shuffle masks that place channel c of sixteen pixels into output vector v
// of the 48 RGB bytes: byte j of v is channel (16v + j) % 3 of pixel
// (16v + j) / 3, and 0x80 clears the bytes of the other channels.
using Masks = std::array<std::array<std::array<uint8_t, 16>, 3>, 3>;
// Worked example: byte 0 of vector 1 is RGB byte 16, and 16 % 3 = 1, 16 / 3 = 5, so m[1][1][0] is
// 5 and the same byte in channels 0 and 2 is 0x80.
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

// Reads sixteen bytes of each channel, so a colour table with fewer colours must still have all
// sixteen entries readable.
[[gnu::target("avx")]] inline Shuffles loadShuffles(const SixteenColours &colours) {
  Shuffles s;
  for (size_t c = 0; c < 3; ++c) s.table[c] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(colours.channel[c]));
  for (size_t v = 0; v < 3; ++v)
    for (size_t c = 0; c < 3; ++c) s.mask[v][c] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kMasks[v][c].data()));
  return s;
}

// Sixteen pixel values 0..15 to 48 RGB bytes.
[[gnu::target("avx")]] inline void lookUp16(uint8_t *out, __m128i indices, const Shuffles &s) {
  // The shuffle uses the low four bits of an index and gives 0 when its top bit is set, so the
  // indices must already be 0..15.
  const __m128i r = _mm_shuffle_epi8(s.table[0], indices);
  const __m128i g = _mm_shuffle_epi8(s.table[1], indices);
  const __m128i b = _mm_shuffle_epi8(s.table[2], indices);
  for (size_t v = 0; v < 3; ++v) {
    // At each output byte two of the three shuffles give 0, so OR merges the channels without
    // mixing them.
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
    // The shift works on 16-bit units and brings in bits of the neighbouring byte, which the mask
    // removes: 0x3A gives left 3 and right 10.
    const __m128i left = _mm_and_si128(_mm_srli_epi16(v, 4), low);
    const __m128i right = _mm_and_si128(v, low);
    // Interleaving restores the pixel order, left before right: the low half holds the pixels of
    // input bytes 0..7, the high half those of 8..15.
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
    // A byte becomes 0xFF here when its high four bits are zero, so a mask of 0xFFFF means that
    // all sixteen values are 0..15.
    const __m128i above15 = _mm_cmpeq_epi8(_mm_and_si128(v, high), _mm_setzero_si128());
    // Leaving before the lookup keeps x at the pixels really written. Without the test, 0x12 would
    // take the colour of entry 2.
    if (_mm_movemask_epi8(above15) != 0xFFFF) break;  // a value above 15: no entry here
    lookUp16(out, v, s);
  }
  return x;
}

}  // namespace

bool fastColourLookup() {
  static const bool have = __builtin_cpu_supports("avx");
  return have;
}

// Counts in input bytes, each of which is two pixels and six output bytes.
size_t lookUpNibblePairs(uint8_t *out, const uint8_t *in, size_t bytes, const SixteenColours &colours) {
  return fastColourLookup() ? nibblePairsAvx(out, in, bytes, colours) : 0;
}

// Counts in pixels, one input byte and three output bytes each.
size_t lookUpSmallIndices(uint8_t *out, const uint8_t *in, size_t pixels, const SixteenColours &colours) {
  return fastColourLookup() ? smallIndicesAvx(out, in, pixels, colours) : 0;
}

#else

bool fastColourLookup() { return false; }
size_t lookUpNibblePairs(uint8_t *, const uint8_t *, size_t, const SixteenColours &) { return 0; }
size_t lookUpSmallIndices(uint8_t *, const uint8_t *, size_t, const SixteenColours &) { return 0; }

#endif

}  // namespace duvoz::tool
