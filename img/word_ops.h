// SPDX-License-Identifier: MIT
// Word-wide byte operations on rows: complemented copies, fills and
// repeated patterns, each touching only the bytes it is asked for.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace duvoz {

// Short runs are the common case, so these helpers move whole words: two
// overlapping words cover any length from 2 to 16, and longer runs take
// eight bytes a step with one overlapping word at the end. None of them
// touches a byte outside dst[0, n).

template <typename Word>
inline Word loadWord(const uint8_t *p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

template <typename Word>
inline void storeWord(uint8_t *p, Word w) {
  std::memcpy(p, &w, sizeof w);
}

// dst[i] = ~src[i].
inline void copyComplemented(uint8_t *dst, const uint8_t *src, uint32_t n) {
  if (n >= 8) {
    for (uint32_t i = 0; i + 8 < n; i += 8) storeWord<uint64_t>(dst + i, ~loadWord<uint64_t>(src + i));
    storeWord<uint64_t>(dst + n - 8, ~loadWord<uint64_t>(src + n - 8));
  } else if (n >= 4) {
    const uint32_t head = ~loadWord<uint32_t>(src), tail = ~loadWord<uint32_t>(src + n - 4);
    storeWord(dst, head);
    storeWord(dst + n - 4, tail);
  } else if (n >= 2) {
    const auto head = static_cast<uint16_t>(~loadWord<uint16_t>(src));
    const auto tail = static_cast<uint16_t>(~loadWord<uint16_t>(src + n - 2));
    storeWord(dst, head);
    storeWord(dst + n - 2, tail);
  } else if (n == 1) {
    dst[0] = static_cast<uint8_t>(~src[0]);
  }
}

// dst[i] = v.
inline void fillBytes(uint8_t *dst, uint8_t v, uint32_t n) {
  const uint64_t w = 0x0101010101010101ull * v;
  if (n >= 8) {
    for (uint32_t i = 0; i + 8 < n; i += 8) storeWord(dst + i, w);
    storeWord(dst + n - 8, w);
  } else if (n >= 4) {
    storeWord(dst, static_cast<uint32_t>(w));
    storeWord(dst + n - 4, static_cast<uint32_t>(w));
  } else if (n >= 2) {
    storeWord(dst, static_cast<uint16_t>(w));
    storeWord(dst + n - 2, static_cast<uint16_t>(w));
  } else if (n == 1) {
    dst[0] = v;
  }
}

// The first `length` (1 to 7) bytes of w, repeated over all eight.
inline uint64_t patternWord(uint64_t w, uint32_t length) {
  switch (length) {
    case 1: return (w & 0xFF) * 0x0101010101010101ull;
    case 2: return (w & 0xFFFF) * 0x0001000100010001ull;
    case 3: w &= 0xFFFFFF; return w | w << 24 | w << 48;
    case 4: w &= 0xFFFFFFFF; return w | w << 32;
    case 5: w &= 0xFFFFFFFFFFull; return w | w << 40;
    case 6: w &= 0xFFFFFFFFFFFFull; return w | w << 48;
    default: w &= 0xFFFFFFFFFFFFFFull; return w | w << 56;
  }
}

// Bytes from one store of a pattern word to the next: whole patterns only.
inline constexpr uint8_t kPatternStep[8] = {0, 8, 8, 6, 8, 5, 6, 7};

// Extends the pattern in p[0, length) periodically over p[0, total).
// Reads (never writes) up to 8 bytes from p on, which the slack after every
// row and line keeps inside the allocation.
inline void repeatPattern(uint8_t *p, uint32_t length, uint32_t total) {
  if (total <= length || length == 0) return;
  if (length == 1) return fillBytes(p + 1, p[0], total - 1);
  uint32_t i = length;
  if (length >= 8) {
    // Copy whole words from one pattern back; the last one overlaps.
    for (; i + 8 <= total; i += 8) storeWord(p + i, loadWord<uint64_t>(p + i - length));
    if (i == total) return;
    if (total >= length + 8) {
      storeWord(p + total - 8, loadWord<uint64_t>(p + total - 8 - length));
    } else {
      for (; i < total; ++i) p[i] = p[i - length];
    }
    return;
  }
  // Shorter patterns: build eight bytes of the pattern in a register, and
  // store them at every whole number of patterns that fits in a word.
  static_assert(std::endian::native == std::endian::little, "word layout");
  uint64_t w = patternWord(loadWord<uint64_t>(p), length);
  const uint32_t step = kPatternStep[length];
  for (; i + 8 <= total; i += step) storeWord(p + i, w);
  // Fewer than eight bytes remain, and i is a whole number of patterns in.
  uint8_t *d = p + i;
  const uint32_t rest = total - i;
  if (rest & 4) {
    storeWord(d, static_cast<uint32_t>(w));
    d += 4;
    w >>= 32;
  }
  if (rest & 2) {
    storeWord(d, static_cast<uint16_t>(w));
    d += 2;
    w >>= 16;
  }
  if (rest & 1) *d = static_cast<uint8_t>(w);
}

}  // namespace duvoz
