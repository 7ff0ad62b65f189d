// SPDX-License-Identifier: MIT
// Writers of chunky true-colour files pad a coded line differently: not at
// all, to 8 pixels or to 16. The codes say which: with the right line
// length they end where a line ends; with a wrong one codes run across the
// line's end. The first lines are walked (no bytes written) for each
// length, and the one on which most lines end exactly wins; on a tie, the
// most common padding of the depth.
#include "img/chunky_padding.h"

#include "img/byte_source.h"

namespace duvoz {

namespace {

// Lines walked per candidate: enough to see a pattern, few enough that the
// open stays cheap on any file.
constexpr unsigned kLinesWalked = 16;

bool dataEnded(const ImgProc *p) { return p->bufCount < static_cast<int16_t>(kInputBlock) && p->bytesLeft < 0; }

// Walks the codes of up to kLinesWalked lines of `length` bytes; counts the
// lines whose last code ends exactly at the line's end.
unsigned linesEndingExactly(VwCharFile *h, ImgProc *p, uint32_t length) {
  unsigned exact = 0;
  const unsigned lines = p->header.height < kLinesWalked ? p->header.height : kLinesWalked;
  for (unsigned line = 0; line < lines && !dataEnded(p); ++line) {
    uint64_t pos = 0;
    do {
      const uint8_t code = fetchByte(h, p);
      if (code & 0x7F) {
        pos += code & 0x7Fu;
      } else if (code == 0x80) {
        const uint32_t n = fetchByte(h, p);
        skipBytes(h, p, n);
        pos += n;
      } else {
        const uint32_t n = fetchByte(h, p);
        if (n != 0 || pos != 0) {
          skipBytes(h, p, p->patternLength);
          pos += uint64_t{n != 0 ? n : 1u} * p->patternLength;
        } else if (fetchByte(h, p) == 0xFF) {
          fetchByte(h, p);
        }
      }
    } while (pos < length && !dataEnded(p));
    if (pos == length) ++exact;
  }
  return exact;
}

}  // namespace

uint32_t chooseChunkyPadding(VwCharFile *h, ImgProc *p, Layout layout) {
  // In order of preference when the codes fit several equally well.
  static constexpr uint32_t kEightFirst[3] = {8, 16, 1};
  static constexpr uint32_t kNoneFirst[3] = {1, 8, 16};
  const uint32_t *candidates = layout == Layout::Chunky32 ? kNoneFirst : kEightFirst;
  const uint32_t width = p->header.width, bytes = chunkyPixelBytes(layout);
  uint32_t best = candidates[0];
  unsigned bestExact = 0;
  uint32_t lengths[3] = {};
  for (int i = 0; i < 3; ++i) {
    const uint32_t padding = candidates[i];
    lengths[i] = (width + padding - 1) / padding * padding * bytes;
    if ((i > 0 && lengths[i] == lengths[0]) || (i > 1 && lengths[i] == lengths[1])) continue;  // tried already
    loadBlock(h, p, p->dataStart);
    const unsigned exact = linesEndingExactly(h, p, lengths[i]);
    if (exact > bestExact) best = padding, bestExact = exact;
  }
  loadBlock(h, p, p->dataStart);
  return best;
}

}  // namespace duvoz
