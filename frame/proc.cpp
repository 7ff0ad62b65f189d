// SPDX-License-Identifier: MIT
// The per-file record: allocation, release, the handle around the host's
// file, the output-routine slots and the user values.
#include "frame/alloc.h"
#include "frame/img_proc.h"
#include "frame/output.h"

#include <cstdlib>

namespace duvoz {

int (*allocFailHook)(size_t size) = nullptr;

void *heapAlloc(size_t size) {
  if (allocFailHook != nullptr && allocFailHook(size) != 0) return nullptr;
  return std::calloc(1, size == 0 ? 1 : size);
}

void heapFree(void *block) { std::free(block); }

}  // namespace duvoz

void *allocZeroed(uint32_t size, ImgProc *) { return duvoz::heapAlloc(size); }

extern "C" {

ImgProc *VwAllocProc(void) {
  // Zero-filled, so that a close, read or section call on a record that was
  // never opened finds null pointers and zero counts rather than garbage.
  return static_cast<ImgProc *>(duvoz::heapAlloc(sizeof(ImgProc)));
}

void VwFreeProc(ImgProc *proc) { duvoz::heapFree(proc); }

void VwLocalUp(VwBlockFile *file, VwCharFile **handleOut, ImgProc *proc) {
  VwCharFile *handle = VwBlockToChar(file);
  if (handleOut != nullptr) *handleOut = handle;  // null when allocation failed
  if (proc == nullptr) return;
  for (VwRtn &r : proc->soRtn) r = &noOutput;
}

void VwLocalDown(VwCharFile *h, VwBlockFile **fileOut, ImgProc *) {
  // After a failed VwLocalUp the host hands back a null handle: nothing to release.
  VwBlockFile *file = h == nullptr ? nullptr : VwCharToBlock(h);
  if (fileOut != nullptr) *fileOut = file;
}

void VwSetSoRtn(int16_t id, VwRtn routine, ImgProc *proc) {
  if (proc == nullptr || id < 1 || id > kOutputSlots) return;
  proc->soRtn[id - 1] = routine == nullptr ? &noOutput : routine;
}

void VwSetUser(VwUser user1, VwUser user2, ImgProc *proc) {
  if (proc == nullptr) return;
  proc->user1 = user1;
  proc->user2 = user2;
}

}  // extern "C"
