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
template <ZeroCountPattern zeroCount>
inline uint32_t decodeRow(ByteSource &source, ImgProc *p, uint8_t *row, uint32_t complete,
                          uint32_t limit, RepeatCodes repeats) {
  ByteSource src = source;  // a local copy stays in registers
  const uint32_t patternLength = p->patternLength;
  uint32_t pos = 0;  // below `complete`, hence below `limit`, at every code
  do {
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
          continue;
        }
        const uint32_t room = limit - pos;
        src.readComplemented(row + pos, patternLength, room);
        const uint32_t total = copies * patternLength;
        repeatPattern(row + pos, patternLength, std::min(total, room));
        pos += total;
      } else if (src.get() == 0xFF) {
        // Scan-line run 00 00 FF count, at the start of a line.
        const uint8_t count = src.get();
        if (repeats == RepeatCodes::Apply) p->save.repeatCount = count;
      }
    }
  } while (pos < complete);
  source = src;
  return pos;
}

}  // namespace duvoz
