// SPDX-License-Identifier: MIT
// VwStreamRead: decodes lines and hands them to the host, with a break
// after each, until the image ends or the host asks to stop.
#include "frame/output.h"
#include "img/decoders.h"

using namespace duvoz;

namespace duvoz {

bool deliverLine(ImgProc *p) {
  for (;;) {
    p->save.curLine = static_cast<uint16_t>(p->save.curLine + 1);
    callScanLine(p);
    if (p->save.curLine >= p->header.height) {
      callBreak(p, SOBRK_END);
      return false;
    }
    if (callBreak(p, SOBRK_LINE) != 0) {
      p->stage = ImgStage::Held;  // lineBuf holds the line just sent
      return false;
    }
    if (p->stage == ImgStage::Idle) return false;  // the host closed the stream meanwhile
    if (p->save.repeatCount != 0) --p->save.repeatCount;
    if (p->save.repeatCount == 0) return true;
  }
}

bool deliverRestOfHeldRepeat(ImgProc *p) {
  p->stage = ImgStage::Open;
  --p->save.repeatCount;
  return deliverLine(p);
}

}  // namespace duvoz

namespace {

void decodeLine(VwCharFile *h, ImgProc *p, RepeatCodes repeats) {
  if (readsOneStream(p)) {
    decodeStreamLineInto(h, p);  // its own byte source: the stream state goes with it
    return;
  }
  ByteSource src(h, p);
  p->lineCodesPos = readingPosition(p);
  switch (layoutOf(p)) {
    case Layout::Bytes: decodeByteLine(src, p, repeats); break;
    case Layout::Planar4: decodePlanarLine(src, p, repeats); break;
    case Layout::PlanarRgb: decodePlanarRgbLine(src, p, repeats); break;
    case Layout::Chunky16:
    case Layout::Chunky24:
    case Layout::Chunky32: decodeChunkyLine(src, p, repeats); break;
    case Layout::Planes555:
    case Layout::ChunkyBgr: break;  // not reached: these are read as one stream
  }
  src.store();
}

// A call that begins inside a vertical repeat, after a stop at the break
// after one of its copies. Returns true when decoding goes on.
bool finishPendingRepeat(VwCharFile *h, ImgProc *p) {
  if (p->stage == ImgStage::Held) return deliverRestOfHeldRepeat(p);
  // After a seek to a saved record: the reading position is the start of
  // the repeated line's codes. Decode it once more; the record says how many
  // copies are still owed, whatever count its own scan-line run carries.
  const auto owed = static_cast<uint16_t>(p->save.repeatCount - 1);
  p->stage = ImgStage::Open;
  decodeLine(h, p, RepeatCodes::Ignore);
  p->save.repeatCount = owed;
  return deliverLine(p);
}

}  // namespace

extern "C" int VwStreamRead(VwCharFile *h, ImgProc *p) {
  if (p->stage == ImgStage::Idle) return 0;  // never opened, refused, or closed
  if (readsOneStream(p)) {
    if (!resumeStream(h, p)) return 0;
  } else if (p->save.repeatCount >= 2 && p->save.curLine < p->header.height) {
    if (!finishPendingRepeat(h, p)) return 0;
  }
  p->stage = ImgStage::Open;
  while (p->save.curLine < p->header.height && p->stage != ImgStage::Idle) {
    decodeLine(h, p, RepeatCodes::Apply);
    if (!deliverLine(p)) return 0;
  }
  return 0;
}
