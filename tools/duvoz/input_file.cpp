/*
 * Gives the header parser and the decoder one view of an input, whether it is a regular file or a
 * stream. The constructor decides: standard input, pipes and devices are read whole into bytes_,
 * since they cannot be read twice, while a regular file leaves bytes_ null and is read by its
 * path. rawHeader() and open() both branch on that pointer.
 */
#include "input_file.h"

#include "duvoz/host/error.h"
#include "duvoz/host/memory_block_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace duvoz::tool {
namespace {

using duvoz::host::HostError;

// All of `fd` up to `maxBytes`; throws when there is more.
std::vector<uint8_t> readAll(int fd, uint64_t maxBytes, const std::string &what) {
  std::vector<uint8_t> bytes;
  uint8_t block[65536];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got == 0) break;
    if (got < 0) {
      // A signal interrupted the read before any data came; try again.
      if (errno == EINTR) continue;
      throw HostError(std::string("cannot read: ") + std::strerror(errno));
    }
    // Tested before the block is appended, so the buffer never grows past maxBytes; a stream of
    // exactly maxBytes is accepted.
    if (bytes.size() + static_cast<uint64_t>(got) > maxBytes)
      throw HostError("more than " + std::to_string(maxBytes) + " bytes on " + what +
                      " (see --max-input-bytes)");
    bytes.insert(bytes.end(), block, block + got);
  }
  return bytes;
}

}  // namespace

std::string inputDisplayName(const std::string &name) { return name == "-" ? "standard input" : name; }

InputFile::InputFile(const std::string &name, uint64_t maxBytes) : name_(name), displayName_(inputDisplayName(name)) {
  if (name == "-") {
    bytes_ = std::make_shared<const std::vector<uint8_t>>(readAll(STDIN_FILENO, maxBytes, "standard input"));
    return;
  }
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) throw HostError(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw HostError("is a directory");
  // The null bytes_ marks this case, and maxBytes does not apply to it.
  if (S_ISREG(st.st_mode)) return;  // read in place
  // A pipe (/dev/stdin in a pipeline), a FIFO, a device: read as a stream.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw HostError(std::strerror(errno));
  try {
    bytes_ = std::make_shared<const std::vector<uint8_t>>(readAll(fd, maxBytes, "this stream"));
  } catch (...) {
    ::close(fd);
    // The descriptor is a plain int that nothing else closes, so both the failing and the normal
    // path close it by hand.
    throw;
  }
  ::close(fd);
}

duvoz::host::RawImgHeader InputFile::rawHeader() const {
  if (!bytes_) return duvoz::host::readRawImgHeader(name_);
  return duvoz::host::parseRawImgHeader(bytes_->data(), bytes_->size(), bytes_->size());
}

duvoz::host::BlockFilePtr InputFile::open() const {
  if (bytes_) return duvoz::host::openMemoryBlockFile(*bytes_, displayName_);
  return duvoz::host::openBlockFile(name_);
}

}  // namespace duvoz::tool
