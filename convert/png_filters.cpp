// SPDX-License-Identifier: MIT
#include "png_filters.h"

#include "duvoz/host/error.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace duvoz::tool {

// Each output byte is the raw byte minus its prediction, modulo 256: under Sub, a 1 with a 3 to
// its left is stored as 254. `out` must not overlap `row` or `above`, as __restrict promises the
// compiler.
void filterRow(PngFilter filter, const uint8_t *__restrict row, const uint8_t *__restrict above, size_t n, size_t bpp,
               uint8_t *__restrict out) {
  out[0] = static_cast<uint8_t>(filter);
  uint8_t *__restrict to = out + 1;  // apart from the rows: the loops vectorize
  // For a row shorter than one pixel this keeps the copies inside the row, and the loops starting
  // at bpp do not run.
  const size_t first = std::min(n, bpp);  // the bytes with nothing to their left
  switch (filter) {
    case PngFilter::none:
      std::memcpy(to, row, n);
      return;
    case PngFilter::sub:
      std::memcpy(to, row, first);
      for (size_t i = bpp; i < n; ++i) to[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
      return;
    case PngFilter::up:
      if (above == nullptr) {
        std::memcpy(to, row, n);
        return;
      }
      for (size_t i = 0; i < n; ++i) to[i] = static_cast<uint8_t>(row[i] - above[i]);
      return;
    case PngFilter::paeth:
      if (above == nullptr) {  // Paeth of a first row is Sub
        std::memcpy(to, row, first);
        for (size_t i = bpp; i < n; ++i) to[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
        return;
      }
      // With nothing to the left, a and c count as 0, so the Paeth predictor comes out as b, the
      // byte above.
      for (size_t i = 0; i < first; ++i) to[i] = static_cast<uint8_t>(row[i] - above[i]);
      for (size_t i = bpp; i < n; ++i) {
        const int a = row[i - bpp], b = above[i], c = above[i - bpp];
        // The distances of a, b and c from a + b - c. For a = 10, b = 20, c = 12 they are 8, 2 and
        // 6, so b predicts. Ties must go to a, then b, because PNG decoders resolve them in that
        // order.
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        to[i] = static_cast<uint8_t>(row[i] - predicted);
      }
      return;
  }
}

PngFilter chooseFilter(const uint8_t *rows, size_t count, size_t rowBytes, size_t bpp, int level) {
  constexpr size_t kSampleBytes = size_t{16} << 10;
  if (count == 0 || rowBytes == 0) return PngFilter::none;
  // Rows of 1000 bytes give a sample of 16; a row over 16 KiB is still sampled whole. The early
  // return above keeps count at 1 or more, which the clamp needs.
  const size_t sampleRows = std::clamp<size_t>(kSampleBytes / rowBytes, 1, count);
  const size_t firstRow = (count - sampleRows) / 2;
  const size_t filteredBytes = sampleRows * (rowBytes + 1);
  std::vector<uint8_t> filtered(filteredBytes);
  libdeflate_compressor *c = libdeflate_alloc_compressor(level);
  if (c == nullptr) throw host::HostError("out of memory (PNG compressor)");
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor *)> owned(c, libdeflate_free_compressor);
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, filteredBytes));
  PngFilter best = PngFilter::none;
  size_t bestSize = SIZE_MAX;
  for (PngFilter f : {PngFilter::none, PngFilter::sub, PngFilter::up, PngFilter::paeth}) {
    for (size_t r = 0; r < sampleRows; ++r) {
      const uint8_t *row = rows + (firstRow + r) * rowBytes;
      // The first sampled row is filtered against its real neighbour outside the sample, as it
      // will be in the picture; only row 0 has none.
      filterRow(f, row, firstRow + r == 0 ? nullptr : row - rowBytes, rowBytes, bpp,
                filtered.data() + r * (rowBytes + 1));
    }
    size_t size = libdeflate_deflate_compress(c, filtered.data(), filteredBytes, out.data(), out.size());
    // libdeflate returns 0 when the result does not fit; this ranks such a filter behind every
    // real size.
    if (size == 0) size = SIZE_MAX - 1;
    if (size < bestSize) {
      best = f;
      bestSize = size;
    }
  }
  return best;
}

}  // namespace duvoz::tool
