/*
 * Turns uncompressed bytes into one zlib stream, a band at a time. The constructor sends the
 * header, append() hands out room and first compresses the collected band if the request would
 * overfill it, and finish() sends the last band and the checksum. The sink's calls follow stream
 * order, so finish() comes once, after the last append().
 */
#include "zlib_bands.h"

#include "deflate_end.h"

#include "duvoz/host/error.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace duvoz::tool {

using duvoz::host::HostError;

ZlibBands::ZlibBands(int level, int fallbackLevel, Sink sink)
    : level_(level), fallbackLevel_(fallbackLevel), sink_(std::move(sink)) {
  static constexpr uint8_t kHeader[2] = {0x78, 0x9c};  // deflate, 32 KiB window
  sink_(kHeader, sizeof kHeader);
}

ZlibBands::~ZlibBands() {
  if (compressor_ != nullptr) libdeflate_free_compressor(compressor_);
}

libdeflate_compressor *ZlibBands::compressorFor(int level) {
  if (level != compressorLevel_) {
    if (compressor_ != nullptr) libdeflate_free_compressor(compressor_);
    compressor_ = libdeflate_alloc_compressor(level);
    compressorLevel_ = compressor_ != nullptr ? level : -1;
    if (compressor_ == nullptr) throw HostError("out of memory (PNG compressor)");
  }
  return compressor_;
}

void ZlibBands::Buffer::grow(size_t atLeast, size_t keep) {
  if (size >= atLeast) return;
  const size_t larger = std::max(atLeast, 2 * size);
  auto next = std::make_unique_for_overwrite<uint8_t[]>(larger);
  if (keep != 0) std::memcpy(next.get(), bytes.get(), keep);
  bytes = std::move(next);
  size = larger;
}

uint8_t *ZlibBands::append(size_t n) {
  // A request larger than kBandBytes still gets a band of its own. With 3000-byte requests a band
  // closes at 349 of them (1,047,000 bytes), since the 350th would pass 1,048,576.
  if (used_ != 0 && used_ + n > kBandBytes) compressBand(false);
  band_.grow(used_ + n, used_);
  uint8_t *at = band_.bytes.get() + used_;
  used_ += n;
  return at;
}

void ZlibBands::compressBand(bool last) {
  const uint8_t *band = band_.bytes.get();
  adler_ = libdeflate_adler32(adler_, band, used_);
  libdeflate_compressor *c = compressorFor(level_);
  out_.grow(libdeflate_deflate_compress_bound(c, used_) + 5, 0);
  uint8_t *out = out_.bytes.get();
  size_t size = libdeflate_deflate_compress(c, band, used_, out, out_.size - 5);
  if (size == 0) throw HostError("internal error: the PNG compressor's output did not fit");
  // Only the first band decides: if more than about 7/8 of it is left, say over 700 bytes of 800,
  // later bands use the fallback.
  if (first_ && size > used_ - used_ / 8) level_ = fallbackLevel_;
  first_ = false;
  if (!last) {
    // The band's last block is not the stream's: clear its mark, and end on
    // a byte boundary with an empty stored block (three header bits, the
    // rest of the byte, then length 0 and its complement).
    const uint64_t end = unmarkLastBlock(out, size);
    const unsigned usedBits = static_cast<unsigned>(end % 8);
    if (usedBits != 0) out[size - 1] = static_cast<uint8_t>(out[size - 1] & ((1u << usedBits) - 1));
    // The three header bits fit behind 1 to 5 used bits; otherwise they need a byte more. With the
    // four below, that makes the 5 bytes held back from the compressor.
    if (usedBits == 0 || usedBits > 5) out[size++] = 0;
    static constexpr uint8_t kEmptyStored[4] = {0x00, 0x00, 0xff, 0xff};
    for (uint8_t b : kEmptyStored) out[size++] = b;
  }
  sink_(out, size);
  used_ = 0;
}

void ZlibBands::finish() {
  compressBand(true);  // a band is compressed only when more follows, so this one is never empty
  // zlib stores the checksum of the uncompressed bytes high byte first.
  const uint8_t trailer[4] = {static_cast<uint8_t>(adler_ >> 24), static_cast<uint8_t>(adler_ >> 16),
                              static_cast<uint8_t>(adler_ >> 8), static_cast<uint8_t>(adler_)};
  sink_(trailer, sizeof trailer);
}

}  // namespace duvoz::tool
