// The stream layout (TIMG, 15 planes): its writer coded the whole picture as
// one stream of bytes, the 15 plane lines of every line one after another.
// A code runs on across plane lines and lines; `80 00` is a bit string of
// 256 bytes; `00 00 n` (n not FF) keeps the next n + 1 bytes as they were in
// the line above; `00 00 FF n` sends the line in which it is read n times.
//
// What a line boundary cuts off of a code is carried in the record
// (carryCode, carryLeft, carryPatternAt, the pattern in streamPattern), and
// the coded row keeps the line above. Neither fits the 8-byte position
// record, so a seek rewinds to the data start and the next read decodes the
// lines before the saved one again without delivering them. The record's
// position tells how far the codes of the lines delivered reach.
#include "img/decode_row.h"
#include "img/layout.h"
#include "img/pixel_convert.h"

#include <algorithm>
#include <cstring>

namespace duvoz {

namespace {

// The code form still running, in carryCode.
enum Carry : uint8_t { kNone, kFillClear, kFillSet, kBits, kPattern, kKeep };

// Writes what the running code still owes, up to the row's end.
uint32_t writeCarry(ByteSource &src, ImgProc *p, uint8_t *row, uint32_t pos, uint32_t end) {
  const uint32_t n = std::min(p->carryLeft, end - pos);
  uint8_t *d = row + pos;
  switch (p->carryCode) {
    case kFillClear: fillBytes(d, 0x00, n); break;  // complemented 0xFF bytes
    case kFillSet: fillBytes(d, 0xFF, n); break;
    case kBits: src.readComplemented(d, n, n); break;
    case kPattern: {
      const uint32_t length = p->patternLength;
      uint32_t at = p->carryPatternAt;
      for (uint32_t i = 0; i < n; ++i) {
        d[i] = p->streamPattern[at];
        if (++at == length) at = 0;
      }
      p->carryPatternAt = at;
      break;
    }
    default: break;  // kKeep: the bytes of the line above stay
  }
  p->carryLeft -= n;
  if (p->carryLeft == 0) p->carryCode = kNone;
  return pos + n;
}

void start(ImgProc *p, Carry code, uint32_t bytes) {
  p->carryCode = code;
  p->carryLeft = bytes;
  p->carryPatternAt = 0;
  if (bytes == 0) p->carryCode = kNone;
}

// Decodes one line's stream bytes into the coded row, and sets repeatCount
// when the line carries a scan-line run.
void decodeStreamRow(ByteSource &src, ImgProc *p) {
  uint8_t *row = planeRow(p, 0);
  const uint32_t end = p->planeBytes;
  uint32_t pos = p->carryCode != kNone ? writeCarry(src, p, row, 0, end) : 0;
  while (pos < end) {
    const uint8_t code = src.get();
    if (code & 0x7F) {
      start(p, (code & 0x80) ? kFillClear : kFillSet, code & 0x7Fu);
    } else if (code == 0x80) {
      const uint32_t n = src.get();
      start(p, kBits, n == 0 ? 256 : n);
    } else {
      const uint32_t n = src.get();
      if (n != 0) {
        const uint32_t length = p->patternLength;
        for (uint32_t i = 0; i < length; ++i) p->streamPattern[i] = static_cast<uint8_t>(~src.get());
        start(p, kPattern, n * length);
      } else {
        const uint8_t kind = src.get();
        if (kind == 0xFF) {
          p->save.repeatCount = src.get();
          continue;
        }
        start(p, kKeep, kind + 1u);
      }
    }
    if (p->carryCode != kNone) pos = writeCarry(src, p, row, pos, end);
  }
}

// Decodes the next line of the stream into lineBuf and counts its copies
// in streamLines.
void decodeStreamLine(VwCharFile *h, ImgProc *p) {
  p->save.repeatCount = 0;
  ByteSource src(h, p);
  decodeStreamRow(src, p);
  src.store();
  const uint32_t planeBytes = p->planeBytes / 15;
  const uint8_t *rows[15];
  for (uint32_t plane = 0; plane < 15; ++plane) rows[plane] = planeRow(p, 0) + size_t{plane} * planeBytes;
  planes555ToRgb(p->lineBuf, rows, planeBytes);
  p->streamLines = static_cast<uint16_t>(p->streamLines + std::max<uint16_t>(p->save.repeatCount, 1));
}

}  // namespace

bool streamStateAt(const ImgProc *p) {
  return p->stage != ImgStage::Sought && p->save.curLine == p->streamLines && p->save.repeatCount <= 1 &&
         p->save.seekPos == readingPosition(p);
}

void rewindStream(ImgProc *p) {
  p->carryCode = kNone;
  p->carryLeft = 0;
  p->carryPatternAt = 0;
  p->streamLines = 0;
  std::memset(planeRow(p, 0), 0, p->planeRowStride);  // as the open leaves it
}

void readStream(VwCharFile *h, ImgProc *p) {
  if (p->save.curLine >= p->header.height) return;  // the picture is complete: nothing is read or sent
  if (p->stage == ImgStage::Sought) {
    // After a seek: decode up to the saved line without delivering; the
    // line that holds it still owes the copies past it.
    p->stage = ImgStage::Open;
    const uint32_t target = std::min(p->save.curLine, p->header.height);
    while (p->streamLines < target) decodeStreamLine(h, p);
    const uint32_t owed = p->streamLines - target;
    p->save.repeatCount = static_cast<uint16_t>(owed);
    if (owed != 0 && !deliverLine(p)) return;
  } else if (p->save.repeatCount >= 2 && p->stage == ImgStage::Held) {
    // Straight after a stop inside a repeat: the copy just sent is now counted.
    p->stage = ImgStage::Open;
    --p->save.repeatCount;
    if (!deliverLine(p)) return;
  }
  while (p->save.curLine < p->header.height && p->stage != ImgStage::Idle) {
    p->stage = ImgStage::Open;
    decodeStreamLine(h, p);
    if (!deliverLine(p)) return;
  }
}

}  // namespace duvoz
