// SPDX-License-Identifier: MIT
// The line coder's codes stand for the line, keep every count in range, and
// are as short as any coding with the same codes can be.
#include "encode/line_coder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace duvoz::encode {
namespace {

// What a sequence of codes stands for, read as a plain byte line whose
// counts stand for `scale` times as much; fails on counts of 0, scan-line
// runs and codes that run past the line.
::testing::AssertionResult readCodes(const std::vector<uint8_t> &codes, uint32_t patternLength, size_t lineLength,
                                     std::vector<uint8_t> &line, uint32_t scale = 1,
                                     const std::vector<uint8_t> &above = {}) {
  line.clear();
  for (size_t i = 0; i < codes.size();) {
    const uint8_t code = codes[i++];
    if (line.size() >= lineLength) return ::testing::AssertionFailure() << "a code after the line's end";
    if (code == 0x80) {
      const uint8_t n = codes.at(i++);
      if (n == 0) return ::testing::AssertionFailure() << "a bit string of 0 bytes";
      line.insert(line.end(), codes.begin() + long(i), codes.begin() + long(i + size_t{n} * scale));
      i += size_t{n} * scale;
    } else if (code == 0x00) {
      const uint8_t n = codes.at(i++);
      if (n == 0 && !above.empty()) {  // keeps n + 1 bytes of the line above
        const size_t keep = size_t{codes.at(i++)} + 1;
        if (line.size() + keep > above.size()) return ::testing::AssertionFailure() << "a keep past the line";
        line.insert(line.end(), above.begin() + long(line.size()), above.begin() + long(line.size() + keep));
        continue;
      }
      if (n == 0) return ::testing::AssertionFailure() << "00 00 in a line";
      for (unsigned k = 0; k < n * scale; ++k) line.insert(line.end(), codes.begin() + long(i), codes.begin() + long(i + patternLength));
      i += patternLength;
    } else {
      line.insert(line.end(), size_t{code & 0x7Fu} * scale, (code & 0x80) ? 0xFF : 0x00);
    }
  }
  if (line.size() != lineLength)
    return ::testing::AssertionFailure() << "the codes stand for " << line.size() << " bytes, not " << lineLength;
  return ::testing::AssertionSuccess();
}

// The least size of a coding, trying every code at every position (in
// bytes; with a scale, only at multiples of it).
size_t shortestCoding(const std::vector<uint8_t> &b, uint8_t lastMask, uint32_t p, uint32_t s = 1,
                      const std::vector<uint8_t> &above = {}) {
  const size_t n = b.size();
  auto fits = [&](size_t k, uint8_t v) { return ((b[k] ^ v) & (k + 1 == n ? lastMask : 0xFF)) == 0; };
  std::vector<size_t> cost(n + 1, 0);
  for (size_t i = n - s; i + s > 0; i -= s) {
    size_t best = SIZE_MAX;
    for (size_t k = 1; k <= 255 && i + k * s <= n; ++k) best = std::min(best, 2 + k * s + cost[i + k * s]);
    for (uint8_t v : {uint8_t{0x00}, uint8_t{0xFF}}) {
      bool solid = true;
      for (size_t k = 1; k <= 127 && i + k * s <= n; ++k) {
        for (size_t j = i + (k - 1) * s; j < i + k * s; ++j) solid = solid && fits(j, v);
        if (!solid) break;
        best = std::min(best, 1 + cost[i + k * s]);
      }
    }
    for (size_t k = 1; k <= 255 && !above.empty() && i + k <= n && fits(i + k - 1, above[i + k - 1]); ++k)
      best = std::min(best, 3 + cost[i + k]);
    if (p > 0) {
      for (size_t c = s == 1 ? 2 : 1; c <= 255 && i + c * s * p <= n; ++c) {
        bool periodic = true;
        for (size_t k = std::max<size_t>(i + p, i + (c - 1) * s * p); k < i + c * s * p && periodic; ++k)
          periodic = fits(k, b[k - p]);
        if (!periodic) break;
        best = std::min(best, 2 + p + cost[i + c * s * p]);
      }
    }
    cost[i] = best;
    if (i == 0) break;
  }
  return cost[0];
}

// Lines made of stretches that call for each code: white and black runs,
// noise, and bytes repeating with a short period, of lengths on both sides
// of the count limits.
std::vector<uint8_t> structuredLine(std::mt19937 &random) {
  std::vector<uint8_t> line;
  const size_t target = 1 + random() % 700;
  while (line.size() < target) {
    const size_t length = 1 + random() % (random() % 4 == 0 ? 400 : 20);
    switch (random() % 4) {
      case 0: line.insert(line.end(), length, 0x00); break;
      case 1: line.insert(line.end(), length, 0xFF); break;
      case 2:
        for (size_t k = 0; k < length; ++k) line.push_back(static_cast<uint8_t>(random()));
        break;
      case 3: {
        std::vector<uint8_t> unit(1 + random() % 4);
        for (uint8_t &u : unit) u = static_cast<uint8_t>(random() % 3 == 0 ? 0x55 : random());
        for (size_t k = 0; k < length; ++k) line.push_back(unit[k % unit.size()]);
        break;
      }
    }
  }
  line.resize(target);
  return line;
}

TEST(LineCoder, CodesAreValidAndAsShortAsPossible) {
  std::mt19937 random(12345);
  for (uint32_t scale : {1u, 3u}) {
    for (uint32_t p : {0u, 1u, 2u, 3u, 4u}) {
      SCOPED_TRACE(::testing::Message() << "count scale " << scale << ", pattern length " << p);
      LineCoder coder(p, scale);
      for (int round = 0; round < 150; ++round) {
        std::vector<uint8_t> line = structuredLine(random);
        line.resize((line.size() + scale - 1) / scale * scale, 0x00);
        const uint8_t masks[] = {0xFF, 0xE0, 0x80, 0x00};
        const uint8_t lastMask = masks[random() % 4];
        line.back() &= lastMask;
        std::vector<uint8_t> codes;
        coder.encode(line, lastMask, codes);

        std::vector<uint8_t> read;
        ASSERT_TRUE(readCodes(codes, p, line.size(), read, scale)) << "round " << round;
        for (size_t k = 0; k + 1 < line.size(); ++k) ASSERT_EQ(read[k], line[k]) << "byte " << k;
        ASSERT_EQ(read.back() & lastMask, line.back());
        ASSERT_EQ(codes.size(), shortestCoding(line, lastMask, p, scale)) << "round " << round;
      }
    }
  }
}

// In a stream, a line may keep stretches of the line above: the codes stay
// valid and as short as any coding with keeps can be.
TEST(LineCoder, KeepsOfTheLineAboveWhereTheyAreShorter) {
  std::mt19937 random(4242);
  for (uint32_t p : {0u, 1u, 2u}) {
    SCOPED_TRACE(::testing::Message() << "pattern length " << p);
    LineCoder coder(p);
    for (int round = 0; round < 150; ++round) {
      const std::vector<uint8_t> above = structuredLine(random);
      std::vector<uint8_t> line = above;  // a few stretches changed
      for (int k = 0, changes = static_cast<int>(random() % 6); k < changes; ++k) {
        const size_t at = random() % line.size(), length = 1 + random() % 40;
        for (size_t j = at; j < std::min(line.size(), at + length); ++j) line[j] = static_cast<uint8_t>(random());
      }
      const uint8_t lastMask = round % 2 ? 0xFF : 0xC0;
      line.back() &= lastMask;
      std::vector<uint8_t> codes;
      coder.encode(line, lastMask, codes, above);

      std::vector<uint8_t> read;
      ASSERT_TRUE(readCodes(codes, p, line.size(), read, 1, above)) << "round " << round;
      for (size_t k = 0; k + 1 < line.size(); ++k) ASSERT_EQ(read[k], line[k]) << "byte " << k;
      ASSERT_EQ(read.back() & lastMask, line.back());
      ASSERT_EQ(codes.size(), shortestCoding(line, lastMask, p, 1, above)) << "round " << round;
    }
  }
}

TEST(LineCoder, SplitsLongRunsAtTheCountLimits) {
  struct Case {
    std::vector<uint8_t> line;
    uint32_t patternLength;
    std::vector<uint8_t> codes;
  };
  const Case cases[] = {
      {std::vector<uint8_t>(300, 0x00), 2, {0x7F, 0x7F, 0x2E}},
      {std::vector<uint8_t>(254, 0xFF), 2, {0xFF, 0xFF}},
      {std::vector<uint8_t>(600, 0x55), 1, {0x00, 0xFF, 0x55, 0x00, 0xFF, 0x55, 0x00, 0x5A, 0x55}},
      {std::vector<uint8_t>(2, 0x55), 1, {0x00, 0x02, 0x55}},
      {std::vector<uint8_t>(3, 0x55), 2, {0x80, 0x03, 0x55, 0x55, 0x55}},
  };
  for (const Case &c : cases) {
    LineCoder coder(c.patternLength);
    std::vector<uint8_t> codes;
    coder.encode(c.line, 0xFF, codes);
    EXPECT_EQ(codes, c.codes);
  }
}

TEST(LineCoder, FreeBitsOfTheLastByteExtendARun) {
  // Width 13: the last byte holds 5 pixels, all black; its other bits are free.
  LineCoder coder(2);
  std::vector<uint8_t> codes;
  coder.encode(std::vector<uint8_t>{0xFF, 0xF8}, 0xF8, codes);
  EXPECT_EQ(codes, (std::vector<uint8_t>{0x82}));
}

}  // namespace
}  // namespace duvoz::encode
