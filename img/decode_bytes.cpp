// The byte path: mono, 8-bit and 24-bit lines are the decoded bytes,
// complemented, in the order the codes produce them.
#include "img/reader.h"

#include <algorithm>
#include <cstring>

namespace duvoz {

void decodeByteLine(ByteSource &src, ImgProc *p, RepeatCodes repeats) {
  uint8_t *const out = p->lineBuf;
  const uint32_t lineBytes = p->lineBytes;
  const uint32_t limit = p->lineBufSize;  // bytes past it are dropped
  const uint32_t patternLength = p->patternLength;
  uint32_t pos = 0;  // every code starts below lineBytes, hence below limit
  do {
    const uint8_t code = src.get();
    if (code & 0x7F) {
      // Solid run; at most 127 bytes, which the slack after the buffer absorbs.
      const uint32_t n = code & 0x7Fu;
      fillBytes(out + pos, (code & 0x80) ? 0x00 : 0xFF, n);
      pos += n;
    } else if (code == 0x80) {
      // Bit string; at most 255 bytes, absorbed by the slack as well.
      const uint32_t n = src.get();
      src.readComplemented(out + pos, n, n);
      pos += n;
    } else {
      const uint32_t n = src.get();
      if (n != 0 || pos != 0) {
        // Pattern run: the first copy comes from the file, the others are
        // copied from it inside the line. A count of 0 still writes one copy.
        const uint32_t start = pos;
        const uint32_t room = limit - start;
        src.readComplemented(out + start, patternLength, room);
        const uint32_t total = std::max(n, 1u) * patternLength;
        const uint32_t inBuffer = std::min(total, room);
        for (uint32_t done = std::min(patternLength, inBuffer); done < inBuffer;) {
          const uint32_t chunk = std::min(done, inBuffer - done);  // a whole number of copies
          std::memcpy(out + start + done, out + start, chunk);
          done += chunk;
        }
        pos = start + total;
      } else {
        // Scan-line run: 00 00 FF count at the start of a line.
        if (src.get() == 0xFF) {
          const uint8_t count = src.get();
          if (repeats == RepeatCodes::Apply) p->save.repeatCount = count;
        }
      }
    }
  } while (pos < lineBytes);
}

}  // namespace duvoz
