// SPDX-License-Identifier: MIT
// The 4096-byte image input buffer: whole blocks at multiples of 4096,
// 0xFF for ever once the data has ended.
#include "img/byte_source.h"

#include <algorithm>
#include <cstring>

namespace duvoz {

namespace {

// The count after n fetches past the data's end, taken at once rather than
// one call each (a header length of 65535 skips 131054 bytes, a pattern is
// up to 65535).
int32_t countAfterFetches(int32_t left, uint32_t n) {
  return static_cast<int32_t>(std::max<int64_t>(int64_t{left} - n, kBytesLeftFloor));
}

}  // namespace

uint8_t refillBuffer(VwCharFile *h, ImgProc *p) {
  if (p->bufCount < static_cast<int16_t>(kInputBlock)) {
    // The last block was short or empty: the data has ended. Hold bytesLeft
    // at its floor so that it can never wrap back into the buffer.
    if (p->bytesLeft < kBytesLeftFloor) p->bytesLeft = kBytesLeftFloor;
    return 0xFF;
  }
  if (loadBlock(h, p, p->nextBlockPos) < 1) {
    p->bytesLeft = -1;  // this fetch counts past the end
    return 0xFF;
  }
  --p->bytesLeft;
  return *p->readPtr++;
}

int16_t loadBlock(VwCharFile *h, ImgProc *p, uint32_t position) {
  VwBlockFile *file = h != nullptr ? h->blockFile : nullptr;
  p->nextBlockPos = position & ~(kInputBlock - 1);
  if (file != nullptr) VwBlockSeek(file, static_cast<int32_t>(p->nextBlockPos), 0);
  p->nextBlockPos += kInputBlock;
  int16_t delivered = 0;
  if (file != nullptr) VwBlockRead(file, p->buffer, static_cast<uint16_t>(kInputBlock), &delivered);
  // The last block a 32-bit position reaches: a full one would move the next
  // block to offset 0 and read the file again from its start. Its last byte
  // is where positions end, so the data ends just before it.
  if (p->nextBlockPos == 0 && delivered > static_cast<int16_t>(kInputBlock - 1))
    delivered = static_cast<int16_t>(kInputBlock - 1);
  p->bufCount = delivered;
  if (p->bufCount < 1) {
    // Nothing there: no stale bytes from another block; every fetch is 0xFF.
    p->bytesLeft = 0;
    p->readPtr = p->buffer;
    return p->bufCount;
  }
  const uint32_t offset = position & (kInputBlock - 1);
  p->bytesLeft = p->bufCount - static_cast<int32_t>(offset);
  p->readPtr = p->buffer + offset;
  return p->bufCount;
}

uint16_t fetchWord(VwCharFile *h, ImgProc *p) {
  uint32_t high = fetchByte(h, p);
  uint32_t low = fetchByte(h, p);
  return static_cast<uint16_t>(high << 8 | low);
}

void skipBytes(VwCharFile *h, ImgProc *p, uint32_t n) {
  ByteSource src(h, p);
  src.skip(n);
  src.store();
}

Refilled refillInput(VwCharFile *h, ImgProc *p, const uint8_t *readPtr, int32_t bytesLeft) {
  p->readPtr = readPtr;
  p->bytesLeft = bytesLeft;
  const uint8_t byte = refillBuffer(h, p);
  return {p->readPtr, p->bytesLeft, byte};
}

ByteSource ByteSource::readComplementedSlowly(ByteSource s, uint8_t *dst, uint32_t n, uint32_t keep) {
  keep = std::min(keep, n);
  while (n > 0) {
    uint32_t run = std::min(s.available(), n);
    if (run == 0 && dataEnded(s.p_, s.left_)) {
      // Every further byte is 0xFF, complemented 0x00.
      std::memset(dst, 0x00, keep);
      s.left_ = countAfterFetches(s.left_, n);
      return s;
    }
    if (run == 0) {  // at a block boundary
      uint8_t b = s.get();
      if (keep > 0) {
        *dst++ = static_cast<uint8_t>(~b);
        --keep;
      }
      --n;
      continue;
    }
    uint32_t kept = std::min(run, keep);
    copyComplemented(dst, s.rp_, kept);
    dst += kept;
    keep -= kept;
    s.advance(run);
    n -= run;
  }
  return s;
}

ByteSource ByteSource::skipSlowly(ByteSource s, uint32_t n) {
  while (n > 0) {
    uint32_t run = std::min(s.available(), n);
    if (run == 0) {
      if (dataEnded(s.p_, s.left_)) {
        s.left_ = countAfterFetches(s.left_, n);
        return s;
      }
      s.get();
      --n;
      continue;
    }
    s.advance(run);
    n -= run;
  }
  return s;
}

}  // namespace duvoz
