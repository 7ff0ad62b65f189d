// SPDX-License-Identifier: MIT
// One-stream reading (TIMG files, every version-3 file, the count-scaled
// B, G, R layout): the writer coded the whole picture as one stream of
// bytes, the plane lines of every line one after another. A code runs on
// across plane lines and lines; `80 00` is a bit string of 256 bytes;
// `00 00 n` (n not FF) keeps the next n + 1 bytes as they were in the line
// above; `00 00 FF n` sends the line in which it is read n times. Each
// line's codes fill one coded row, which the layout's conversion then turns
// into the delivered line.
//
// What a line boundary cuts off of a code is carried in the record
// (carryCode, carryLeft, carryPatternAt, the pattern in streamPattern), and
// the coded row keeps the line above. Neither fits the 8-byte position
// record, so a seek starts from a state the record itself holds at or before
// the saved line (its live state, or the checkpoint VwStreamTell took), or
// else from the data start, and the next read decodes the lines up to the
// saved one again without delivering them.
#include "img/byte_source.h"
#include "img/decode_row.h"
#include "img/decoders.h"
#include "img/layout.h"
#include "img/pixel_convert.h"
#include "img/plane_merge.h"
#include "img/word_ops.h"

#include <algorithm>
#include <cstring>

namespace duvoz {

namespace {

// The code form still running, in carryCode.
enum Carry : uint8_t { kNone, kFillClear, kFillSet, kBits, kPattern, kKeep };

// n bytes of the carried pattern, from where it stands in it on.
void writeCarriedPattern(ImgProc *p, uint8_t *d, uint32_t n) {
  const uint32_t length = p->patternLength;
  uint32_t at = p->carryPatternAt;
  const uint32_t first = std::min(n, length);
  for (uint32_t i = 0; i < first; ++i) {
    d[i] = p->streamPattern[at];
    if (++at == length) at = 0;
  }
  repeatPattern(d, length, n);  // the first copy, turned, repeats with the pattern's period
  p->carryPatternAt = static_cast<uint32_t>((uint64_t{p->carryPatternAt} + n) % length);
}

// Writes what the running code still owes, up to the row's end.
uint32_t writeCarry(ByteSource &src, ImgProc *p, uint8_t *row, uint32_t pos, uint32_t end) {
  const uint32_t n = std::min(p->carryLeft, end - pos);
  uint8_t *d = row + pos;
  switch (p->carryCode) {
    case kFillClear: fillBytes(d, 0x00, n); break;  // complemented 0xFF bytes
    case kFillSet: fillBytes(d, 0xFF, n); break;
    case kBits: src.readComplemented(d, n, n); break;
    case kPattern: writeCarriedPattern(p, d, n); break;
    default: break;  // kKeep: the bytes of the line above stay
  }
  p->carryLeft -= n;
  if (p->carryLeft == 0) p->carryCode = kNone;
  return pos + n;
}

void start(ImgProc *p, Carry code, uint32_t bytes) {
  p->carryCode = bytes != 0 ? code : kNone;
  p->carryLeft = bytes;
  p->carryPatternAt = 0;
}

// Input bytes the buffer must hold for any one code to be taken straight
// from it: the longest code, and the 8 bytes a pattern's word may read past
// a short pattern.
uint32_t streamBudget(const ImgProc *p) {
  return std::max(2u + 256u * p->countScale, 2u + p->patternLength) + 8u;
}

// The codes that end inside the row, taken straight from the input buffer
// while it holds `budget` bytes; stops at the row's end or before a code
// that crosses it (the caller carries that one). Every code writes exactly
// its own bytes, the last block overlapping the one before: a later keep
// leaves the bytes of the line above that follow, and a four-plane file's
// missing planes lie past the row's end.
uint32_t decodeBufferedStreamCodes(ByteSource &src, ImgProc *p, uint8_t *row, uint32_t pos, uint32_t end,
                                   uint32_t budget) {
  const uint32_t scale = p->countScale, length = p->patternLength;
  const uint8_t *const begin = src.data();
  const uint8_t *in = begin;
  const uint8_t *const last = begin + (src.available() - budget);
  while (in <= last && pos < end) {
    const uint32_t code = in[0], room = end - pos;
    uint8_t *const d = row + pos;
    if (code & 0x7F) {
      const uint32_t n = (code & 0x7Fu) * scale;
      if (n > room) break;
      if (n >= kBlock) {
        const Block fill = loadBlock(kSolidBlocks[code >> 7]);
        for (uint32_t i = 0; i + kBlock < n; i += kBlock) storeBlock(d + i, fill);
        storeBlock(d + n - kBlock, fill);
      } else {
        fillBytes(d, kSolidBlocks[code >> 7][0], n);
      }
      pos += n;
      in += 1;
    } else if (code == 0x80) {
      const uint32_t n = (in[1] == 0 ? 256u : in[1]) * scale;
      if (n > room) break;
      const uint8_t *const bits = in + 2;
      if (n >= kBlock) {
        for (uint32_t i = 0; i + kBlock < n; i += kBlock) storeBlock(d + i, complemented(loadBlock(bits + i)));
        storeBlock(d + n - kBlock, complemented(loadBlock(bits + n - kBlock)));
      } else {
        copyComplemented(d, bits, n);
      }
      pos += n;
      in += 2 + n;
    } else if (in[1] != 0) {
      const uint32_t total = in[1] * scale * length;
      if (total > room) break;
      if (total != 0) {
        copyComplemented(d, in + 2, std::min(length, total));
        repeatPattern(d, length, total);
      }
      pos += total;
      in += 2 + length;
    } else if (in[2] == 0xFF) {
      p->save.repeatCount = in[3];
      in += 4;
    } else {
      const uint32_t kept = in[2] + 1u;
      if (kept > room) break;
      pos += kept;
      in += 3;
    }
  }
  src.advance(static_cast<uint32_t>(in - begin));
  return pos;
}

// Decodes one line's stream bytes into the coded row, and sets repeatCount
// when the line carries a scan-line run. A code that ends inside the row is
// written at once; only the one that crosses the row's end is carried.
void decodeStreamRow(ByteSource &src, ImgProc *p) {
  uint8_t *row = planeRow(p, 0);
  const uint32_t end = p->codedBytes, scale = p->countScale, budget = streamBudget(p);
  uint32_t pos = p->carryCode != kNone ? writeCarry(src, p, row, 0, end) : 0;
  while (pos < end) {
    if (src.available() >= budget) {
      pos = decodeBufferedStreamCodes(src, p, row, pos, end, budget);
      if (pos >= end) break;
    }
    const uint8_t code = src.get();
    const uint32_t room = end - pos;
    if (code & 0x7F) {
      const uint32_t n = (code & 0x7Fu) * scale;
      const uint8_t fill = (code & 0x80) ? 0x00 : 0xFF;  // complemented
      if (n <= room) {
        fillBytes(row + pos, fill, n);
        pos += n;
        continue;
      }
      start(p, fill != 0 ? kFillSet : kFillClear, n);
    } else if (code == 0x80) {
      const uint32_t stored = src.get();
      const uint32_t n = (stored == 0 ? 256u : stored) * scale;
      if (n <= room) {
        src.readComplemented(row + pos, n, n);
        pos += n;
        continue;
      }
      start(p, kBits, n);
    } else {
      const uint32_t copies = src.get();
      if (copies != 0) {
        const uint32_t length = p->patternLength;
        src.readComplemented(p->streamPattern, length, length);
        const uint32_t total = copies * scale * length;  // below 2^26
        if (total <= room) {
          std::memcpy(row + pos, p->streamPattern, std::min(length, total));
          repeatPattern(row + pos, length, total);
          pos += total;
          continue;
        }
        start(p, kPattern, total);
      } else {
        const uint8_t kind = src.get();
        if (kind == 0xFF) {
          p->save.repeatCount = src.get();
          continue;
        }
        const uint32_t kept = kind + 1u;
        if (kept <= room) {
          pos += kept;
          continue;
        }
        start(p, kKeep, kept);
      }
    }
    pos = writeCarry(src, p, row, pos, end);
  }
}

// The coded row, turned into the delivered line by the layout's conversion.
void buildLine(ImgProc *p) {
  uint8_t *row = planeRow(p, 0);
  const uint32_t planeBytes = p->planeBytes;
  // The plane lines lie one after another (four of them for 2-4 planes).
  auto planeRows = [row, planeBytes](const uint8_t **rows, uint32_t planes) {
    for (uint32_t plane = 0; plane < planes; ++plane) rows[plane] = row + size_t{plane} * planeBytes;
  };
  const uint8_t *rows[15];
  switch (layoutOf(p)) {
    case Layout::Bytes: std::memcpy(p->lineBuf, row, p->lineBytes); break;
    case Layout::Planar4:  // missing planes: rows of 0 bits
      planeRows(rows, 4);
      mergePlanes(p->lineBuf, rows, planeBytes);
      break;
    case Layout::PlanarRgb:
      planeRows(rows, std::min<uint32_t>(p->planePasses, 8));
      planesToRgb(p->lineBuf, rows, p->planePasses, planeBytes, p->rgbOfValue);
      break;
    case Layout::Planes555:
      planeRows(rows, 15);
      planes555ToRgb(p->lineBuf, rows, planeBytes);
      break;
    case Layout::Chunky16:
    case Layout::ChunkyBgr:
    case Layout::Chunky24:
    case Layout::Chunky32: chunkyRowToLine(p, row); break;
  }
}

// Decodes the next line of the stream into the coded row and counts its
// copies in streamLines.
void decodeStreamLine(VwCharFile *h, ImgProc *p) {
  p->save.repeatCount = 0;
  ByteSource src(h, p);
  decodeStreamRow(src, p);
  src.store();
  p->rowFirstLine = p->streamLines;
  p->streamLines += std::max<uint32_t>(p->save.repeatCount, 1);
}

// Past the data's end every byte is 0xFF, a solid run of cleared bytes: a
// line begun there with nothing but cleared bytes or such bytes still owed
// comes out all cleared, and so does every line after it.
bool endsInClearedLines(const ImgProc *p) {
  return dataEnded(p, p->bytesLeft) && (p->carryCode == kNone || p->carryCode == kFillClear || p->carryCode == kBits);
}

// The next line over a row already all cleared, once the data has ended:
// only the fetches are counted and the run still owed at the line's end
// kept, as decodeStreamRow would leave them.
void skipClearedLine(ImgProc *p) {
  const uint32_t end = p->codedBytes, step = 127u * p->countScale;
  uint64_t fetches = 0;
  uint32_t pos = 0;
  if (p->carryCode != kNone) {
    pos = std::min(p->carryLeft, end);
    if (p->carryCode == kBits) fetches += pos;
    p->carryLeft -= pos;
    if (p->carryLeft == 0) p->carryCode = kNone;
  }
  if (pos < end) {
    const uint32_t rest = end - pos, codes = (rest + step - 1) / step;
    fetches += codes;
    start(p, kFillClear, codes * step - rest);
  }
  p->bytesLeft = static_cast<int32_t>(std::max<int64_t>(int64_t{p->bytesLeft} - int64_t(fetches), kBytesLeftFloor));
  p->save.repeatCount = 0;
  p->rowFirstLine = p->streamLines;
  ++p->streamLines;
}

// Decodes without delivering until the state has passed `target` lines.
void decodeSilentlyTo(VwCharFile *h, ImgProc *p, uint32_t target) {
  bool rowCleared = false;
  while (p->streamLines < target) {
    if (rowCleared && endsInClearedLines(p)) {
      skipClearedLine(p);
      continue;
    }
    rowCleared = endsInClearedLines(p);
    decodeStreamLine(h, p);
  }
}

// The live state or the checkpoint, as a start for a seek to `target`
// lines: it must stand at or before them, and it must have read only bytes
// that were there (a host may hand the module more of a growing file).
struct StartState {
  uint32_t rowFirstLine;
  bool usable;
};

StartState liveStart(const ImgProc *p, uint32_t target) {
  return {p->rowFirstLine, p->bytesLeft >= 0 && p->rowFirstLine <= target};
}

StartState checkpointStart(const ImgProc *p, uint32_t target) {
  const ImgStreamState &c = p->checkpoint;
  return {c.rowFirstLine, c.valid && c.rowFirstLine <= target};
}

void restoreCheckpoint(ImgProc *p) {
  const ImgStreamState &c = p->checkpoint;
  std::memcpy(planeRow(p, 0), p->checkpointRow, p->codedBytes);
  std::memcpy(p->streamPattern, p->checkpointRow + p->codedBytes, p->patternLength);
  p->carryCode = c.carryCode;
  p->carryLeft = c.carryLeft;
  p->carryPatternAt = c.carryPatternAt;
  p->streamLines = c.lines;
  p->rowFirstLine = c.rowFirstLine;
}

void rewindStream(ImgProc *p) {
  p->carryCode = kNone;
  p->carryLeft = 0;
  p->carryPatternAt = 0;
  p->streamLines = 0;
  p->rowFirstLine = 0;
  std::memset(planeRow(p, 0), 0, p->codedBytes);  // as the open leaves it
}

}  // namespace

void openStream(ImgProc *p) {
  rewindStream(p);
  p->checkpoint = ImgStreamState{};
  // A four-plane file's missing planes: rows of 0 bits, complemented.
  uint8_t *row = planeRow(p, 0);
  if (layoutOf(p) == Layout::Planar4)
    std::memset(row + p->codedBytes, 0xFF, size_t{4} * p->planeBytes - p->codedBytes);
}

// Lines between checkpoints: a host may tell after every line (the tool
// does, to see where the data ends), and a copy of the coded row each time
// would cost more than decoding the few lines a seek to a save between
// checkpoints decodes again.
constexpr uint32_t kCheckpointLines = 16;

void tellStream(ImgProc *p) {
  // Straight after a seek nothing has been read since: the record stands.
  if (p->stage == ImgStage::Sought) return;
  p->save.seekPos = readingPosition(p);
  ImgStreamState &c = p->checkpoint;
  if (p->stage == ImgStage::Idle || p->bytesLeft < 0) return;
  if (c.valid && p->streamLines >= c.lines && p->streamLines - c.lines < kCheckpointLines) return;
  std::memcpy(p->checkpointRow, planeRow(p, 0), p->codedBytes);
  std::memcpy(p->checkpointRow + p->codedBytes, p->streamPattern, p->patternLength);
  c = {p->streamLines, p->rowFirstLine, p->carryLeft, p->carryPatternAt, readingPosition(p), p->carryCode, true};
}

int seekStream(VwCharFile *h, ImgProc *p) {
  // The live state is already there: nothing to do, not even a block read.
  if (p->stage != ImgStage::Sought && p->save.curLine == p->streamLines && p->save.repeatCount <= 1 &&
      p->save.seekPos == readingPosition(p))
    return 0;
  const uint32_t target = std::min<uint32_t>(p->save.curLine, p->header.height);
  const StartState live = liveStart(p, target), saved = checkpointStart(p, target);
  p->stage = ImgStage::Sought;
  if (saved.usable && (!live.usable || saved.rowFirstLine > live.rowFirstLine)) {
    restoreCheckpoint(p);
    if (loadBlock(h, p, p->checkpoint.position) >= 1) return 0;
  } else if (live.usable && live.rowFirstLine != 0) {
    // Read the block again: it may have grown since it was read.
    if (loadBlock(h, p, readingPosition(p)) >= 1) return 0;
  }
  rewindStream(p);
  return loadBlock(h, p, p->dataStart) < 1 ? -1 : 0;
}

bool resumeStream(VwCharFile *h, ImgProc *p) {
  if (p->save.curLine >= p->header.height) return false;  // the picture is complete: nothing is read or sent
  if (p->stage == ImgStage::Sought) {
    // After a seek: decode up to the saved line without delivering; the
    // line that holds it still owes the copies past it.
    p->stage = ImgStage::Open;
    const uint32_t target = p->save.curLine;
    decodeSilentlyTo(h, p, target);
    const uint32_t owed = p->streamLines - target;
    p->save.repeatCount = static_cast<uint16_t>(owed);
    if (owed != 0) {
      buildLine(p);
      return deliverLine(p);
    }
  } else if (p->save.repeatCount >= 2 && p->stage == ImgStage::Held) {
    return deliverRestOfHeldRepeat(p);
  }
  return true;
}

void decodeStreamLineInto(VwCharFile *h, ImgProc *p) {
  decodeStreamLine(h, p);
  buildLine(p);
}

}  // namespace duvoz
