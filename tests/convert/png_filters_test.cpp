// SPDX-License-Identifier: MIT
// PNG's row filters against a plain reading of their definition: each
// filtered row, undone as a PNG reader undoes it, gives the row back.
#include "png_filters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

using duvoz::tool::PngFilter;

// What a reader does with a filtered row, given the row above as it
// was restored (all zeros above the first).
std::vector<uint8_t> unfilter(const uint8_t *filtered, const std::vector<uint8_t> &above, size_t bpp) {
  const size_t n = above.size();
  std::vector<uint8_t> row(n);
  for (size_t i = 0; i < n; ++i) {
    const int a = i >= bpp ? row[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0;
    int predicted = 0;
    switch (static_cast<PngFilter>(filtered[0])) {
      case PngFilter::none: break;
      case PngFilter::sub: predicted = a; break;
      case PngFilter::up: predicted = b; break;
      case PngFilter::paeth: {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        break;
      }
    }
    row[i] = static_cast<uint8_t>(filtered[1 + i] + predicted);
  }
  return row;
}

struct Case {
  PngFilter filter;
  size_t bpp, rowBytes;
};

class PngFilterTest : public ::testing::TestWithParam<Case> {};

TEST_P(PngFilterTest, ReadersGetTheRowsBack) {
  const Case &c = GetParam();
  std::mt19937 random(static_cast<unsigned>(c.rowBytes * 7 + c.bpp));
  std::vector<uint8_t> above(c.rowBytes, 0), filtered(c.rowBytes + 1);
  std::vector<uint8_t> previous;
  for (int y = 0; y < 6; ++y) {
    std::vector<uint8_t> row(c.rowBytes);
    // noise, whose differences wrap around, and rows like the one above
    for (size_t i = 0; i < row.size(); ++i)
      row[i] = y % 3 == 2 ? static_cast<uint8_t>(previous[i] + i % 3) : static_cast<uint8_t>(random());
    duvoz::tool::filterRow(c.filter, row.data(), y == 0 ? nullptr : previous.data(), c.rowBytes, c.bpp,
                           filtered.data());
    ASSERT_EQ(filtered[0], static_cast<uint8_t>(c.filter));
    const std::vector<uint8_t> back = unfilter(filtered.data(), above, c.bpp);
    ASSERT_EQ(back, row) << "row " << y;
    above = previous = row;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Filters, PngFilterTest,
    ::testing::Values(Case{PngFilter::none, 1, 17}, Case{PngFilter::sub, 1, 17}, Case{PngFilter::sub, 3, 30},
                      Case{PngFilter::up, 1, 17}, Case{PngFilter::up, 3, 30}, Case{PngFilter::paeth, 1, 17},
                      Case{PngFilter::paeth, 3, 30},
                      // a row shorter than one pixel's bytes
                      Case{PngFilter::paeth, 3, 2}, Case{PngFilter::sub, 3, 1}));

// Rows that repeat shifted by a pixel suit no filter (each filter turns an
// edge into two); a smooth picture
// suits one of the others.
TEST(PngFilterChoice, FollowsWhatTheRowsAre) {
  constexpr size_t kRowBytes = 600, kRows = 200;
  std::vector<uint8_t> drawing(kRowBytes * kRows), smooth(kRowBytes * kRows);
  std::mt19937 random(5);
  for (size_t y = 0; y < kRows; ++y)
    for (size_t x = 0; x < kRowBytes; ++x) {
      drawing[y * kRowBytes + x] = ((x + y) / 23) % 4 == 0 ? 3 : 0;  // diagonal stripes
      smooth[y * kRowBytes + x] = static_cast<uint8_t>(x * x / 900 + y * 3 + random() % 2);
    }
  EXPECT_EQ(duvoz::tool::chooseFilter(drawing.data(), kRows, kRowBytes, 1, 6), PngFilter::none);
  EXPECT_NE(duvoz::tool::chooseFilter(smooth.data(), kRows, kRowBytes, 3, 6), PngFilter::none);
}

}  // namespace
