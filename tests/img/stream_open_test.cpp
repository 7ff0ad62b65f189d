// SPDX-License-Identifier: MIT
// Opening a stream: the file-type check, the file information, the header and
// the image kind, where the scan-line data begins, the line size and the line
// buffer; closing it; and the calls that find no open stream.
#include "tests/img/img_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace duvoz::imgtest {
namespace {

using testhost::AllocFailure;
using testhost::ImgCodes;
using testhost::ImgHeader;
using testhost::imgFile;
using testhost::imgWords;
using ::testing::ElementsAre;

struct KindCase {
  const char *name;
  uint16_t planes;
  uint16_t headerLength;
  std::optional<uint16_t> word8;
  uint16_t imageKind;
  uint16_t bitsPerPixel;
  uint16_t headerExtra;
  uint32_t dataStart;  // where the reading position stands after the open
};

class ImageKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(ImageKind, HeaderDecidesKindDepthAndWhereTheDataBegins) {
  const KindCase &c = GetParam();
  ImgHeader h{.headerLength = c.headerLength, .planes = c.planes, .patternLength = 3, .width = 100, .height = 50,
              .word8 = c.word8};
  // Words past the ones read stand for a palette or a tag: never scan-line data.
  for (uint32_t i = 9; i < c.headerLength; ++i) h.moreWords.push_back(static_cast<uint16_t>(0x0F00 + i));
  ImgSession s(imgFile(h, ImgCodes().solid(false, 127)));
  memset(&s.info, 0xAB, sizeof s.info);
  ASSERT_EQ(s.open(), 0);

  EXPECT_EQ(s.info.infoCodeA, 4);
  EXPECT_EQ(s.info.infoCodeB, 3);
  EXPECT_STREQ(s.info.formatName, "GEM Bitmap (IMG)");
  EXPECT_EQ(static_cast<uint8_t>(s.info.formatName[17]), 0xAB);  // nothing written past the name

  const ImgBitmapHeader &b = s.proc->header;
  EXPECT_EQ(b.structSize, 20);
  EXPECT_EQ(b.imageKind, c.imageKind);
  EXPECT_EQ(b.bitsPerPixel, c.bitsPerPixel);
  EXPECT_EQ(b.width, 100);
  EXPECT_EQ(b.tileWidth, 100);
  EXPECT_EQ(b.height, 50);
  EXPECT_EQ(b.tileHeight, 1);
  EXPECT_EQ(b.planes, 1);
  EXPECT_EQ(b.reservedA, 0);
  EXPECT_EQ(b.reservedB, 0);
  EXPECT_EQ(s.proc->headerLength, c.headerLength);
  EXPECT_EQ(s.proc->headerExtra, c.headerExtra);
  EXPECT_EQ(s.proc->patternLength, 3);
  EXPECT_EQ(s.saved().curLine, 0);
  EXPECT_EQ(s.saved().repeatCount, 0);
  EXPECT_EQ(s.tell().seekPos, c.dataStart);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ImageKind,
    ::testing::Values(
        KindCase{"OnePlaneEightWords", 1, 8, {}, KIND_MONO, 1, 5, 16},
        KindCase{"OnePlaneNineWordsReadsWord8", 1, 9, 2, KIND_MONO, 1, 2, 18},
        KindCase{"OnePlaneTenWords", 1, 10, 0x0F09, KIND_MONO, 1, 5, 20},
        KindCase{"OnePlaneShortHeaderLength", 1, 7, {}, KIND_MONO, 1, 5, 16},
        KindCase{"FourPlanesEightWords", 4, 8, {}, KIND_PLANAR16, 4, 5, 16},
        KindCase{"FourPlanesTenWords", 4, 10, 0x0F09, KIND_PLANAR16, 4, 5, 20},
        KindCase{"FourPlanesFiftyNineWords", 4, 59, 0x0F09, KIND_PLANAR16, 4, 5, 118},
        KindCase{"TwoPlanesHeaderLengthZero", 2, 0, {}, KIND_PLANAR16, 4, 5, 16},
        KindCase{"ThreePlanesEightWords", 3, 8, {}, KIND_PLANAR16, 4, 5, 16},
        KindCase{"FivePlanesEightWords", 5, 8, {}, KIND_RGB24, 24, 5, 16},
        KindCase{"EightPlanesTenWords", 8, 10, 0x0F09, KIND_RGB24, 24, 5, 20},
        KindCase{"SixteenPlanesElevenWords", 16, 11, 0x0F09, KIND_RGB24, 24, 5, 22},
        KindCase{"TwentyFourPlanesElevenWords", 24, 11, 0x0F09, KIND_RGB24, 24, 5, 22},
        KindCase{"ThirtyTwoPlanesEightWords", 32, 8, {}, KIND_RGB24, 24, 5, 16},
        KindCase{"FifteenPlanesWithoutTagTakeTheFourPlanePath", 15, 14, 0x0F09, KIND_PLANAR16, 4, 5, 28},
        KindCase{"TwelvePlanesTakeTheFourPlanePath", 12, 8, {}, KIND_PLANAR16, 4, 5, 16},
        KindCase{"NoPlanesTakeTheFourPlanePath", 0, 8, {}, KIND_PLANAR16, 4, 5, 16},
        KindCase{"EightPlanesNineWordsOdd", 8, 9, 1, KIND_PALETTE8, 8, 1, 18},
        KindCase{"EightPlanesNineWordsEven", 8, 9, 2, KIND_RGB24, 24, 2, 18},
        KindCase{"FourPlanesNineWordsOdd", 4, 9, 3, KIND_PALETTE8, 8, 3, 18},
        KindCase{"NoPlanesNineWordsZero", 0, 9, 0, KIND_RGB24, 24, 0, 18},
        KindCase{"ThreePlanesNineWordsAllBits", 3, 9, 0xFFFF, KIND_PALETTE8, 8, 0xFFFF, 18}),
    [](const auto &row) { return std::string(row.param.name); });

// The skipped header words must not be decoded as codes: words of zeros
// would otherwise make scan-line runs and pattern runs.
TEST(StreamOpen, LongHeaderWordsAreSkippedNotDecoded) {
  for (uint16_t headerLength : {uint16_t{10}, uint16_t{59}}) {
    SCOPED_TRACE(headerLength);
    ImgHeader h{.headerLength = headerLength, .planes = 4, .width = 8, .height = 1};
    h.moreWords.assign(headerLength - 8u, 0x0000);
    ImgSession s(imgFile(h, ImgCodes().bits({0x0F}).solid(false, 1).solid(true, 1).bits({0xAA})));
    ASSERT_EQ(s.open(), 0);
    s.read();
    EXPECT_THAT(hexLines(s.lines()), ElementsAre("3B 3B 2A 2A"));
  }
}

// A header longer than the file: the data begins past its end, so every
// line comes from 0xFF codes.
TEST(StreamOpen, HeaderLongerThanTheFileLeavesTheInputAtItsEnd) {
  for (uint16_t planes : {uint16_t{1}, uint16_t{4}}) {
    ImgHeader h{.headerLength = 59, .planes = planes, .width = 16, .height = 3};
    auto bytes = imgFile(h, ImgCodes());
    bytes.insert(bytes.end(), {0x80, 0x02, 0x12, 0x34});  // inside the header's words 8 and 9
    ImgSession s(bytes);
    ASSERT_EQ(s.open(), 0);
    s.read();
    const size_t lineBytes = planes == 1 ? 2 : 8;
    EXPECT_EQ(s.lines(), std::vector<std::vector<uint8_t>>(3, std::vector<uint8_t>(lineBytes, 0x00)));
    EXPECT_TRUE(s.ended());
  }
}

TEST(StreamOpen, WrongFileTypeTouchesNothing) {
  for (int16_t id : {int16_t{1512}, int16_t{0}, int16_t{-1513}, int16_t{1514}}) {
    ImgSession s(imgFile(ImgHeader{.width = 8, .height = 1}, ImgCodes()));
    memset(&s.info, 0x5A, sizeof s.info);
    std::vector<uint8_t> before(reinterpret_cast<uint8_t *>(s.proc),
                                reinterpret_cast<uint8_t *>(s.proc) + sizeof(ImgProc));
    EXPECT_EQ(s.open(id), -1);
    for (size_t i = 0; i < sizeof s.info; ++i) ASSERT_EQ(reinterpret_cast<uint8_t *>(&s.info)[i], 0x5A);
    EXPECT_EQ(0, memcmp(before.data(), s.proc, sizeof(ImgProc)));
    EXPECT_TRUE(s.trace().empty());
  }
}

// A file that ends inside the header: every missing byte reads 0xFF.
TEST(StreamOpen, TruncatedHeadersReadMissingBytesAs0xFF) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint16_t kind, width, height, patternLength;
  };
  const std::vector<Case> cases = {
      {{}, KIND_PLANAR16, 0xFFFF, 0xFFFF, 0xFFFF},                                     // empty file
      {{0, 1, 0, 8, 0, 1, 0, 2, 0, 85, 0, 85, 0x01}, KIND_MONO, 0x01FF, 0xFFFF, 2},    // ends in word 6
      {{0, 1, 0, 9, 0, 4, 0, 2, 0, 85, 0, 85, 0, 8, 0, 3}, KIND_PALETTE8, 8, 3, 2},  // word 8 missing: odd
      {{0, 1, 0, 9, 0, 4, 0, 2, 0, 85, 0, 85, 0, 8, 0, 3, 0x12}, KIND_PALETTE8, 8, 3, 2},
      {{0, 1, 0, 9, 0, 4, 0, 2, 0, 85, 0, 85, 0, 8, 0, 3, 0x12, 0x34}, KIND_RGB24, 8, 3, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(hex(c.bytes));
    ImgSession s(c.bytes);
    ASSERT_EQ(s.open(), 0);
    EXPECT_EQ(s.proc->header.imageKind, c.kind);
    EXPECT_EQ(s.proc->header.width, c.width);
    EXPECT_EQ(s.proc->header.height, c.height);
    EXPECT_EQ(s.proc->patternLength, c.patternLength);
  }
  ImgSession empty({});
  ASSERT_EQ(empty.open(), 0);
  EXPECT_EQ(empty.proc->lineBytes, 32768u);
  EXPECT_EQ(empty.proc->header.bitsPerPixel, 4);
  EXPECT_EQ(empty.proc->headerLength, 0xFFFF);
}

struct WidthCase {
  uint16_t planes;
  std::optional<uint16_t> word8;
  uint16_t width;
  uint32_t lineBytes;
  uint32_t wholeLine;  // bytes a line occupies in the buffer
};

// Line sizes, never cut to 16 bits, and a line buffer that always holds a
// whole line and starts zero-filled.
TEST(StreamOpen, LineSizeAndLineBuffer) {
  const WidthCase cases[] = {
      {1, {}, 100, 13, 13},          {4, {}, 100, 51, 52},           {8, 1, 100, 101, 101},
      {8, 2, 100, 301, 301},         {8, 2, 16, 48, 48},             {8, 2, 17, 52, 52},
      {1, {}, 65535, 8192, 8192},    {4, {}, 16384, 8192, 8192},     {4, {}, 16385, 8193, 8196},
      {4, {}, 20000, 10000, 10000},  {4, {}, 65535, 32768, 32768},   {8, 1, 8192, 8192, 8192},
      {8, 1, 65535, 65536, 65536},   {8, 2, 2730, 8191, 8191},       {8, 2, 3000, 9000, 9000},
      {8, 2, 21845, 65536, 65536},   {8, 2, 21846, 65539, 65539},    {1, {}, 0, 0, 0},
      {4, {}, 0, 0, 0},              {4, {}, 1, 1, 4},
  };
  for (const WidthCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << "planes " << c.planes << " width " << c.width);
    ImgHeader h{.headerLength = static_cast<uint16_t>(c.word8 ? 9 : 8), .planes = c.planes, .width = c.width,
                .height = 1, .word8 = c.word8};
    ImgSession s(imgFile(h, ImgCodes()));
    ASSERT_EQ(s.open(), 0);
    EXPECT_EQ(s.proc->lineBytes, c.lineBytes);
    ASSERT_NE(s.proc->lineBuf, nullptr);
    ASSERT_GE(s.proc->lineBufSize, std::max(8192u, c.wholeLine));
    for (uint32_t i = 0; i < s.proc->lineBufSize; ++i) ASSERT_EQ(s.proc->lineBuf[i], 0) << "byte " << i;
  }
}

TEST(StreamOpen, NoMemoryForTheLineBufferGivesMinusSix) {
  ImgSession s(imgFile(ImgHeader{.planes = 4, .width = 8, .height = 2}, ImgCodes().solid(false, 1)));
  {
    AllocFailure fail(testhost::always());
    memset(&s.info, 0, sizeof s.info);
    EXPECT_EQ(s.open(), -6);
  }
  EXPECT_STREQ(s.info.formatName, "GEM Bitmap (IMG)");
  EXPECT_EQ(s.proc->header.imageKind, 0);
  EXPECT_EQ(s.proc->header.structSize, 20);
  EXPECT_EQ(s.proc->lineBuf, nullptr);
  EXPECT_TRUE(s.trace().empty());  // the header is not read

  EXPECT_EQ(s.section(), 0);
  EXPECT_THAT(s.out.ids(), ElementsAre(SORTN_SECTION_KIND, SORTN_BITMAP_HEADER));
  s.out.clear();
  EXPECT_EQ(s.read(), 0);
  EXPECT_TRUE(s.out.calls().empty());
  EXPECT_TRUE(s.trace().empty());
  s.close();
  s.close();
}

// A wide line needs a larger buffer than the smallest one; without it the
// open fails the same way.
TEST(StreamOpen, NoMemoryForAWideLineGivesMinusSix) {
  struct Case {
    uint16_t planes;
    std::optional<uint16_t> word8;
    uint16_t width;
  };
  for (const Case c : {Case{8, 2, 21000}, Case{4, {}, 65000}, Case{8, 1, 65535}}) {
    SCOPED_TRACE(c.width);
    ImgHeader h{.headerLength = static_cast<uint16_t>(c.word8 ? 9 : 8), .planes = c.planes, .width = c.width,
                .height = 3, .word8 = c.word8};
    ImgSession s(imgFile(h, ImgCodes().solid(false, 1)));
    {
      AllocFailure fail(testhost::AllocRule([](unsigned, size_t size) { return size >= 30000; }));
      EXPECT_EQ(s.open(), -6);
      EXPECT_GE(fail.allocations(), 1u);
    }
    EXPECT_EQ(s.read(), 0);
    EXPECT_TRUE(s.out.calls().empty());
    s.close();
    ASSERT_EQ(s.open(), 0);  // the same record opens once memory is there
    EXPECT_GE(s.proc->lineBufSize, s.proc->lineBytes);
  }
}

// Closing gives back only the buffer the record holds, once; the sanitizer
// build catches a double release, the leak checker a buffer never given back.
TEST(StreamOpen, CloseReleasesOnlyWhatIsHeldAndOnlyOnce) {
  const auto bytes = imgFile(ImgHeader{.width = 8, .height = 1}, ImgCodes().solid(false, 1));
  {
    ImgSession never(bytes);
    never.close();
    never.close();
  }
  {
    ImgSession refused(bytes);
    EXPECT_EQ(refused.open(1512), -1);
    refused.close();
  }
  {
    ImgSession twice(bytes);
    ASSERT_EQ(twice.open(), 0);
    ASSERT_EQ(twice.open(), 0);  // opened again: the first buffer is not lost
    twice.close();
    EXPECT_EQ(twice.proc->lineBuf, nullptr);
    twice.close();
  }
}

// A read finds no line buffer: it returns 0 and calls nothing, neither the
// file nor an output routine.
TEST(StreamOpen, ReadWithoutAnOpenStreamDoesNothing) {
  const auto bytes = imgFile(ImgHeader{.width = 8, .height = 2}, ImgCodes().solid(false, 1));
  ImgSession never(bytes);
  EXPECT_EQ(never.read(), 0);
  EXPECT_TRUE(never.out.calls().empty());
  EXPECT_TRUE(never.trace().empty());

  ImgSession refused(bytes);
  EXPECT_EQ(refused.open(7), -1);
  EXPECT_EQ(refused.read(), 0);
  EXPECT_TRUE(refused.out.calls().empty());

  ImgSession closed(bytes);
  ASSERT_EQ(closed.open(), 0);
  closed.out.setBreakScript(testhost::stopAfterLine(1));
  closed.read();
  closed.close();
  closed.out.clear();
  const size_t fileCalls = closed.trace().size();
  EXPECT_EQ(closed.read(), 0);
  EXPECT_TRUE(closed.out.calls().empty());
  EXPECT_EQ(closed.trace().size(), fileCalls);
}

TEST(StreamOpen, SectionWithoutAnOpenStreamSendsOnlyKindAndHeader) {
  const auto bytes = imgFile(ImgHeader{.planes = 4, .width = 8, .height = 1}, ImgCodes());
  ImgSession never(bytes);
  EXPECT_EQ(never.section(), 0);
  EXPECT_THAT(never.out.ids(), ElementsAre(SORTN_SECTION_KIND, SORTN_BITMAP_HEADER));

  // After a close the section is what it was before the close.
  ImgSession closed(bytes);
  ASSERT_EQ(closed.open(), 0);
  closed.section();
  const auto before = closed.out.ids();
  closed.out.clear();
  closed.close();
  closed.section();
  EXPECT_EQ(closed.out.ids(), before);
  EXPECT_EQ(before.size(), 20u);
}

}  // namespace
}  // namespace duvoz::imgtest
