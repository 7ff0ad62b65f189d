// SPDX-License-Identifier: MIT
// The filter's conventions on top of the host's file routines: 16-bit
// counts and modes, 0/-1 status, and opening further files through the host.
#include "fileio/char_file.h"

#include <cstring>

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// What follows the last separator; the whole name when there is none or the
// only one is the first character (so "/pic.img" stays whole).
const char *baseNameOf(const char *name) {
  size_t i = std::strlen(name);
  while (i > 0 && !isSeparator(name[i])) --i;
  return i == 0 ? name : name + i + 1;
}

}  // namespace

extern "C" {

int VwBlockRead(VwBlockFile *f, uint8_t *buffer, uint16_t count, int16_t *delivered) {
  uint32_t got = 0;
  const int status = (f == nullptr || f->read == nullptr) ? -1 : f->read(f, buffer, count, &got);
  // A host that claims more than was asked must not make a caller read past
  // its buffer: the claim is capped at the count asked.
  if (got > count) got = count;
  if (delivered != nullptr) *delivered = static_cast<int16_t>(got);
  return status == 0 ? 0 : -1;
}

int VwBlockSeek(VwBlockFile *f, int32_t offset, uint16_t mode) {
  if (f == nullptr || f->seek == nullptr) return -1;
  return f->seek(f, mode, offset) == 0 ? 0 : -1;
}

int32_t VwBlockTell(VwBlockFile *f) {
  uint32_t position = 0;
  if (f == nullptr || f->tell == nullptr || f->tell(f, &position) != 0) return -1;
  return static_cast<int32_t>(position);
}

int VwBlockClose(VwBlockFile *f) {
  if (f != nullptr && f->close != nullptr) f->close(f);
  return 0;
}

VwBlockFile *VwBlockOpen(VwBlockFile *f, const char *name, int16_t) {
  if (f == nullptr || f->open == nullptr || name == nullptr || name[0] == '\0')
    return VW_BLOCK_OPEN_FAILED;

  VwBlockFile *opened = nullptr;
  if (f->open(&opened, OPEN_KIND_NAME, name, 1) == 0) return opened;

  // Second attempt: the base name next to the file already open.
  const char *base = baseNameOf(name);
  VwBaseNameRequest request{};
  const size_t baseLength = std::strlen(base);
  if (baseLength >= sizeof request.baseName) return VW_BLOCK_OPEN_FAILED;  // never truncated
  request.parentFile = f;
  std::memcpy(request.baseName, base, baseLength + 1);

  opened = nullptr;
  if (f->open(&opened, OPEN_KIND_BASE_NAME, &request, 1) == 0) return opened;
  return VW_BLOCK_OPEN_FAILED;
}

VwCharFile *VwCharBlockOpen(VwCharFile *h, const char *name, int16_t value) {
  if (h == nullptr) return VW_CHAR_OPEN_FAILED;
  VwBlockFile *file = VwBlockOpen(h->blockFile, name, value);
  if (file == VW_BLOCK_OPEN_FAILED) return VW_CHAR_OPEN_FAILED;
  VwCharFile *opened = VwBlockToChar(file);
  if (opened == nullptr) {
    VwBlockClose(file);  // the caller never sees this file, so close it here
    return VW_CHAR_OPEN_FAILED;
  }
  return opened;
}

int VwCharBlockClose(VwCharFile *h) {
  VwBlockClose(VwCharToBlock(h));
  return 0;
}

}  // extern "C"
