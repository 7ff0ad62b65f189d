// SPDX-License-Identifier: MIT
#include "duvoz/host/block_file.h"

#include "duvoz/host/error.h"
#include "host_block_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

namespace duvoz::host {
namespace {

// What the readers of one opened file share: its descriptor, which closes
// with the last of them, and where it was found.
struct OpenedFile {
  int fd = -1;
  uint64_t size = 0;
  std::string name;
  // The file's directory, for base-name opens. A name and not a descriptor,
  // so that an open file holds one descriptor only.
  std::string dir;
  ~OpenedFile() {
    if (fd >= 0) ::close(fd);
  }
};

// A reader with a position of its own: reads go by pread, so several
// readers of one descriptor never move each other.
struct PosixBlockFile {
  HostBlockFile host;  // first, so the module's VwBlockFile* is ours too
  std::shared_ptr<const OpenedFile> file;
  uint64_t position = 0;
};

PosixBlockFile *self(VwBlockFile *file) { return reinterpret_cast<PosixBlockFile *>(file); }
const PosixBlockFile *self(const VwBlockFile *file) {
  return reinterpret_cast<const PosixBlockFile *>(file);
}

int closeRoutine(VwBlockFile *file);
int readRoutine(VwBlockFile *file, uint8_t *buffer, uint32_t count, uint32_t *delivered);
int seekRoutine(VwBlockFile *file, int mode, int32_t offset);
int tellRoutine(VwBlockFile *file, uint32_t *position);
int openRoutine(VwBlockFile **newFile, int kind, const void *what, int one);

PosixBlockFile *newReader(std::shared_ptr<const OpenedFile> opened) {
  auto *file = new PosixBlockFile;
  file->host.routines = VwBlockFile{};
  file->host.routines.close = closeRoutine;
  file->host.routines.read = readRoutine;
  file->host.routines.seek = seekRoutine;
  file->host.routines.tell = tellRoutine;
  file->host.routines.open = openRoutine;
  file->host.size = opened->size;
  file->host.name = &opened->name;  // the reader holds the opened file
  file->file = std::move(opened);
  return file;
}

// The directory that base-name opens of `name` search, as a name that stays
// valid when the working directory changes.
std::string directoryOf(const std::string &name) {
  auto slash = name.find_last_of('/');
  if (slash == 0) return "/";
  if (slash != std::string::npos) {
    std::string dir = name.substr(0, slash);
    if (dir.front() == '/') return dir;
    std::error_code ec;
    auto absolute = std::filesystem::absolute(dir, ec);
    return ec ? dir : absolute.string();
  }
  std::error_code ec;
  auto here = std::filesystem::current_path(ec);
  return ec ? "." : here.string();
}

// Opens `name` relative to `atFd` (AT_FDCWD for a plain name); base-name
// opens pass the parent's directory as `dir`. Returns the new file, or null
// with errno-like reason in `why`.
PosixBlockFile *openAt(int atFd, const char *name, int extraFlags, const std::string *dir, std::string &why) {
  // O_NONBLOCK keeps a FIFO from hanging the open; only regular files pass.
  int fd = ::openat(atFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | extraFlags);
  if (fd < 0) {
    why = errno == ELOOP && (extraFlags & O_NOFOLLOW) ? "is a symbolic link" : std::strerror(errno);
    return nullptr;
  }
  auto opened = std::make_shared<OpenedFile>();
  opened->fd = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
    return nullptr;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  opened->size = static_cast<uint64_t>(st.st_size);
  opened->name = name;
  opened->dir = dir != nullptr ? *dir : directoryOf(opened->name);
  return newReader(std::move(opened));
}

int closeRoutine(VwBlockFile *file) {
  if (file == nullptr) return -1;
  delete self(file);
  return 0;
}

// The count a read at the current position may deliver: nothing at or past
// the position limit, where the interface's positions end.
uint32_t countWithinLimit(PosixBlockFile *f, uint32_t count) {
  if (f->file->size <= kPositionLimit) return count;
  const uint64_t room = f->position < kPositionLimit ? kPositionLimit - f->position : 0;
  if (room >= count) return count;
  f->host.cutAtLimit = true;
  return static_cast<uint32_t>(room);
}

int readRoutine(VwBlockFile *file, uint8_t *buffer, uint32_t count, uint32_t *delivered) {
  PosixBlockFile *f = self(file);
  count = countWithinLimit(f, count);
  uint32_t done = 0;
  int result = 0;
  while (done < count) {
    if (f->position > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) - count) break;
    ssize_t n = ::pread(f->file->fd, buffer + done, count - done, static_cast<off_t>(f->position));
    if (n < 0) {
      if (errno == EINTR) continue;
      result = -1;
      break;
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
    f->position += static_cast<uint64_t>(n);
  }
  if (delivered != nullptr) *delivered = done;
  return result;
}

int seekRoutine(VwBlockFile *file, int mode, int32_t offset) {
  PosixBlockFile *f = self(file);
  int64_t base;
  switch (mode) {
    case 0: base = 0; break;
    case 1: base = static_cast<int64_t>(f->position); break;
    case 2: {
      struct stat st {};
      if (::fstat(f->file->fd, &st) != 0) return -1;
      base = static_cast<int64_t>(st.st_size);
      break;
    }
    default: return -1;
  }
  // From the start an offset is a position, unsigned: 2 GiB and more.
  int64_t target = base + (mode == 0 ? int64_t{static_cast<uint32_t>(offset)} : int64_t{offset});
  if (target < 0) return -1;
  f->position = static_cast<uint64_t>(target);
  return 0;
}

int tellRoutine(VwBlockFile *file, uint32_t *position) {
  uint64_t at = self(file)->position;
  if (at > std::numeric_limits<uint32_t>::max()) return -1;
  if (position != nullptr) *position = static_cast<uint32_t>(at);
  return 0;
}

int openRoutine(VwBlockFile **newFile, int kind, const void *what, int /*one*/) {
  if (newFile == nullptr || what == nullptr) return -1;
  std::string why;
  PosixBlockFile *opened = nullptr;
  if (kind == OPEN_KIND_NAME) {
    opened = openAt(AT_FDCWD, static_cast<const char *>(what), 0, nullptr, why);
  } else if (kind == OPEN_KIND_BASE_NAME) {
    const auto *request = static_cast<const VwBaseNameRequest *>(what);
    const char *base = request->baseName;
    size_t length = strnlen(base, sizeof request->baseName);
    if (length == sizeof request->baseName) return -1;  // not terminated
    if (request->parentFile == nullptr || !isSafeBaseName({base, length})) return -1;
    const std::string &dir = self(request->parentFile)->file->dir;
    int dirFd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return -1;
    // A symbolic link could point anywhere: only a plain entry of the directory.
    opened = openAt(dirFd, base, O_NOFOLLOW, &dir, why);
    ::close(dirFd);
  } else {
    return -1;
  }
  if (opened == nullptr) return -1;
  *newFile = &opened->host.routines;
  return 0;
}

}  // namespace

BlockFilePtr openBlockFile(const std::string &path) {
  std::string why;
  PosixBlockFile *file = openAt(AT_FDCWD, path.c_str(), 0, nullptr, why);
  if (file == nullptr) throw HostError(why);
  return BlockFilePtr(&file->host.routines);
}

BlockFilePtr anotherReader(const VwBlockFile *file) {
  return BlockFilePtr(&newReader(self(file)->file)->host.routines);
}

uint64_t blockFileSize(const VwBlockFile *file) { return hostBlockFile(file)->size; }
const std::string &blockFileName(const VwBlockFile *file) { return *hostBlockFile(file)->name; }
bool blockFileCutAtPositionLimit(const VwBlockFile *file) { return hostBlockFile(file)->cutAtLimit; }

bool isSafeBaseName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace duvoz::host
