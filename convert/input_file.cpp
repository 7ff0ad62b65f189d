// SPDX-License-Identifier: MIT
#include "input_file.h"

#include "duvoz/host/error.h"
#include "duvoz/host/memory_block_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace duvoz::tool {
namespace {

using duvoz::host::HostError;

// A piece of the input, mapped on its own so that handing it back returns
// its memory to the system at once (the heap might keep it).
class Piece {
 public:
  static constexpr size_t kSize = size_t{16} << 20;
  Piece() {
    void *at = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw HostError("out of memory reading the input");
    bytes_ = static_cast<uint8_t *>(at);
  }
  ~Piece() { release(); }
  Piece(Piece &&other) noexcept : bytes_(std::exchange(other.bytes_, nullptr)), filled_(other.filled_) {}
  Piece(const Piece &) = delete;
  Piece &operator=(const Piece &) = delete;
  Piece &operator=(Piece &&) = delete;

  uint8_t *data() const { return bytes_; }
  size_t filled() const { return filled_; }
  size_t room() const { return kSize - filled_; }
  void add(size_t n) { filled_ += n; }
  void release() {
    if (bytes_ != nullptr) ::munmap(bytes_, kSize);
    bytes_ = nullptr;
  }

 private:
  uint8_t *bytes_ = nullptr;
  size_t filled_ = 0;
};

// All of `fd` up to `maxBytes`; throws when there is more. The input is
// read in pieces and gathered into one vector of the exact size, each piece
// returned as soon as it is copied: at most one copy of the input and one
// piece are held at a time, where a vector grown as it reads would hold
// twice the input while it moves.
std::vector<uint8_t> readAll(int fd, uint64_t maxBytes, const std::string &what) {
  std::vector<Piece> pieces;
  uint64_t total = 0;
  for (;;) {
    if (pieces.empty() || pieces.back().room() == 0) pieces.emplace_back();
    Piece &piece = pieces.back();
    const ssize_t got = ::read(fd, piece.data() + piece.filled(), piece.room());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw HostError(std::string("cannot read: ") + std::strerror(errno));
    }
    if (total + static_cast<uint64_t>(got) > maxBytes)
      throw HostError("more than " + std::to_string(maxBytes) + " bytes on " + what +
                      " (see --max-input-bytes)");
    piece.add(static_cast<size_t>(got));
    total += static_cast<uint64_t>(got);
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(total));  // no zero fill: each page is touched by its copy
  for (Piece &piece : pieces) {
    bytes.insert(bytes.end(), piece.data(), piece.data() + piece.filled());
    piece.release();
  }
  return bytes;
}

}  // namespace

std::string inputDisplayName(const std::string &name) { return name == "-" ? "standard input" : name; }

InputFile::InputFile(const std::string &name, uint64_t maxBytes) : displayName_(inputDisplayName(name)) {
  if (name == "-") {
    bytes_ = std::make_shared<const std::vector<uint8_t>>(readAll(STDIN_FILENO, maxBytes, "standard input"));
    return;
  }
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) throw HostError(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw HostError("is a directory");
  if (S_ISREG(st.st_mode)) {  // read in place
    file_ = duvoz::host::openBlockFile(name);
    return;
  }
  // A pipe (/dev/stdin in a pipeline), a FIFO, a device: read as a stream.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw HostError(std::strerror(errno));
  try {
    bytes_ = std::make_shared<const std::vector<uint8_t>>(readAll(fd, maxBytes, "this stream"));
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

duvoz::host::RawImgHeader InputFile::rawHeader() const {
  if (!bytes_) return duvoz::host::readRawImgHeader(file_.get());
  return duvoz::host::parseRawImgHeader(bytes_->data(), bytes_->size(), bytes_->size());
}

duvoz::host::BlockFilePtr InputFile::open() const {
  if (bytes_) return duvoz::host::openMemoryBlockFile(*bytes_, displayName_);
  return duvoz::host::anotherReader(file_.get());
}

}  // namespace duvoz::tool
