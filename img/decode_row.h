// SPDX-License-Identifier: MIT
// The scan-line codes, decoded into one row of bytes. The byte kinds use a
// row as their line; the four-plane kind decodes each plane line into a row
// of its own and merges the four afterwards.
#pragma once

#include "img/byte_source.h"
#include "img/decoders.h"
#include "img/word_ops.h"

#include <algorithm>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace duvoz {

// How a pattern run with a count of 0 behaves: the byte kinds write the
// pattern once, the four-plane kind reads it and writes nothing.
enum class ZeroCountPattern { WritesOnce, WritesNothing };

// Decodes codes into a row. Each code form has one writer below; the two
// paths that call them differ only in how they fetch: while the input buffer
// holds more than any one code can read, codes are taken straight from it
// with one budget test per code (decodeBufferedCodes); near a block's end,
// or past the data's end, one code at a time goes through the counted fetch
// (decodeOneCode), which hands the writers the bytes in place when they and
// the bytes a block or word read may take past them are buffered, and copies
// them into the row first when they are not.
// Every writer gets a write position below `complete`, hence below `limit`.

// Eight more bytes than the longest code, for the word-wide over-reads (a
// bit string's blocks read at most one byte past the longest string).
inline uint32_t fastInputBudget(uint32_t patternLength) {
  return std::max(2u + 255u, 2u + patternLength) + 8u;
}

// Solid runs and bit strings are written in whole blocks of 16 bytes: a
// code's last block may write up to 31 bytes past its end (15 for a bit
// string), which the next code overwrites. Where those bytes may land past
// the row's last code depends on the row.
inline constexpr uint32_t kBlock = 16;

enum class PastCodes {
  // A plane row or coded row: nothing reads its bytes past the codes, so the
  // blocks are written with no test of the room left, and land at most
  // kRoomPastLimit bytes past `limit`, in the room every row has there.
  Free,
  // A line: it is delivered whole, with what its codes wrote past its end,
  // so whole blocks are written only where later codes of the line will
  // cover them, and the last code of a line writes exactly its bytes.
  Kept,
};

inline constexpr uint32_t kRoomPastLimit = 256;
static_assert(kRowSlack >= kRoomPastLimit && kLineSlack >= kRoomPastLimit, "a code's blocks stay in the row");

#if defined(__SSE2__)
using Block = __m128i;
inline Block loadBlock(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void storeBlock(uint8_t *p, Block b) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), b); }
inline Block complemented(Block b) { return _mm_xor_si128(b, _mm_set1_epi32(-1)); }
#else
struct Block {
  uint64_t lo, hi;
};
inline Block loadBlock(const uint8_t *p) { return {loadWord<uint64_t>(p), loadWord<uint64_t>(p + 8)}; }
inline void storeBlock(uint8_t *p, Block b) {
  storeWord(p, b.lo);
  storeWord(p + 8, b.hi);
}
inline Block complemented(Block b) { return {~b.lo, ~b.hi}; }
#endif

// What a solid run writes, by bit 7 of its code: a run of 0 bits in the
// file is delivered as 0xFF bytes, a run of 1 bits as 0x00.
alignas(16) inline constexpr uint8_t kSolidBlocks[2][kBlock] = {
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {}};

// Solid run code (count 1 to 127 in bits 0-6) at d, in a row that is
// complete at `stop`: two blocks a step, as most runs are shorter than 32
// bytes.
// The count's width is the one GCC 12 schedules best for each kind of row:
// on plane rows a 32-bit count costs a zero extension and two register
// copies a run (6 % of the four-plane decode), on lines a 64-bit one makes
// the byte path 8 % slower.
template <PastCodes past>
using RunCount = std::conditional_t<past == PastCodes::Free, size_t, uint32_t>;

template <PastCodes past>
[[gnu::always_inline]] inline RunCount<past> writeSolid(uint8_t *d, RunCount<past> code, const uint8_t *stop) {
  const RunCount<past> n = code & 0x7Fu;
  if (past == PastCodes::Kept && n + 2 * kBlock > static_cast<size_t>(stop - d)) {
    fillBytes(d, kSolidBlocks[code >> 7][0], static_cast<uint32_t>(n));
    return n;
  }
  const Block fill = loadBlock(kSolidBlocks[code >> 7]);
  storeBlock(d, fill);
  storeBlock(d + kBlock, fill);
  for (RunCount<past> i = 2 * kBlock; i < n; i += 2 * kBlock) {
    storeBlock(d + i, fill);
    storeBlock(d + i + kBlock, fill);
  }
  return n;
}

// Bit string of the n (0 to 255) bytes at `in`, complemented, at d in a row
// that is complete at `stop`. Reads whole blocks: up to 15 bytes past the
// string, which the caller has buffered.
template <PastCodes past>
[[gnu::always_inline]] inline void writeBits(uint8_t *d, const uint8_t *in, uint32_t n, const uint8_t *stop) {
  if (past == PastCodes::Kept && n + kBlock > static_cast<size_t>(stop - d)) {
    copyComplemented(d, in, n);
    return;
  }
  storeBlock(d, complemented(loadBlock(in)));
  for (uint32_t i = kBlock; i < n; i += kBlock) storeBlock(d + i, complemented(loadBlock(in + i)));
}

// Pattern run at d: its first copy already complemented there, the others
// copied from it. Returns the bytes the run covers; only those below `lim`
// are written.
[[gnu::always_inline]] inline uint32_t expandPattern(uint8_t *d, uint32_t length, uint32_t copies, const uint8_t *lim) {
  const uint32_t total = copies * length;
  repeatPattern(d, length, std::min<uint32_t>(total, static_cast<uint32_t>(lim - d)));
  return total;
}

// Pattern run of `copies` copies of the `length` bytes at `first`, at d in
// a row complete at `stop`. Returns the bytes the run covers; only those
// below `lim` are written.
[[gnu::always_inline]] inline uint32_t writePattern(uint8_t *d, const uint8_t *first, uint32_t length, uint32_t copies,
                                                    const uint8_t *stop, const uint8_t *lim) {
  const uint32_t total = copies * length;
  if (length - 1u < 7u && total + 8 <= static_cast<size_t>(stop - d)) {
    // A short pattern well inside the line: eight bytes of it built in a
    // register and stored a whole number of patterns apart; later codes
    // overwrite what the last word spills.
    const uint64_t w = patternWord(~loadWord<uint64_t>(first), length);
    const uint32_t step = kPatternStep[length];
    for (uint32_t i = 0; i < total; i += step) storeWord(d + i, w);
    return total;
  }
  copyComplemented(d, first, std::min<uint32_t>(length, static_cast<uint32_t>(lim - d)));
  return expandPattern(d, length, copies, lim);
}

// Copies a pattern run writes for its count: the byte kinds write a count
// of 0 once, the four-plane kind not at all.
template <ZeroCountPattern zeroCount>
inline uint32_t patternCopies(uint32_t n) {
  return zeroCount == ZeroCountPattern::WritesOnce ? std::max(n, 1u) : n;
}

// Scan-line run 00 00 FF count, at the start of a line.
inline void setRepeat(ImgProc *p, uint8_t count, RepeatCodes repeats) {
  if (repeats == RepeatCodes::Apply) p->save.repeatCount = count;
}

// How the fast path knows a code is buffered: by the budget test alone
// (the buffer holds more than any code can read), or, near a block's end,
// by a test of each code's own length, stopping before a code that is not.
enum class CodeFit { Budget, EachCode };

// The longest code head, 00 00 FF n.
inline constexpr uint32_t kCodeHead = 4;

template <ZeroCountPattern zeroCount, PastCodes past, CodeFit fit>
inline bool decodeBufferedCodes(ByteSource &src, ImgProc *p, uint8_t *row, uint32_t &pos,
                                uint32_t complete, uint32_t limit, RepeatCodes repeats,
                                uint32_t budget) {
  constexpr bool eachCode = fit == CodeFit::EachCode;
  const uint32_t patternLength = p->patternLength;
  const uint8_t *const begin = src.data();
  const uint8_t *const end = begin + src.available();
  const uint8_t *in = begin;
  const uint8_t *const last = end - budget;  // a whole code, or a code's head, is buffered up to here
  uint8_t *d = row + pos;
  uint8_t *const stop = row + complete;
  const uint8_t *const lim = row + limit;
  bool cutShort = false;  // stopped before a code that is not wholly buffered
  do {
    const uint8_t *const at = in;
    const uint32_t code = *in++;
    if (code & 0x7F) {
      d += writeSolid<past>(d, code, stop);
    } else if (code == 0x80) {
      const uint32_t n = *in++;
      if (eachCode && n + kBlock > static_cast<size_t>(end - in)) {  // the string and its blocks' over-read
        in = at;
        cutShort = true;
        break;
      }
      writeBits<past>(d, in, n, stop);
      in += n;
      d += n;
    } else {
      const uint32_t n = *in++;
      if (n != 0 || d != row) {
        if (eachCode && patternLength + 8 > static_cast<size_t>(end - in)) {  // the pattern and its word read
          in = at;
          cutShort = true;
          break;
        }
        const uint32_t copies = patternCopies<zeroCount>(n);
        if (copies != 0) d += writePattern(d, in, patternLength, copies, stop, lim);
        in += patternLength;
      } else if (*in++ == 0xFF) {
        setRepeat(p, *in++, repeats);
      }
    }
  } while (d < stop && in <= last);
  src.advance(static_cast<uint32_t>(in - begin));
  pos = static_cast<uint32_t>(d - row);
  // A row that is complete at 0 still takes one code: the one cut short.
  return !cutShort && d >= stop;
}

// Inlined into each row decoder: near every block's end about one code in
// ten comes this way, and a call for each cost the four-plane decode 15 %.
template <ZeroCountPattern zeroCount, PastCodes past>
[[gnu::always_inline]] inline bool decodeOneCode(ByteSource &src, ImgProc *p, uint8_t *row, uint32_t &pos,
                          uint32_t complete, uint32_t limit, RepeatCodes repeats) {
  const uint32_t patternLength = p->patternLength;
  const uint8_t code = src.get();
  if (code & 0x7F) {
    pos += static_cast<uint32_t>(writeSolid<past>(row + pos, code, row + complete));
  } else if (code == 0x80) {
    const uint32_t n = src.get();
    if (n + kBlock <= src.available()) {  // the writer's block reads stay in the buffered bytes
      writeBits<past>(row + pos, src.data(), n, row + complete);
      src.advance(n);
    } else {
      src.readComplemented(row + pos, n, n);  // across a block's end or past the data's end
    }
    pos += n;
  } else {
    const uint32_t n = src.get();
    if (n != 0 || pos != 0) {
      const uint32_t copies = patternCopies<zeroCount>(n);
      if (copies == 0) {
        src.skip(patternLength);
      } else if (patternLength + 8 <= src.available()) {
        pos += writePattern(row + pos, src.data(), patternLength, copies, row + complete, row + limit);
        src.advance(patternLength);
      } else {
        src.readComplemented(row + pos, patternLength, limit - pos);
        pos += expandPattern(row + pos, patternLength, copies, row + limit);
      }
    } else if (src.get() == 0xFF) {
      setRepeat(p, src.get(), repeats);
    }
  }
  return pos >= complete;
}

// Decodes codes into row until the write position reaches `complete` or
// passes it, and returns the write position. Bytes at or past `limit` are
// dropped; the row must have room for kRoomPastLimit bytes past `limit`
// (the longest bit string's last block), which spares the short codes any
// clipping.
template <ZeroCountPattern zeroCount, PastCodes past>
[[gnu::always_inline]] inline uint32_t decodeRow(ByteSource &source, ImgProc *p, uint8_t *row, uint32_t complete,
                          uint32_t limit, RepeatCodes repeats) {
  ByteSource src = source;  // a local copy stays in registers
  const uint32_t budget = fastInputBudget(p->patternLength);
  uint32_t pos = 0;  // below `complete`, hence below `limit`, at every code
  for (;;) {
    const uint32_t available = src.available();
    if (available >= budget) {
      if (decodeBufferedCodes<zeroCount, past, CodeFit::Budget>(src, p, row, pos, complete, limit, repeats, budget))
        break;
      continue;
    }
    // Near a block's end: the codes that lie wholly in the buffer, then the
    // counted path for the one that does not.
    if (available >= kCodeHead &&
        decodeBufferedCodes<zeroCount, past, CodeFit::EachCode>(src, p, row, pos, complete, limit, repeats, kCodeHead))
      break;
    if (decodeOneCode<zeroCount, past>(src, p, row, pos, complete, limit, repeats)) break;
  }
  source = src;
  return pos;
}

}  // namespace duvoz
