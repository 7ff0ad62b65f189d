// The four-plane path: four plane lines, one bit of every pixel each, merged
// in place into 4-bit pixels, two to a byte.
#include "img/reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace duvoz {
namespace {

// Spreads the eight bits of a plane byte over four output bytes: bits 7, 5,
// 3, 1 go to the left pixel (0x10) and bits 6, 4, 2, 0 to the right pixel
// (0x01) of bytes 0..3. Shifted left by the plane number, it is that plane's
// contribution to a 32-bit group of output bytes.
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

// Puts a complemented plane byte into the four output bytes at out: only the
// current plane's bits change.
inline void putPlaneByte(uint8_t *out, uint8_t b, uint32_t keep, unsigned plane) {
  uint32_t w;
  std::memcpy(&w, out, 4);
  w = (w & keep) | (kSpread[b] << plane);
  std::memcpy(out, &w, 4);
}

inline void fillPlane(uint8_t *out, uint32_t bytes, uint32_t keep, uint32_t set) {
  for (uint32_t i = 0; i < bytes; i += 4) {
    uint32_t w;
    std::memcpy(&w, out + i, 4);
    w = (w & keep) | set;
    std::memcpy(out + i, &w, 4);
  }
}

}  // namespace

void decodePlanarLine(ByteSource &src, ImgProc *p, RepeatCodes repeats) {
  uint8_t *const out = p->lineBuf;
  const uint32_t lineBytes = p->lineBytes;
  const uint32_t limit = p->lineBufSize;  // a multiple of 4; bytes past it are dropped
  const uint32_t patternLength = p->patternLength;
  uint8_t *const pattern = p->patternBuf;  // holds at least patternLength bytes

  for (unsigned plane = 0; plane < 4; ++plane) {
    const uint32_t bits = 0x11111111u << plane;
    const uint32_t keep = ~bits;
    uint32_t pos = 0;  // a multiple of 4, below lineBytes at every code
    do {
      const uint8_t code = src.get();
      if (code & 0x7F) {
        // Solid run: at most 508 output bytes, absorbed by the slack.
        const uint32_t n = 4 * (code & 0x7Fu);
        fillPlane(out + pos, n, keep, (code & 0x80) ? 0 : bits);
        pos += n;
      } else if (code == 0x80) {
        // Bit string: at most 1020 output bytes, absorbed by the slack.
        uint32_t n = src.get();
        uint8_t *o = out + pos;
        pos += 4 * n;
        uint32_t direct = std::min(src.available(), n);
        const uint8_t *in = src.data();
        for (uint32_t i = 0; i < direct; ++i, o += 4)
          putPlaneByte(o, static_cast<uint8_t>(~in[i]), keep, plane);
        src.advance(direct);
        for (n -= direct; n > 0; --n, o += 4)
          putPlaneByte(o, static_cast<uint8_t>(~src.get()), keep, plane);
      } else {
        const uint32_t n = src.get();
        if (n != 0 || pos != 0) {
          // Pattern run: the pattern is kept once, complemented, and put n
          // times; a count of 0 reads it and writes nothing.
          src.readComplemented(pattern, patternLength, patternLength);
          const uint32_t total = 4 * n * patternLength;
          const uint32_t inBuffer = std::min(total, limit - pos) / 4;
          uint8_t *o = out + pos;
          for (uint32_t i = 0, j = 0; i < inBuffer; ++i, o += 4) {
            putPlaneByte(o, pattern[j], keep, plane);
            if (++j == patternLength) j = 0;
          }
          pos += total;
        } else {
          // Scan-line run, recognised at the start of any plane line.
          if (src.get() == 0xFF) {
            const uint8_t count = src.get();
            if (repeats == RepeatCodes::Apply) p->save.repeatCount = count;
          }
        }
      }
    } while (pos < lineBytes);
  }
}

}  // namespace duvoz
