// SPDX-License-Identifier: MIT
// Saving and restoring the reading position between lines.
#include "img/byte_source.h"
#include "img/decoders.h"

#include <cstring>

using namespace duvoz;

extern "C" {

int VwStreamTell(VwCharFile *, ImgProc *p) {
  // A stream-coded file records how far it has read, so that a host can
  // tell which lines its data held; a seek finds its state from the line
  // count whatever the position (img/decode_stream.cpp).
  if (readsOneStream(p)) {
    tellStream(p);
    return 0;
  }
  // Inside a vertical repeat the record points at the repeated line's codes,
  // so that a later resume can rebuild the line that still owes copies.
  p->save.seekPos = p->save.repeatCount >= 2 ? p->lineCodesPos : readingPosition(p);
  return 0;
}

int VwStreamSeek(VwCharFile *h, ImgProc *p) {
  if (readsOneStream(p) && p->stage != ImgStage::Idle) return seekStream(h, p);
  const uint32_t target = p->save.seekPos;
  p->lineCodesPos = target;
  if (p->stage != ImgStage::Idle) p->stage = ImgStage::Sought;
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
  return loadBlock(h, p, target) < 1 ? -1 : 0;
}

void VwGetData(void *dest8, ImgProc *p) { std::memcpy(dest8, &p->save, sizeof(ImgSave)); }

void VwSetData(const void *src8, ImgProc *p) { std::memcpy(&p->save, src8, sizeof(ImgSave)); }

}  // extern "C"
