// SPDX-License-Identifier: MIT
#include "duvoz/host/img_header.h"

#include "duvoz/host/block_file.h"
#include "duvoz/host/error.h"
#include "img_layout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace duvoz::host {
namespace {

// Turns the first bytes of an IMG file into a RawImgHeader. One reader takes them by path, the
// other through a separate reader of an opened file; both pass what they got, with the file size,
// to parseRawImgHeader. The parser insists only on enough bytes, and isGemImg judges the values.
// Words are big-endian: 0x01 0x40 gives 320.
uint16_t wordAt(const uint8_t *bytes, int index) {
  const size_t at = 2 * static_cast<size_t>(index);
  return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

}  // namespace

uint64_t RawImgHeader::dataOffset() const { return format::dataStartOf(headerLength); }

RawImgHeader parseRawImgHeader(const uint8_t *bytes, uint64_t available, uint64_t fileSize) {
  if (available < kMinImgFileSize)
    throw HostError("not a GEM IMG file (" + std::to_string(fileSize) +
                    " bytes, too short for a header)");
  RawImgHeader h;
  h.fileSize = fileSize;
  h.version = wordAt(bytes, 0);
  h.headerLength = wordAt(bytes, 1);
  h.planes = wordAt(bytes, 2);
  h.patternLength = wordAt(bytes, 3);
  h.pixelWidthUm = wordAt(bytes, 4);
  h.pixelHeightUm = wordAt(bytes, 5);
  h.width = wordAt(bytes, 6);
  h.height = wordAt(bytes, 7);
  // Word 8 is bytes 16 and 17, so it needs a header of 9 words and 18 bytes read; otherwise it
  // stays empty.
  if (h.headerLength >= 9 && available >= 18) h.word8 = wordAt(bytes, 8);
  if (h.headerLength >= 10 && available >= 20) {
    bool printable = true;
    // One byte that is no letter or digit leaves the tag empty, as when 0x07 0x77 stands here.
    for (int i = 16; i < 20; ++i) printable = printable && std::isalnum(bytes[i]);
    if (printable) h.tag.assign(reinterpret_cast<const char *>(bytes + 16), 4);
  }
  if (h.headerLength >= 11 && available >= 22) h.word10 = wordAt(bytes, 10);
  return h;
}

bool isGemImg(const RawImgHeader &header) {
  return header.version >= 1 && header.version <= 3 && header.headerLength >= 8 &&
         header.headerLength <= 779 && header.planes >= 1 && header.planes <= 32;
}

RawImgHeader readRawImgHeader(const std::string &path) {
  // O_NONBLOCK keeps open from waiting for a writer on a FIFO, which the regular-file test then
  // rejects.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw HostError(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    bool dir = S_ISDIR(st.st_mode);
    ::close(fd);
    throw HostError(dir ? "is a directory" : "not a regular file");
  }
  uint8_t bytes[kImgHeaderBytes] = {};
  ssize_t got = ::pread(fd, bytes, sizeof bytes, 0);
  // Saved before close, which may overwrite errno.
  int readErrno = errno;
  ::close(fd);
  if (got < 0) throw HostError(std::strerror(readErrno));
  return parseRawImgHeader(bytes, static_cast<uint64_t>(got), static_cast<uint64_t>(st.st_size));
}

RawImgHeader readRawImgHeader(const VwBlockFile *opened) {
  auto reader = anotherReader(opened);
  uint8_t bytes[kImgHeaderBytes] = {};
  uint32_t got = 0;
  // Cleared so that a failed read that sets no errno reports EIO, not an older error.
  errno = 0;
  if (reader->read(reader.get(), bytes, sizeof bytes, &got) != 0)
    throw HostError(std::strerror(errno != 0 ? errno : EIO));
  return parseRawImgHeader(bytes, got, blockFileSize(reader.get()));
}

}  // namespace duvoz::host
