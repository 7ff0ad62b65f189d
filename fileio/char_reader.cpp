// SPDX-License-Identifier: MIT
// Byte-at-a-time reading of a VwCharFile through its 2048-byte buffer.
// The handle's logical position is fillPos + fillCount - unreadCount; the
// block file's own position is independent and is corrected on refill.
#include "fileio/char_file.h"

namespace {

constexpr int kSeekFromStart = 0;
constexpr int kSeekFromEnd = 2;
constexpr int16_t kModeFromCurrent = 1;

bool hostSeek(VwBlockFile *f, int mode, uint32_t offset) {
  return f != nullptr && f->seek != nullptr &&
         f->seek(f, mode, static_cast<int32_t>(offset)) == 0;
}

bool hostTell(VwBlockFile *f, uint32_t *position) {
  return f != nullptr && f->tell != nullptr && f->tell(f, position) == 0;
}

}  // namespace

extern "C" {

uint32_t VwCharTell(VwCharFile *h) {
  const auto unread = static_cast<uint32_t>(static_cast<int32_t>(h->unreadCount));
  return h->fillPos + (h->fillCount - unread);
}

int VwCharSeek(VwCharFile *h, int32_t offset, int16_t mode) {
  uint32_t target = static_cast<uint32_t>(offset);
  if (mode == kModeFromCurrent) {
    target += VwCharTell(h);
  } else if (mode == kSeekFromEnd) {
    if (!hostSeek(h->blockFile, kSeekFromEnd, target)) return -1;
    if (!hostTell(h->blockFile, &target)) return -1;
  }

  // Inside the buffered bytes: re-use them, no call to the host.
  if (h->fillPos <= target && target < h->fillPos + h->fillCount) {
    const uint32_t k = target - h->fillPos;
    h->unreadCount = static_cast<int16_t>(h->fillCount - k);
    h->nextChar = h->charBuf + k;
    return 0;
  }

  h->fillCount = 0;
  h->unreadCount = 0;
  const bool ok = hostSeek(h->blockFile, kSeekFromStart, target);
  h->fillPos = target;  // also on failure: the next refill seeks again
  return ok ? 0 : -1;
}

int vxfilbuf(VwCharFile *h) {
  h->fillPos += h->fillCount;

  // A failed tell gives no position to trust, so it counts as elsewhere.
  uint32_t position = 0;
  if (!hostTell(h->blockFile, &position) || position != h->fillPos)
    hostSeek(h->blockFile, kSeekFromStart, h->fillPos);

  VwBlockFile *f = h->blockFile;
  uint32_t got = 0;
  const int status = (f == nullptr || f->read == nullptr)
                         ? -1 : f->read(f, h->charBuf, kCharBufSize, &got);
  // A failed read discards what it delivered; a claim beyond the buffer is capped.
  h->fillCount = status != 0 ? 0 : (got > kCharBufSize ? kCharBufSize : got);
  if (h->fillCount == 0) return -1;

  h->unreadCount = static_cast<int16_t>(h->fillCount - 1);
  h->nextChar = h->charBuf + 1;
  return h->charBuf[0];
}

}  // extern "C"
