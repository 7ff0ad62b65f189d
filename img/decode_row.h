// The scan-line codes, decoded into one row of bytes. The byte kinds use a
// row as their line; the four-plane kind decodes each plane line into a row
// of its own and merges the four afterwards.
#pragma once

#include "img/reader.h"

#include <algorithm>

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
// the eight bytes a word read may take past them are buffered, and copies
// them into the row first when they are not.
// Every writer gets a write position below `complete`, hence below `limit`.

// Eight more bytes than the longest code, for the word-wide over-reads.
inline uint32_t fastInputBudget(uint32_t patternLength) {
  return std::max(2u + 255u, 2u + patternLength) + 8u;
}

// Solid run of n (1 to 127) bytes of `fill`. Well inside the line whole
// words are stored, and later codes overwrite what the last one spills.
[[gnu::always_inline]] inline void writeSolid(uint8_t *row, uint32_t pos, uint32_t n, uint8_t fill, uint32_t complete) {
  if (pos + n + 8 <= complete) {
    const uint64_t w = 0x0101010101010101ull * fill;
    for (uint32_t i = 0; i < n; i += 8) storeWord(row + pos + i, w);
  } else {
    fillBytes(row + pos, fill, n);
  }
}

// Bit string of the n (0 to 255) bytes at `in`, complemented.
[[gnu::always_inline]] inline void writeBits(uint8_t *row, uint32_t pos, const uint8_t *in, uint32_t n, uint32_t complete) {
  if (pos + n + 8 <= complete) {
    for (uint32_t i = 0; i < n; i += 8) storeWord(row + pos + i, ~loadWord<uint64_t>(in + i));
  } else {
    copyComplemented(row + pos, in, n);
  }
}

// Pattern run: its first copy already complemented at row + pos, the
// others copied from it. Returns the bytes the run covers; only those below
// `limit` are written.
[[gnu::always_inline]] inline uint32_t expandPattern(uint8_t *row, uint32_t pos, uint32_t length, uint32_t copies, uint32_t limit) {
  const uint32_t total = copies * length;
  repeatPattern(row + pos, length, std::min(total, limit - pos));
  return total;
}

// Pattern run of `copies` copies of the `length` bytes at `first`. Returns
// the bytes the run covers; only those below `limit` are written.
[[gnu::always_inline]] inline uint32_t writePattern(uint8_t *row, uint32_t pos, const uint8_t *first, uint32_t length, uint32_t copies,
                             uint32_t complete, uint32_t limit) {
  const uint32_t total = copies * length;
  if (length - 1u < 7u && pos + total + 8 <= complete) {
    // A short pattern well inside the line: eight bytes of it built in a
    // register and stored a whole number of patterns apart; later codes
    // overwrite what the last word spills.
    const uint64_t w = patternWord(~loadWord<uint64_t>(first), length);
    const uint32_t step = kPatternStep[length];
    for (uint32_t i = 0; i < total; i += step) storeWord(row + pos + i, w);
    return total;
  }
  copyComplemented(row + pos, first, std::min(length, limit - pos));
  return expandPattern(row, pos, length, copies, limit);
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

template <ZeroCountPattern zeroCount>
inline bool decodeBufferedCodes(ByteSource &src, ImgProc *p, uint8_t *row, uint32_t &pos,
                                uint32_t complete, uint32_t limit, RepeatCodes repeats,
                                uint32_t budget) {
  const uint32_t patternLength = p->patternLength;
  const uint8_t *const begin = src.data();
  const uint8_t *in = begin;
  const uint8_t *const last = begin + (src.available() - budget);  // a whole code is buffered up to here
  bool done = false;
  do {
    const uint8_t code = *in++;
    if (code & 0x7F) {
      const uint32_t n = code & 0x7Fu;
      writeSolid(row, pos, n, (code & 0x80) ? 0x00 : 0xFF, complete);
      pos += n;
    } else if (code == 0x80) {
      const uint32_t n = *in++;
      writeBits(row, pos, in, n, complete);
      in += n;
      pos += n;
    } else {
      const uint32_t n = *in++;
      if (n != 0 || pos != 0) {
        const uint32_t copies = patternCopies<zeroCount>(n);
        if (copies != 0) pos += writePattern(row, pos, in, patternLength, copies, complete, limit);
        in += patternLength;
      } else if (*in++ == 0xFF) {
        setRepeat(p, *in++, repeats);
      }
    }
    done = pos >= complete;
  } while (!done && in <= last);
  src.advance(static_cast<uint32_t>(in - begin));
  return done;
}

template <ZeroCountPattern zeroCount>
inline bool decodeOneCode(ByteSource &src, ImgProc *p, uint8_t *row, uint32_t &pos,
                          uint32_t complete, uint32_t limit, RepeatCodes repeats) {
  const uint32_t patternLength = p->patternLength;
  const uint8_t code = src.get();
  if (code & 0x7F) {
    const uint32_t n = code & 0x7Fu;
    writeSolid(row, pos, n, (code & 0x80) ? 0x00 : 0xFF, complete);
    pos += n;
  } else if (code == 0x80) {
    const uint32_t n = src.get();
    if (n + 8 <= src.available()) {  // the writer's word reads stay in the buffered bytes
      writeBits(row, pos, src.data(), n, complete);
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
        pos += writePattern(row, pos, src.data(), patternLength, copies, complete, limit);
        src.advance(patternLength);
      } else {
        src.readComplemented(row + pos, patternLength, limit - pos);
        pos += expandPattern(row, pos, patternLength, copies, limit);
      }
    } else if (src.get() == 0xFF) {
      setRepeat(p, src.get(), repeats);
    }
  }
  return pos >= complete;
}

// Decodes codes into row until the write position reaches `complete` or
// passes it, and returns the write position. Bytes at or past `limit` are
// dropped; the row must have room for 255 bytes past `limit` (the longest
// bit string), which spares the short codes any clipping.
template <ZeroCountPattern zeroCount>
inline uint32_t decodeRow(ByteSource &source, ImgProc *p, uint8_t *row, uint32_t complete,
                          uint32_t limit, RepeatCodes repeats) {
  ByteSource src = source;  // a local copy stays in registers
  const uint32_t budget = fastInputBudget(p->patternLength);
  uint32_t pos = 0;  // below `complete`, hence below `limit`, at every code
  for (;;) {
    const bool done = src.available() >= budget
                          ? decodeBufferedCodes<zeroCount>(src, p, row, pos, complete, limit, repeats, budget)
                          : decodeOneCode<zeroCount>(src, p, row, pos, complete, limit, repeats);
    if (done) break;
  }
  source = src;
  return pos;
}

}  // namespace duvoz
