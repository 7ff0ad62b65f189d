// One zlib stream made of bands that libdeflate compresses one at a time:
// libdeflate is several times cheaper than zlib for the same size, but
// compresses whole buffers only. Each band but the last is joined to the
// next as zlib's sync flush would (its last-block bit cleared, an empty
// stored block to reach a byte boundary), so memory stays the same for
// any height of picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

struct libdeflate_compressor;

namespace duvoz::tool {

class ZlibBands {
 public:
  // Gets the compressed bytes in order.
  using Sink = std::function<void(const uint8_t *, size_t)>;

  // `level` for the first band; when it hardly shrinks, `fallbackLevel` for
  // the rest (a deeper search finds nothing in noise).
  ZlibBands(int level, int fallbackLevel, Sink sink);
  ZlibBands(const ZlibBands &) = delete;
  ZlibBands &operator=(const ZlibBands &) = delete;
  ~ZlibBands();

  // Room for `n` more bytes of the uncompressed stream, to be filled by the
  // caller before the next call. A band holds whole rows when every call
  // asks for one row.
  uint8_t *append(size_t n);
  // Compresses what is left and ends the stream.
  void finish();

  static constexpr size_t kBandBytes = size_t{1} << 20;

 private:
  void compressBand(bool last);
  libdeflate_compressor *compressorFor(int level);

  int level_;
  int fallbackLevel_;
  Sink sink_;
  // Grown as needed and never cleared: a small picture costs little.
  struct Buffer {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    void grow(size_t atLeast, size_t keep);
  };
  Buffer band_;
  size_t used_ = 0;
  Buffer out_;
  uint32_t adler_ = 1;
  bool first_ = true;
  libdeflate_compressor *compressor_ = nullptr;
  int compressorLevel_ = -1;
};

}  // namespace duvoz::tool
