// SPDX-License-Identifier: MIT
#include "duvoz/host/memory_block_file.h"

#include "host_block_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace duvoz::host {
namespace {

// Serves the block file routines from a byte vector in memory instead of a file on disk.
// openMemoryBlockFile fills in the routine pointers and hands out the address of the record's
// first part; each routine casts it back to reach the bytes. Read and seek share one position,
// tell reports it, and close deletes the whole record.
struct MemoryBlockFile {
  HostBlockFile host;  // first, so the module's VwBlockFile* is ours too
  const std::vector<uint8_t> *bytes = nullptr;
  uint64_t position = 0;
  std::string name;
};

MemoryBlockFile *self(VwBlockFile *file) { return reinterpret_cast<MemoryBlockFile *>(file); }

int closeRoutine(VwBlockFile *file) {
  if (file == nullptr) return -1;
  delete self(file);
  return 0;
}

int readRoutine(VwBlockFile *file, uint8_t *buffer, uint32_t count, uint32_t *delivered) {
  MemoryBlockFile *f = self(file);
  uint64_t size = f->bytes->size();
  if (size > kPositionLimit) {
    // Data past the limit reads as if the file ended there; the flag tells that a read asked for
    // more.
    if (f->position + count > kPositionLimit) f->host.cutAtLimit = true;
    size = kPositionLimit;
  }
  // With 10 bytes and the position at 8, a read of 4 delivers 2. At or past the end it delivers 0
  // and still returns 0.
  uint64_t done = f->position < size ? std::min<uint64_t>(count, size - f->position) : 0;
  if (done > 0) std::memcpy(buffer, f->bytes->data() + f->position, static_cast<size_t>(done));
  f->position += done;
  if (delivered != nullptr) *delivered = static_cast<uint32_t>(done);
  return 0;
}

int seekRoutine(VwBlockFile *file, int mode, int32_t offset) {
  MemoryBlockFile *f = self(file);
  int64_t base;
  switch (mode) {
    case 0: base = 0; break;
    case 1: base = static_cast<int64_t>(f->position); break;
    case 2: base = static_cast<int64_t>(f->bytes->size()); break;
    default: return -1;
  }
  // From the start an offset is a position, unsigned: 2 GiB and more.
  int64_t target = base + (mode == 0 ? int64_t{static_cast<uint32_t>(offset)} : int64_t{offset});
  // A target before the start fails and leaves the position as it was; one past the end is
  // accepted.
  if (target < 0) return -1;
  f->position = static_cast<uint64_t>(target);
  return 0;
}

int tellRoutine(VwBlockFile *file, uint32_t *position) {
  const MemoryBlockFile *f = self(file);
  if (f->position > std::numeric_limits<uint32_t>::max()) return -1;
  if (position != nullptr) *position = static_cast<uint32_t>(f->position);
  return 0;
}

int openRoutine(VwBlockFile **, int, const void *, int) { return -1; }

}  // namespace

BlockFilePtr openMemoryBlockFile(const std::vector<uint8_t> &bytes, std::string name) {
  auto *file = new MemoryBlockFile;
  file->host.routines = VwBlockFile{};
  file->host.routines.close = closeRoutine;
  file->host.routines.read = readRoutine;
  file->host.routines.seek = seekRoutine;
  file->host.routines.tell = tellRoutine;
  file->host.routines.open = openRoutine;
  // The vector is borrowed, so it must outlive the file.
  file->bytes = &bytes;
  file->name = std::move(name);
  file->host.size = bytes.size();
  file->host.name = &file->name;
  return BlockFilePtr(&file->host.routines);
}


}  // namespace duvoz::host
