// SPDX-License-Identifier: MIT
// One zlib stream made of bands that libdeflate compresses one at a time:
// libdeflate is several times cheaper than zlib for the same size, but
// compresses whole buffers only. Each band but the last is joined to the
// next as zlib's sync flush would (its last-block bit cleared, an empty
// stored block to reach a byte boundary), so memory stays the same for
// any height of picture. A picture of several bands has them compressed on
// up to kMaxHelpers other threads while the next rows are decoded; the
// stream is the same either way.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace duvoz::tool {

class ZlibBands {
 public:
  // Gets the compressed bytes in order.
  using Sink = std::function<void(const uint8_t *, size_t)>;

  // `level` for the first band; when it hardly shrinks, `fallbackLevel` for
  // the rest (a deeper search finds nothing in noise). With a `rowStride`,
  // the length of a row, the bands go through the row coder (row_deflate.h)
  // instead, unless libdeflate writes a sample of the first band smaller.
  // A picture of one band is compressed at `onlyBandLevel` where that is
  // higher: a small drawing's file shrinks by a few per cent for a few
  // instructions a byte more, which its whole conversion hardly notices.
  // One of kTinyBandBytes to kSmallBandBytes goes at `smallBandLevel` where
  // that is higher still (below, a few bytes are won for the price of
  // clearing the deeper search's tables, some 2.8 M instructions).
  ZlibBands(int level, int fallbackLevel, Sink sink, size_t rowStride = 0, int onlyBandLevel = 0,
            int smallBandLevel = 0);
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
  static constexpr size_t kTinyBandBytes = size_t{4} << 10;
  static constexpr size_t kSmallBandBytes = size_t{64} << 10;
  static constexpr unsigned kMaxHelpers = 4;

  // Grown as needed and never cleared: a small picture costs little.
  struct Buffer {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    void grow(size_t atLeast, size_t keep);
  };
  struct Band {
    Buffer in, out;
    size_t used = 0, size = 0;
    int level = 0;
    size_t rowStride = 0;
    bool last = false, done = false;
    std::exception_ptr error;
  };

 private:
  void submit(bool last);
  void writeOldest();
  void help();

  int level_;
  int fallbackLevel_;
  int onlyBandLevel_;
  int smallBandLevel_;
  size_t rowStride_;
  Sink sink_;
  std::unique_ptr<Band> filling_;
  uint32_t adler_ = 1;
  bool first_ = true;

  // Bands in stream order, and the helpers that compress them.
  std::mutex mutex_;
  std::condition_variable workReady_, bandDone_;
  std::deque<std::unique_ptr<Band>> inFlight_;
  std::deque<Band *> todo_;
  std::vector<std::unique_ptr<Band>> spare_;
  std::vector<std::thread> helpers_;
  bool stopping_ = false;
};

}  // namespace duvoz::tool
