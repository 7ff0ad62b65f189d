#include "duvoz/host/block_file.h"

#include "duvoz/host/error.h"
#include "memory_block_file_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace duvoz::host {
namespace {

struct PosixBlockFile {
  VwBlockFile routines;  // first, so the module's VwBlockFile* is ours too
  int fd = -1;
  int dirFd = -1;        // the file's directory, for base-name opens
  uint64_t size = 0;
  std::string name;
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

void closeFd(int fd) {
  if (fd >= 0) ::close(fd);
}

// Opens `name` relative to `atFd` (AT_FDCWD for a plain name). Returns the
// new file, or null with errno-like reason in `why`.
PosixBlockFile *openAt(int atFd, const char *name, int extraFlags, std::string &why) {
  // O_NONBLOCK keeps a FIFO from hanging the open; only regular files pass.
  int fd = ::openat(atFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | extraFlags);
  if (fd < 0) {
    why = errno == ELOOP && (extraFlags & O_NOFOLLOW) ? "is a symbolic link" : std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
    closeFd(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
    closeFd(fd);
    return nullptr;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

  // The directory that base-name opens search: the one this file was found in.
  int dirFd;
  if (atFd == AT_FDCWD) {
    std::string dir = name;
    auto slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
    dirFd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } else {
    dirFd = ::fcntl(atFd, F_DUPFD_CLOEXEC, 0);
  }
  auto *file = new PosixBlockFile;
  file->routines = VwBlockFile{};
  file->routines.close = closeRoutine;
  file->routines.read = readRoutine;
  file->routines.seek = seekRoutine;
  file->routines.tell = tellRoutine;
  file->routines.open = openRoutine;
  file->fd = fd;
  file->dirFd = dirFd;
  file->size = static_cast<uint64_t>(st.st_size);
  file->name = name;
  return file;
}

int closeRoutine(VwBlockFile *file) {
  if (file == nullptr) return -1;
  PosixBlockFile *f = self(file);
  int result = ::close(f->fd) == 0 ? 0 : -1;
  closeFd(f->dirFd);
  delete f;
  return result;
}

int readRoutine(VwBlockFile *file, uint8_t *buffer, uint32_t count, uint32_t *delivered) {
  PosixBlockFile *f = self(file);
  uint32_t done = 0;
  int result = 0;
  while (done < count) {
    ssize_t n = ::read(f->fd, buffer + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = -1;
      break;
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  if (delivered != nullptr) *delivered = done;
  return result;
}

int seekRoutine(VwBlockFile *file, int mode, int32_t offset) {
  int whence;
  switch (mode) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: return -1;
  }
  return ::lseek(self(file)->fd, offset, whence) < 0 ? -1 : 0;
}

int tellRoutine(VwBlockFile *file, uint32_t *position) {
  off_t at = ::lseek(self(file)->fd, 0, SEEK_CUR);
  if (at < 0 || static_cast<uint64_t>(at) > std::numeric_limits<uint32_t>::max()) return -1;
  if (position != nullptr) *position = static_cast<uint32_t>(at);
  return 0;
}

int openRoutine(VwBlockFile **newFile, int kind, const void *what, int /*one*/) {
  if (newFile == nullptr || what == nullptr) return -1;
  std::string why;
  PosixBlockFile *opened = nullptr;
  if (kind == OPEN_KIND_NAME) {
    opened = openAt(AT_FDCWD, static_cast<const char *>(what), 0, why);
  } else if (kind == OPEN_KIND_BASE_NAME) {
    const auto *request = static_cast<const VwBaseNameRequest *>(what);
    const char *base = request->baseName;
    size_t length = strnlen(base, sizeof request->baseName);
    if (length == sizeof request->baseName) return -1;  // not terminated
    if (request->parentFile == nullptr || !isSafeBaseName({base, length})) return -1;
    const PosixBlockFile *parent = self(request->parentFile);
    if (parent->dirFd < 0) return -1;
    // A symbolic link could point anywhere: only a plain entry of the directory.
    opened = openAt(parent->dirFd, base, O_NOFOLLOW, why);
  } else {
    return -1;
  }
  if (opened == nullptr) return -1;
  *newFile = &opened->routines;
  return 0;
}

}  // namespace

BlockFilePtr openBlockFile(const std::string &path) {
  std::string why;
  PosixBlockFile *file = openAt(AT_FDCWD, path.c_str(), 0, why);
  if (file == nullptr) throw HostError(why);
  return BlockFilePtr(&file->routines);
}

uint64_t blockFileSize(const VwBlockFile *file) {
  return isMemoryBlockFile(file) ? memoryBlockFileSize(file) : self(file)->size;
}
const std::string &blockFileName(const VwBlockFile *file) {
  return isMemoryBlockFile(file) ? memoryBlockFileName(file) : self(file)->name;
}

bool isSafeBaseName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace duvoz::host
