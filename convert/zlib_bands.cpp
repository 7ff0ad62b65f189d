// SPDX-License-Identifier: MIT
#include "zlib_bands.h"

#include "deflate_end.h"
#include "row_deflate.h"

#include "duvoz/host/error.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

namespace duvoz::tool {
namespace {

using duvoz::host::HostError;

// One compressor per thread, kept for the level it was made for.
class Compressor {
 public:
  ~Compressor() {
    if (c_ != nullptr) libdeflate_free_compressor(c_);
  }
  libdeflate_compressor *at(int level) {
    if (level != level_) {
      if (c_ != nullptr) libdeflate_free_compressor(c_);
      c_ = libdeflate_alloc_compressor(level);
      level_ = c_ != nullptr ? level : -1;
      if (c_ == nullptr) throw HostError("out of memory (PNG compressor)");
    }
    return c_;
  }

 private:
  libdeflate_compressor *c_ = nullptr;
  int level_ = -1;
};

void compress(ZlibBands::Band &band, Compressor &compressor) {
  if (band.rowStride != 0) {  // ends as the stream needs it: nothing to undo
    band.out.grow(rowDeflateBound(band.used), 0);
    band.size = deflateRows(band.in.bytes.get(), band.used, band.rowStride, band.last, band.out.bytes.get());
    return;
  }
  libdeflate_compressor *c = compressor.at(band.level);
  band.out.grow(libdeflate_deflate_compress_bound(c, band.used) + 5, 0);
  uint8_t *out = band.out.bytes.get();
  size_t size = libdeflate_deflate_compress(c, band.in.bytes.get(), band.used, out, band.out.size - 5);
  if (size == 0) throw HostError("internal error: the PNG compressor's output did not fit");
  if (!band.last) {
    // The band's last block is not the stream's: clear its mark, and end on
    // a byte boundary with an empty stored block (three header bits, the
    // rest of the byte, then length 0 and its complement).
    const uint64_t end = unmarkLastBlock(out, size);
    const unsigned usedBits = static_cast<unsigned>(end % 8);
    if (usedBits != 0) out[size - 1] = static_cast<uint8_t>(out[size - 1] & ((1u << usedBits) - 1));
    if (usedBits == 0 || usedBits > 5) out[size++] = 0;
    static constexpr uint8_t kEmptyStored[4] = {0x00, 0x00, 0xff, 0xff};
    for (uint8_t b : kEmptyStored) out[size++] = b;
  }
  band.size = size;
}

// Whether the row coder writes a picture's rows smaller than libdeflate at
// `level`, judged on a sample of its first band. It does on text pages,
// dithers, white pages and the like, at a fraction of the cost; drawings
// with patterns and repeated shapes at other distances than it asks about
// come out up to twice as large. The sample is from the middle of the band,
// whose top is often a blank margin, where both do alike. A picture of one
// band is its own sample: the smaller of the two is kept in `band.out`
// (`compressed` then set), not made a second time.
bool rowCoderWins(ZlibBands::Band &band, size_t stride, int level, Compressor &compressor, bool &compressed) {
  constexpr size_t kSampleBytes = size_t{64} << 10;
  const uint8_t *rows = band.in.bytes.get();
  const size_t size = band.used;
  libdeflate_compressor *c = compressor.at(level);
  if (size > 2 * kSampleBytes) {
    const uint8_t *sample = rows + (size / 2 - kSampleBytes / 2) / stride * stride;
    std::vector<uint8_t> out(
        std::max(rowDeflateBound(kSampleBytes), libdeflate_deflate_compress_bound(c, kSampleBytes)));
    const size_t byRows = deflateRows(sample, kSampleBytes, stride, true, out.data());
    const size_t byLibdeflate = libdeflate_deflate_compress(c, sample, kSampleBytes, out.data(), out.size());
    if (byLibdeflate == 0) return true;
    // Within an eighth the sample does not tell them apart (on the ordered
    // dither libdeflate wins the sample by 6 % and loses the page by 9 %),
    // and the row coder costs a fraction. A picture of one band is then
    // judged whole: a 640 x 480 drawing whose sample the row coder won by
    // a few per cent came out 2 % larger than libdeflate's.
    if (byRows - byRows / 8 > byLibdeflate) return false;
    if (!band.last || byRows + byRows / 8 < byLibdeflate) return true;
  }
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, size));
  if (!band.last) {
    out.resize(std::max(rowDeflateBound(size), out.size()));
    const size_t byRows = deflateRows(rows, size, stride, true, out.data());
    const size_t byLibdeflate = libdeflate_deflate_compress(c, rows, size, out.data(), out.size());
    return byLibdeflate == 0 || byRows <= byLibdeflate;
  }
  band.out.grow(std::max(rowDeflateBound(size), out.size()), 0);
  const size_t byRows = deflateRows(rows, size, stride, true, band.out.bytes.get());
  const size_t byLibdeflate = libdeflate_deflate_compress(c, rows, size, out.data(), out.size());
  const bool rowsWin = byLibdeflate == 0 || byRows <= byLibdeflate;
  if (!rowsWin && band.level != level) return false;  // to be made at the band's own level
  if (!rowsWin) std::memcpy(band.out.bytes.get(), out.data(), byLibdeflate);
  band.size = rowsWin ? byRows : byLibdeflate;
  compressed = true;
  return rowsWin;
}

std::atomic<unsigned> gHelpers{0};

// A build without threads (the web page's WebAssembly) compresses every
// band where it is filled; the stream is the same.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kHelperThreads = false;
#else
constexpr bool kHelperThreads = true;
#endif

// The main thread's compressor: the first band, and every band of a
// single-band picture, are compressed where they are filled.
Compressor &ownCompressor() {
  static thread_local Compressor compressor;
  return compressor;
}

}  // namespace

void ZlibBands::Buffer::grow(size_t atLeast, size_t keep) {
  if (size >= atLeast) return;
  const size_t larger = std::max(atLeast, 2 * size);
  auto next = std::make_unique_for_overwrite<uint8_t[]>(larger);
  if (keep != 0) std::memcpy(next.get(), bytes.get(), keep);
  bytes = std::move(next);
  size = larger;
}

ZlibBands::ZlibBands(int level, int fallbackLevel, Sink sink, size_t rowStride, int onlyBandLevel, int smallBandLevel)
    : level_(level),
      fallbackLevel_(fallbackLevel),
      onlyBandLevel_(onlyBandLevel),
      smallBandLevel_(smallBandLevel),
      rowStride_(rowStride),
      sink_(std::move(sink)),
      filling_(std::make_unique<Band>()) {
  static constexpr uint8_t kHeader[2] = {0x78, 0x9c};  // deflate, 32 KiB window
  sink_(kHeader, sizeof kHeader);
}

ZlibBands::~ZlibBands() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_all();
  for (auto &t : helpers_) t.join();
}

uint8_t *ZlibBands::append(size_t n) {
  if (filling_->used != 0 && filling_->used + n > kBandBytes) submit(false);
  Band &band = *filling_;
  band.in.grow(band.used + n, band.used);
  uint8_t *at = band.in.bytes.get() + band.used;
  band.used += n;
  return at;
}

void ZlibBands::submit(bool last) {
  std::unique_ptr<Band> band = std::move(filling_);
  band->last = last;
  band->level = level_;
  if (first_ && last) {
    band->level = std::max(level_, onlyBandLevel_);
    if (band->used >= kTinyBandBytes && band->used <= kSmallBandBytes)
      band->level = std::max(band->level, smallBandLevel_);
  }
  band->rowStride = rowStride_;
  band->done = false;
  band->error = nullptr;
  adler_ = libdeflate_adler32(adler_, band->in.bytes.get(), band->used);
  {
    std::lock_guard lock(mutex_);
    if (!spare_.empty()) {
      filling_ = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  if (!filling_) filling_ = std::make_unique<Band>();
  filling_->used = 0;

  if (first_ || (last && inFlight_.empty()) || !kHelperThreads) {
    // Compressed here: the first band decides the coder and the level of
    // the others.
    bool compressed = false;
    if (first_ && rowStride_ != 0 && !rowCoderWins(*band, rowStride_, level_, ownCompressor(), compressed))
      band->rowStride = rowStride_ = 0;
    if (!compressed) compress(*band, ownCompressor());
    if (first_ && band->size > band->used - band->used / 8) level_ = fallbackLevel_;
    first_ = false;
    sink_(band->out.bytes.get(), band->size);
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(band));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    todo_.push_back(band.get());
    inFlight_.push_back(std::move(band));
    // Helpers in all the process's pictures together (a batch converts
    // several at once) stay within the processor's threads.
    if (helpers_.size() < kMaxHelpers &&
        (helpers_.empty() || gHelpers.load() < std::thread::hardware_concurrency())) {
      ++gHelpers;
      helpers_.emplace_back([this] { help(); });
    }
  }
  workReady_.notify_one();
  // What is done goes out; at most two bands wait per helper, so memory
  // stays bounded.
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (inFlight_.empty() || (!inFlight_.front()->done && inFlight_.size() <= 2 * helpers_.size())) return;
    }
    writeOldest();
  }
}

void ZlibBands::writeOldest() {
  std::unique_lock lock(mutex_);
  bandDone_.wait(lock, [this] { return inFlight_.front()->done; });
  std::unique_ptr<Band> band = std::move(inFlight_.front());
  inFlight_.pop_front();
  lock.unlock();
  if (band->error) std::rethrow_exception(band->error);
  sink_(band->out.bytes.get(), band->size);
  lock.lock();
  spare_.push_back(std::move(band));
}

void ZlibBands::help() {
  Compressor compressor;
  std::unique_lock lock(mutex_);
  for (;;) {
    workReady_.wait(lock, [this] { return stopping_ || !todo_.empty(); });
    if (stopping_) break;
    Band *band = todo_.front();
    todo_.pop_front();
    lock.unlock();
    try {
      compress(*band, compressor);
    } catch (...) {
      band->error = std::current_exception();
    }
    lock.lock();
    band->done = true;
    bandDone_.notify_all();
  }
  --gHelpers;
}

void ZlibBands::finish() {
  submit(true);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (inFlight_.empty()) break;
    }
    writeOldest();
  }
  const uint8_t trailer[4] = {static_cast<uint8_t>(adler_ >> 24), static_cast<uint8_t>(adler_ >> 16),
                              static_cast<uint8_t>(adler_ >> 8), static_cast<uint8_t>(adler_)};
  sink_(trailer, sizeof trailer);
}

}  // namespace duvoz::tool
