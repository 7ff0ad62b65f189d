// Saving and restoring the reading position between lines.
#include "img/reader.h"

#include <cstring>

using namespace duvoz;

extern "C" {

int VwStreamTell(VwCharFile *, ImgProc *p) {
  // Inside a vertical repeat the record points at the repeated line's codes,
  // so that a later resume can rebuild the line that still owes copies.
  p->save.seekPos = p->save.repeatCount >= 2 ? p->lineCodesPos : readingPosition(p);
  return 0;
}

int VwStreamSeek(VwCharFile *h, ImgProc *p) {
  const uint32_t target = p->save.seekPos;
  p->lineCodesPos = target;
  p->repeatLineHeld = false;
  VwBlockFile *file = h != nullptr ? h->blockFile : nullptr;

  const int64_t blockStart = int64_t{p->nextBlockPos} - kInputBlock;
  if (p->bufCount >= 1 && target >= blockStart && target < blockStart + p->bufCount) {
    const auto offset = static_cast<uint32_t>(target - blockStart);
    p->bytesLeft = p->bufCount - static_cast<int32_t>(offset);
    p->readPtr = p->buffer + offset;
    if (file != nullptr) VwBlockSeek(file, static_cast<int32_t>(p->nextBlockPos), 0);
    return 0;
  }

  // Read the block that holds the position, whatever the last read delivered.
  p->nextBlockPos = target & ~(kInputBlock - 1);
  if (file != nullptr) VwBlockSeek(file, static_cast<int32_t>(p->nextBlockPos), 0);
  p->nextBlockPos += kInputBlock;
  int16_t delivered = 0;
  if (file != nullptr) VwBlockRead(file, p->buffer, static_cast<uint16_t>(kInputBlock), &delivered);
  p->bufCount = delivered;
  if (p->bufCount < 1) {
    // Nothing there: no stale bytes from another block; every fetch is 0xFF.
    p->bytesLeft = 0;
    p->readPtr = p->buffer;
    return -1;
  }
  const uint32_t offset = target & (kInputBlock - 1);
  p->bytesLeft = p->bufCount - static_cast<int32_t>(offset);
  p->readPtr = p->buffer + offset;
  return 0;
}

void VwGetData(void *dest8, ImgProc *p) { std::memcpy(dest8, &p->save, sizeof(ImgSave)); }

void VwSetData(const void *src8, ImgProc *p) { std::memcpy(&p->save, src8, sizeof(ImgSave)); }

}  // extern "C"
