// SPDX-License-Identifier: MIT
// The four-plane path: four plane lines merged into 4-bit pixels, the
// pattern lengths the pattern buffer must hold, and lines wider than the
// smallest line buffer. Its code forms are in the table of
// byte_decoder_test.cpp, with planes 4.
#include "tests/img/img_session.h"
#include "tests/img/reference_decoder.h"
#include "tests/img/reference_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

namespace duvoz::imgtest {
namespace {

using testhost::ImgCodes;
using testhost::ImgHeader;
using testhost::imgFile;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

ImgHeader fourPlanes(uint16_t width, uint16_t height, uint16_t patternLength = 2) {
  return ImgHeader{.planes = 4, .patternLength = patternLength, .width = width, .height = height};
}

// Plane lines 0 to 3 of an 8-pixel line: pixel values 3, 11, 3, 11, 2, 10, 2, 10.
const std::vector<uint8_t> kEightPixelLine = {0x80, 0x01, 0x0F, 0x01, 0x81, 0x80, 0x01, 0xAA};

TEST(PlanarDecoder, EightPixelLineMergesFourPlanes) {
  ImgSession s(imgFile(fourPlanes(8, 1), kEightPixelLine));
  ASSERT_EQ(s.open(), 0);
  EXPECT_EQ(s.proc->lineBytes, 4u);
  EXPECT_EQ(s.read(), 0);
  EXPECT_THAT(s.out.ids(), ElementsAre(SORTN_SCAN_LINE, SORTN_BREAK));
  EXPECT_EQ(s.out.calls()[1].kind, SOBRK_END);
  EXPECT_THAT(hexLines(s.lines()), ElementsAre("3B 3B 2A 2A"));
}

// A plane pass ends with the code that writes its last plane byte: with a
// width of 100 after 13 plane bytes, not 12, whatever codes make them up.
TEST(PlanarDecoder, PlanePassEndsWithItsLastPlaneByte) {
  std::vector<uint8_t> plane0 = {0x80, 0x0C};
  for (int i = 0; i < 12; ++i) plane0.push_back(static_cast<uint8_t>(0x11 * i));
  plane0.insert(plane0.end(), {0x80, 0x01, 0x3C});
  std::vector<uint8_t> plane1 = {0x80, 0x0D};
  for (int i = 0; i < 13; ++i) plane1.push_back(static_cast<uint8_t>(0xF0 ^ i));
  std::vector<uint8_t> codes = plane0;
  codes.insert(codes.end(), plane1.begin(), plane1.end());
  codes.insert(codes.end(), {0x0D, 0x8D});  // planes 2 and 3: one solid run of 13 each
  codes.insert(codes.end(), {0x0D, 0x0D, 0x0D, 0x0D});  // the second line
  const auto file = imgFile(fourPlanes(100, 2), codes);
  ImgSession s(file);
  ASSERT_EQ(s.open(), 0);
  EXPECT_EQ(s.proc->lineBytes, 51u);
  s.out.setLineBytes(52);  // the pass fills 52 bytes; the last one is past the line but inside the buffer
  s.read();
  const RefImage want = referenceDecode(file, 52);
  ASSERT_EQ(s.lines().size(), 2u);
  EXPECT_EQ(hex(s.lines()[0]), hex(want.lines[0].bytes));
  EXPECT_EQ(s.lines()[1], std::vector<uint8_t>(52, 0xFF));
  EXPECT_EQ(readingPosition(s.proc), file.size());
}

TEST(PlanarDecoder, LineSizeZeroMakesFourCodesALine) {
  ImgSession s(imgFile(fourPlanes(0, 2), ImgCodes().raw({0x01, 0x01, 0x01, 0x01, 0x81, 0x81, 0x81, 0x81})));
  ASSERT_EQ(s.open(), 0);
  s.read();
  EXPECT_EQ(s.lines().size(), 2u);
  EXPECT_EQ(readingPosition(s.proc), 16u + 8u);
}

TEST(PlanarDecoder, CallAfterTheEndReadsAndSendsNothing) {
  ImgSession s(imgFile(fourPlanes(8, 1), kEightPixelLine));
  ASSERT_EQ(s.open(), 0);
  s.read();
  s.out.clear();
  const uint32_t position = readingPosition(s.proc);
  EXPECT_EQ(s.read(), 0);
  EXPECT_TRUE(s.out.calls().empty());
  EXPECT_EQ(readingPosition(s.proc), position);
}

// Random plane lines whose last code often reaches past the line: the line
// buffer must be what the codes say wherever they land in it, for pattern
// lengths around the 512-byte pattern buffer and up to the largest, and
// for widths whose line is larger than the smallest line buffer.
TEST(PlanarDecoder, PatternLengthsAroundAndPastThePatternBuffer) {
  std::mt19937 rng(512);
  for (uint16_t patternLength : {uint16_t{0}, uint16_t{1}, uint16_t{511}, uint16_t{512}, uint16_t{513},
                                 uint16_t{4000}, uint16_t{65535}}) {
    SCOPED_TRACE(patternLength);
    for (uint16_t width : {uint16_t{64}, uint16_t{8192}}) {
      const auto file = imgFile(fourPlanes(width, 3, patternLength),
                                randomLineCodes(rng, (width + 7u) / 8u, patternLength, 4 * 2));
      ImgSession s(file);
      ASSERT_EQ(s.open(), 0);
      SCOPED_TRACE(width);
      expectWholeBuffersAsReference(s, file, 3);
    }
  }
}

TEST(PlanarDecoder, WidthsAboveSixteenThousandPixelsAreDecodedWhole) {
  std::mt19937 rng(16384);
  for (uint16_t width : {uint16_t{16385}, uint16_t{20000}, uint16_t{65535}}) {
    SCOPED_TRACE(width);
    const auto file = imgFile(fourPlanes(width, 3, 3), randomLineCodes(rng, (width + 7u) / 8u, 3, 4 * 2));
    ImgSession s(file);
    ASSERT_EQ(s.open(), 0);
    ASSERT_GE(s.proc->lineBufSize, (s.proc->lineBytes + 3u) & ~3u);
    expectWholeBuffersAsReference(s, file, 3);
  }
}

}  // namespace
}  // namespace duvoz::imgtest
