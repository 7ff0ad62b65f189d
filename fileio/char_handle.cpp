// SPDX-License-Identifier: MIT
// The VwCharFile handle around a host block file.
#include "fileio/char_file.h"
#include "frame/alloc.h"

extern "C" {

VwCharFile *VwBlockToChar(VwBlockFile *f) {
  // Zero-filled: empty buffer at logical position 0. The block file is not
  // touched; the first refill moves it to 0 if it stands elsewhere.
  auto *h = static_cast<VwCharFile *>(duvoz::heapAlloc(sizeof(VwCharFile)));
  if (h == nullptr) return nullptr;
  h->nextChar = h->charBuf;
  h->blockFile = f;
  return h;
}

VwBlockFile *VwCharToBlock(VwCharFile *h) {
  if (h == nullptr) return nullptr;
  VwBlockFile *f = h->blockFile;
  duvoz::heapFree(h);  // the block file stays open and where it was
  return f;
}

}  // extern "C"
