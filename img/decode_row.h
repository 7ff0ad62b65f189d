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

// Decodes codes into row until the write position reaches `complete` or
// passes it, and returns the write position. Bytes at or past `limit` are
// dropped; the row must have room for 255 bytes past `limit` (the longest
// bit string), which spares the short codes any clipping.
// While the input buffer holds more than any one code can read, codes are
// taken straight from it with one budget test per code (decodeBufferedCodes);
// near a block's end, or past the data's end, one code at a time goes
// through the counted fetch (decodeOneCode). Both return true once the row
// is complete.

// Eight more bytes than the longest code, for the word-wide over-reads.
inline uint32_t fastInputBudget(uint32_t patternLength) {
  return std::max(2u + 255u, 2u + patternLength) + 8u;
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
      const uint64_t w = (code & 0x80) ? 0 : ~0ull;
      if (pos + n + 8 <= complete) {
        // Later codes of this line overwrite whatever the last word spills.
        for (uint32_t i = 0; i < n; i += 8) storeWord(row + pos + i, w);
      } else {
        fillBytes(row + pos, static_cast<uint8_t>(w), n);
      }
      pos += n;
    } else if (code == 0x80) {
      const uint32_t n = *in++;
      if (pos + n + 8 <= complete) {
        for (uint32_t i = 0; i < n; i += 8) storeWord(row + pos + i, ~loadWord<uint64_t>(in + i));
      } else {
        copyComplemented(row + pos, in, n);
      }
      in += n;
      pos += n;
    } else {
      const uint32_t n = *in++;
      if (n != 0 || pos != 0) {
        const uint32_t copies = zeroCount == ZeroCountPattern::WritesOnce ? std::max(n, 1u) : n;
        const uint32_t total = copies * patternLength;
        if (patternLength - 1u < 7u && pos + total + 8 <= complete) {
          // A short pattern well inside the line: eight bytes of it built in
          // a register and stored a whole number of patterns apart; later
          // codes overwrite what the last word spills.
          const uint64_t w = patternWord(~loadWord<uint64_t>(in), patternLength);
          const uint32_t step = kPatternStep[patternLength];
          for (uint32_t i = 0; i < total; i += step) storeWord(row + pos + i, w);
          pos += total;
        } else if (copies != 0) {
          const uint32_t room = limit - pos;
          copyComplemented(row + pos, in, std::min(patternLength, room));
          repeatPattern(row + pos, patternLength, std::min(total, room));
          pos += total;
        }
        in += patternLength;
      } else if (*in++ == 0xFF) {
        const uint8_t count = *in++;
        if (repeats == RepeatCodes::Apply) p->save.repeatCount = count;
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
    // Solid run of 1 to 127 bytes.
    const uint32_t n = code & 0x7Fu;
    fillBytes(row + pos, (code & 0x80) ? 0x00 : 0xFF, n);
    pos += n;
  } else if (code == 0x80) {
    // Bit string of 0 to 255 bytes.
    const uint32_t n = src.get();
    src.readComplemented(row + pos, n, n);
    pos += n;
  } else {
    const uint32_t n = src.get();
    if (n != 0 || pos != 0) {
      // Pattern run: the first copy comes from the file, the others are
      // copied from it inside the row.
      const uint32_t copies = zeroCount == ZeroCountPattern::WritesOnce ? std::max(n, 1u) : n;
      if (copies == 0) {
        src.skip(patternLength);
      } else {
        const uint32_t room = limit - pos;
        src.readComplemented(row + pos, patternLength, room);
        const uint32_t total = copies * patternLength;
        repeatPattern(row + pos, patternLength, std::min(total, room));
        pos += total;
      }
    } else if (src.get() == 0xFF) {
      // Scan-line run 00 00 FF count, at the start of a line.
      const uint8_t count = src.get();
      if (repeats == RepeatCodes::Apply) p->save.repeatCount = count;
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
