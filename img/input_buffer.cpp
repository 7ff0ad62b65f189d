// The 4096-byte image input buffer: whole blocks at multiples of 4096,
// 0xFF for ever once the data has ended.
#include "img/reader.h"

#include <algorithm>

namespace duvoz {

uint8_t ImgFilBuf(VwCharFile *h, ImgProc *p) {
  if (p->bufCount < static_cast<int16_t>(kInputBlock)) {
    // The last block was short or empty: the data has ended. Hold bytesLeft
    // at its floor so that it can never wrap back into the buffer.
    if (p->bytesLeft < kBytesLeftFloor) p->bytesLeft = kBytesLeftFloor;
    return 0xFF;
  }
  VwBlockFile *file = h != nullptr ? h->blockFile : nullptr;
  int16_t delivered = 0;
  if (file != nullptr) VwBlockSeek(file, static_cast<int32_t>(p->nextBlockPos), 0);
  p->nextBlockPos += kInputBlock;
  if (file != nullptr) VwBlockRead(file, p->buffer, static_cast<uint16_t>(kInputBlock), &delivered);
  p->bufCount = delivered;
  if (p->bufCount < 1) return 0xFF;
  p->bytesLeft = p->bufCount - 1;
  p->readPtr = p->buffer + 1;
  return p->buffer[0];
}

uint16_t GetInt(VwCharFile *h, ImgProc *p) {
  uint32_t high = GetByte(h, p);
  uint32_t low = GetByte(h, p);
  return static_cast<uint16_t>(high << 8 | low);
}

void skipBytes(VwCharFile *h, ImgProc *p, uint32_t n) {
  ByteSource src(h, p);
  src.skip(n);
  src.store();
}

void ByteSource::readComplementedSlow(uint8_t *dst, uint32_t n, uint32_t keep) {
  keep = std::min(keep, n);
  while (n > 0) {
    uint32_t run = std::min(available(), n);
    if (run == 0) {  // at a block boundary or past the end
      uint8_t b = get();
      if (keep > 0) {
        *dst++ = static_cast<uint8_t>(~b);
        --keep;
      }
      --n;
      continue;
    }
    uint32_t kept = std::min(run, keep);
    copyComplemented(dst, rp_, kept);
    dst += kept;
    keep -= kept;
    advance(run);
    n -= run;
  }
}

void ByteSource::skip(uint32_t n) {
  while (n > 0) {
    uint32_t run = std::min(available(), n);
    if (run == 0) {
      if (p_->bufCount < static_cast<int16_t>(kInputBlock) && left_ <= 0) {
        // The data has ended: every further fetch would only lower the count
        // towards its floor, so lower it at once rather than once per byte.
        left_ = static_cast<int32_t>(std::max<int64_t>(int64_t{left_} - n, kBytesLeftFloor));
        return;
      }
      get();
      --n;
      continue;
    }
    advance(run);
    n -= run;
  }
}

}  // namespace duvoz
