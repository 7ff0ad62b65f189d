// SPDX-License-Identifier: MIT
// PNG's row filters, and the choice of one for a whole picture: each
// picture is written with the one filter that libdeflate makes smallest on
// a sample of its first rows, so the bytes do not depend on the threads.
// Photographs want Sub, Up or Paeth; drawings and pictures of few colours
// mostly none (a filter there turns each edge into two).
#pragma once

#include <cstddef>
#include <cstdint>

namespace duvoz::tool {

enum class PngFilter : uint8_t { none = 0, sub = 1, up = 2, paeth = 4 };

// The filter byte and the filtered `row` of `n` bytes into `out` (n + 1
// bytes); `above` is the row before it, null for the first. `bpp`: bytes
// per pixel, 1 for pixels of 8 bits or fewer.
void filterRow(PngFilter filter, const uint8_t *row, const uint8_t *above, size_t n, size_t bpp, uint8_t *out);

// The filter of the four whose rows libdeflate at `level` compresses
// smallest, tried on up to 16 KiB of whole rows from the middle of the
// `count` rows of `rowBytes` at `rows`; none on a tie. (64 KiB chose the
// same filter on every corpus file and sample, for up to 1.7x the cost of
// a small picture's PNG.)
PngFilter chooseFilter(const uint8_t *rows, size_t count, size_t rowBytes, size_t bpp, int level);

}  // namespace duvoz::tool
