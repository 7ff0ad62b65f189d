// SPDX-License-Identifier: MIT
// The row coder's streams, inflated by zlib: every byte comes back, for rows
// of random content of every sort the coder treats apart (noise, runs,
// repeated rows, rows repeating further up, patterns), for rows wider than
// the window, for blocks of every type and for bands joined into one stream.
#include "row_deflate.h"

#include "tests/convert/inflate_all.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

using duvoz::tool::deflateRows;
using duvoz::tool::rowDeflateBound;

using duvoz::converttest::inflateAll;

// Rows as a mono page has them: each row is of one sort, picked at random.
std::vector<uint8_t> makeRows(std::mt19937 &random, size_t stride, size_t rows) {
  std::vector<uint8_t> data(stride * rows);
  for (size_t y = 0; y < rows; ++y) {
    uint8_t *row = data.data() + y * stride;
    const auto sort = random() % 7;
    const size_t back = 1 + random() % 20;  // rows up, for the repeated sorts
    for (size_t x = 0; x < stride; ++x) {
      uint8_t v;
      switch (sort) {
        case 0: v = static_cast<uint8_t>(random()); break;                          // noise
        case 1: v = (x / (1 + random() % 64)) % 2 ? 0xff : 0x00; break;             // runs
        case 2: v = y >= back ? row[x - back * stride] : 0xff; break;                // a row further up
        case 3: v = y >= 1 ? row[x - stride] ^ (random() % 97 == 0 ? 0x10 : 0) : 0; break;  // nearly the row above
        case 4: v = static_cast<uint8_t>(0x55 << (x % 3)); break;                     // a short pattern
        case 5: v = random() % 4 == 0 ? static_cast<uint8_t>(random()) : 0xff; break;  // text-like
        default: v = 0xff; break;                                                     // white
      }
      row[x] = v;
    }
    row[0] = 0;  // the PNG filter byte
  }
  return data;
}

struct Case {
  const char *name;
  size_t stride, rows;
  size_t bands;  // the rows cut into this many calls, joined
};

class RowDeflateTest : public ::testing::TestWithParam<Case> {};

TEST_P(RowDeflateTest, EveryByteComesBack) {
  const Case &c = GetParam();
  std::mt19937 random(static_cast<unsigned>(c.stride * 7919 + c.rows));
  for (int round = 0; round < 4; ++round) {
    const std::vector<uint8_t> data = makeRows(random, c.stride, c.rows);
    std::vector<uint8_t> stream;
    const size_t rowsPerBand = (c.rows + c.bands - 1) / c.bands;
    for (size_t first = 0; first < c.rows || (first == 0 && c.rows == 0); first += rowsPerBand) {
      const size_t count = std::min(rowsPerBand, c.rows - first);
      const bool last = first + rowsPerBand >= c.rows;
      std::vector<uint8_t> out(rowDeflateBound(count * c.stride));
      const size_t size = deflateRows(data.data() + first * c.stride, count * c.stride, c.stride, last, out.data());
      ASSERT_LE(size, out.size());
      stream.insert(stream.end(), out.begin(), out.begin() + static_cast<long>(size));
      if (last) break;
    }
    ASSERT_EQ(inflateAll(stream, data.size()), data) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RowDeflateTest,
    ::testing::Values(Case{"empty", 2, 0, 1}, Case{"one_byte_rows", 2, 1, 1}, Case{"narrow", 3, 300, 1},
                      Case{"page", 501, 700, 1},
                      // more symbols than one block holds
                      Case{"many_blocks", 1001, 1000, 1}, Case{"bands", 426, 900, 5},
                      // rows farther apart than the window
                      Case{"wider_than_the_window", 40001, 6, 2}),
    [](const auto &p) { return std::string(p.param.name); });

// Noise that no code shrinks goes as stored blocks, no larger than the
// bytes and their block headers.
TEST(RowDeflate, NoiseIsStoredNoLargerThanItself) {
  std::mt19937 random(5);
  std::vector<uint8_t> data(300000);
  for (auto &b : data) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> out(rowDeflateBound(data.size()));
  const size_t size = deflateRows(data.data(), data.size(), 1000, true, out.data());
  EXPECT_LE(size, data.size() + 5 * (data.size() / 65535 + 1));
  out.resize(size);
  EXPECT_EQ(inflateAll(out, data.size()), data);
}

}  // namespace
