// SPDX-License-Identifier: MIT
// The byte path (one-plane, 8-bit and 24-bit images): every code form, the
// vertical repeat, the line delivery and its breaks, data that ends early,
// and lines wider than the smallest line buffer; and the one table of code
// forms that both the byte and the four-plane path decode.
#include "tests/img/img_session.h"
#include "tests/img/reference_decoder.h"
#include "tests/img/reference_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace duvoz::imgtest {
namespace {

using testhost::ImgCodes;
using testhost::ImgHeader;
using testhost::imgFile;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(ByteDecoder, OneLineOfEveryCodeForm) {
  ImgSession s(imgFile(ImgHeader{.patternLength = 2, .width = 72, .height = 1},
                       ImgCodes().raw({0x81, 0x02, 0x80, 0x02, 0x0F, 0xF0, 0x00, 0x02, 0xC3, 0x3C})));
  ASSERT_EQ(s.open(), 0);
  EXPECT_EQ(s.proc->lineBytes, 9u);
  EXPECT_EQ(s.read(), 0);
  ASSERT_THAT(s.out.ids(), ElementsAre(SORTN_SCAN_LINE, SORTN_BREAK));
  EXPECT_THAT(hexLines(s.lines()), ElementsAre("00 FF FF F0 0F 3C C3 3C C3"));
  EXPECT_EQ(s.out.calls()[1].kind, SOBRK_END);
  EXPECT_EQ(s.out.calls()[1].zero, 0);
}

TEST(ByteDecoder, ThreeLinesWithAVerticalRepeat) {
  ImgSession s(imgFile(ImgHeader{.patternLength = 2, .width = 16, .height = 3},
                       ImgCodes().raw({0x00, 0x00, 0xFF, 0x02, 0x80, 0x02, 0xF0, 0x0F, 0x82})));
  ASSERT_EQ(s.open(), 0);
  VwSetUser(11, 12, s.proc);
  BreakProbe probe;
  probeBreaks(s, probe);
  EXPECT_EQ(s.read(), 0);
  EXPECT_THAT(s.out.ids(), ElementsAre(40, 13, 40, 13, 40, 13));
  EXPECT_THAT(hexLines(s.lines()), ElementsAre("0F F0", "0F F0", "00 00"));
  EXPECT_THAT(probe.kind, ElementsAre(SOBRK_LINE, SOBRK_LINE, SOBRK_END));
  EXPECT_THAT(probe.curLine, ElementsAre(1, 2, 3));
  EXPECT_THAT(probe.repeatCount, ElementsAre(2, 1, 0));
  for (const auto &c : s.out.calls()) {
    EXPECT_EQ(c.user1, 11);
    EXPECT_EQ(c.user2, 12);
    if (c.id == SORTN_SCAN_LINE) {
      EXPECT_EQ(c.pointer, s.proc->lineBuf);
    } else {
      EXPECT_EQ(c.zero, 0);
    }
  }
  // The image has ended: nothing more is read or sent.
  s.out.clear();
  const auto fileCalls = s.trace().size();
  const uint32_t position = readingPosition(s.proc);
  EXPECT_EQ(s.read(), 0);
  EXPECT_TRUE(s.out.calls().empty());
  EXPECT_EQ(s.trace().size(), fileCalls);
  EXPECT_EQ(readingPosition(s.proc), position);
}

// One table for every code form on both paths: planes 1 takes the byte path,
// planes 4 the four-plane path.
struct CodeCase {
  const char *name;
  uint16_t planes;
  uint16_t width;
  uint16_t height;
  uint16_t patternLength;
  std::vector<uint8_t> codes;
  std::vector<std::string> lines;
};

std::string repeatedHex(const std::string &byte, int times) {
  std::string s = byte;
  for (int i = 1; i < times; ++i) s += " " + byte;
  return s;
}

class LineCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(LineCodes, DeliverExactlyTheseLines) {
  const CodeCase &c = GetParam();
  ImgSession s(imgFile(ImgHeader{.planes = c.planes, .patternLength = c.patternLength, .width = c.width, .height = c.height},
                       c.codes));
  ASSERT_EQ(s.open(), 0);
  EXPECT_EQ(s.read(), 0);
  EXPECT_THAT(hexLines(s.lines()), ElementsAreArray(c.lines));
  ASSERT_FALSE(s.out.calls().empty());
  EXPECT_EQ(s.out.calls().back().kind, SOBRK_END);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, LineCodes,
    ::testing::Values(
        CodeCase{"SolidRunsOfBothKinds", 1, 32, 1, 2, {0x02, 0x82}, {"FF FF 00 00"}},
        CodeCase{"SolidRunOfTheLongestCount", 1, 1016, 1, 2, {0x7F}, {repeatedHex("FF", 127)}},
        CodeCase{"SolidRunOfTheLongestCountOfSetBits", 1, 1016, 1, 2, {0xFF}, {repeatedHex("00", 127)}},
        CodeCase{"PatternRunOfCountZeroMidLineWritesOneCopy", 1, 24, 1, 2, {0x81, 0x00, 0x00, 0x12, 0x34}, {"00 ED CB"}},
        CodeCase{"PatternRunOfCountN", 1, 48, 1, 3, {0x00, 0x02, 0x01, 0x02, 0x03}, {"FE FD FC FE FD FC"}},
        CodeCase{"PatternRunBeyondTheLineEnd", 1, 32, 2, 2, {0x00, 0xFF, 0x12, 0x34, 0x80, 0x04, 1, 2, 3, 4},
                 {"ED CB ED CB", "FE FD FC FB"}},
        CodeCase{"PatternLengthZeroWritesNothing", 1, 8, 1, 0, {0x00, 0x05, 0x80, 0x01, 0x0F}, {"F0"}},
        CodeCase{"ScanLineRunWithoutCountWritesNothing", 1, 16, 1, 2, {0x00, 0x00, 0x07, 0x80, 0x02, 0x0F, 0xF0},
                 {"F0 0F"}},
        CodeCase{"CountlessScanLineRunKeepsThePendingCount", 1, 8, 4, 2,
                 {0x00, 0x00, 0xFF, 0x03, 0x00, 0x00, 0x07, 0x80, 0x01, 0x0F, 0x82}, {"F0", "F0", "F0", "00"}},
        CodeCase{"EmptyBitStringKeepsTheLineStart", 1, 8, 4, 2,
                 {0x80, 0x00, 0x00, 0x00, 0xFF, 0x03, 0x80, 0x01, 0x0F, 0x01}, {"F0", "F0", "F0", "FF"}},
        CodeCase{"BytesPastTheLineEndDoNotCarryOver", 1, 24, 2, 2, {0x05, 0x80, 0x03, 0x01, 0x02, 0x03},
                 {"FF FF FF", "FE FD FC"}},
        CodeCase{"RepeatCountZeroGoesOutOnce", 1, 8, 2, 2, {0x00, 0x00, 0xFF, 0x00, 0x80, 0x01, 0x0F, 0x81}, {"F0", "00"}},
        CodeCase{"RepeatCountOneGoesOutOnce", 1, 8, 2, 2, {0x00, 0x00, 0xFF, 0x01, 0x80, 0x01, 0x0F, 0x81}, {"F0", "00"}},
        CodeCase{"RepeatCountN", 1, 8, 5, 2, {0x00, 0x00, 0xFF, 0x03, 0x80, 0x01, 0x0F, 0x81, 0x01},
                 {"F0", "F0", "F0", "00", "FF"}},
        CodeCase{"LaterScanLineRunReplacesTheCount", 1, 8, 4, 2,
                 {0x00, 0x00, 0xFF, 0x05, 0x00, 0x00, 0xFF, 0x02, 0x80, 0x01, 0x0F, 0x81, 0x01},
                 {"F0", "F0", "00", "FF"}},
        CodeCase{"RepeatPastTheLastLineIsCutShort", 1, 8, 3, 2, {0x00, 0x00, 0xFF, 0x05, 0x80, 0x01, 0x0F, 0x81},
                 {"F0", "F0", "F0"}},
        CodeCase{"DataEndingEarlyGivesZeroLines", 1, 16, 5, 2, {0x80, 0x02, 0x01, 0x02, 0x03},
                 {"FE FD", "FF FF", "00 00", "00 00", "00 00"}},
        CodeCase{"CodeCutByTheEndIsCompletedWith0xFF", 1, 24, 2, 2, {0x80, 0x03, 0x12}, {"ED 00 00", "00 00 00"}},
        CodeCase{"FourPlanesPatternRunPerPlane", 4, 16, 1, 1, {0x00, 0x02, 0x0F, 0x02, 0x82, 0x82},
                   {"33 33 22 22 33 33 22 22"}},
        // Unlike the byte path, a pattern run of count 0 writes nothing.
        CodeCase{"FourPlanesPatternRunOfCountZeroWritesNothing", 4, 16, 1, 1, {0x81, 0x00, 0x00, 0x5A, 0x01, 0x02, 0x02, 0x02},
                   {"EE EE EE EE FF FF FF FF"}},
        CodeCase{"FourPlanesPatternLengthZeroWritesNothing", 4, 8, 1, 0, {0x00, 0x03, 0x01, 0x01, 0x01, 0x01},
                   {"FF FF FF FF"}},
        CodeCase{"FourPlanesSolidRunsSetAndClearOnlyTheirPlane", 4, 8, 1, 2, {0x81, 0x01, 0x81, 0x01}, {"AA AA AA AA"}},
        CodeCase{"FourPlanesScanLineRunAtTheStartOfPlaneTwo", 4, 8, 3, 2,
                   {0x80, 0x01, 0x0F, 0x01, 0x00, 0x00, 0xFF, 0x02, 0x81, 0x80, 0x01, 0xAA, 0x01, 0x01, 0x01, 0x01},
                   {"3B 3B 2A 2A", "3B 3B 2A 2A", "FF FF FF FF"}},
        CodeCase{"FourPlanesLaterScanLineRunReplacesTheCount", 4, 8, 4, 2,
                   {0x00, 0x00, 0xFF, 0x02, 0x01, 0x00, 0x00, 0xFF, 0x03, 0x01, 0x01, 0x01, 0x81, 0x81, 0x81, 0x81},
                   {"FF FF FF FF", "FF FF FF FF", "FF FF FF FF", "00 00 00 00"}},
        CodeCase{"FourPlanesCountlessScanLineRunWritesNothing", 4, 8, 1, 2, {0x00, 0x00, 0x07, 0x01, 0x01, 0x81, 0x01},
                   {"BB BB BB BB"}},
        CodeCase{"FourPlanesDataEndingInTheFirstLine", 4, 8, 2, 2, {0x80, 0x01, 0x0F}, {"11 11 00 00", "00 00 00 00"}},
        CodeCase{"FourPlanesRepeatCountsZeroAndOneGoOutOnce", 4, 8, 3, 2,
                   {0x00, 0x00, 0xFF, 0x00, 0x01, 0x01, 0x01, 0x01, 0x81, 0x00, 0x00, 0xFF, 0x01, 0x01, 0x81, 0x81,
                    0x81, 0x81, 0x81, 0x81},
                   {"FF FF FF FF", "22 22 22 22", "00 00 00 00"}},
        CodeCase{"FourPlanesRepeatPastTheLastLineIsCutShort", 4, 8, 2, 2, {0x00, 0x00, 0xFF, 0x09, 0x01, 0x01, 0x01, 0x01},
                   {"FF FF FF FF", "FF FF FF FF"}}),
    [](const auto &row) { return std::string(row.param.name); });

// Kinds other than one plane decode the same way; only lineBytes differs.
TEST(ByteDecoder, EightAndTwentyFourBitLinesAreTheDecodedBytes) {
  struct Case {
    uint16_t word8, width;
    uint32_t lineBytes;
  };
  for (const Case c : {Case{1, 16, 16}, Case{1, 3, 4}, Case{2, 3, 10}, Case{2, 8, 24}}) {
    SCOPED_TRACE(c.width);
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < c.lineBytes; ++i) data.push_back(static_cast<uint8_t>(i * 17));
    ImgSession s(imgFile(ImgHeader{.headerLength = 9, .planes = 8, .width = c.width, .height = 2, .word8 = c.word8},
                         ImgCodes().bits(data).solid(false, 1).bits(data)));
    ASSERT_EQ(s.open(), 0);
    EXPECT_EQ(s.proc->lineBytes, c.lineBytes);
    s.out.setLineBytes(c.lineBytes);
    s.read();
    std::vector<uint8_t> want;
    for (uint8_t b : data) want.push_back(static_cast<uint8_t>(~b));
    auto second = want;
    second[0] = 0xFF;  // the solid run of one clear byte, then the bit string from byte 1 on
    for (uint32_t i = 1; i < c.lineBytes; ++i) second[i] = static_cast<uint8_t>(~data[i - 1]);
    EXPECT_THAT(s.lines(), ElementsAre(want, second));
  }
}

// "00 00" at the start of a line with nothing after it: the missing bytes
// make a scan-line run of count 255.
TEST(ByteDecoder, DataEndingAfterZeroZeroAtALineStartRepeats255Times) {
  ImgSession s(imgFile(ImgHeader{.width = 8, .height = 300}, ImgCodes().raw({0x80, 0x01, 0x0F, 0x00, 0x00})));
  ASSERT_EQ(s.open(), 0);
  BreakProbe probe;
  probeBreaks(s, probe);
  s.read();
  ASSERT_EQ(probe.repeatCount.size(), 300u);
  EXPECT_EQ(probe.repeatCount[0], 0);
  for (unsigned k = 1; k <= 255; ++k) ASSERT_EQ(probe.repeatCount[k], 256 - k) << "copy " << k;
  EXPECT_EQ(probe.repeatCount[256], 0);
}

// With a line size of 0 every code makes a line, a scan-line run with a
// count as many lines as it says; the last two codes end too near the
// data's end for the buffered path, and are lines all the same.
TEST(ByteDecoder, LineSizeZeroMakesEveryCodeALine) {
  ImgSession s(imgFile(ImgHeader{.width = 0, .height = 7},
                       ImgCodes().raw({0x01, 0x00, 0x00, 0xFF, 0x03, 0x81, 0x80, 0x02, 0xAA, 0xBB, 0x00, 0x02, 0xCC, 0xDD})));
  ASSERT_EQ(s.open(), 0);
  s.read();
  EXPECT_EQ(s.lines().size(), 7u);
  EXPECT_EQ(readingPosition(s.proc), 16u + 14u);  // every code read, no byte past them
}

TEST(ByteDecoder, HeightZeroSendsNothingAndReadsNothing) {
  ImgSession s(imgFile(ImgHeader{.width = 8, .height = 0}, ImgCodes().solid(false, 1)));
  ASSERT_EQ(s.open(), 0);
  const uint32_t position = readingPosition(s.proc);
  EXPECT_EQ(s.read(), 0);
  EXPECT_TRUE(s.out.calls().empty());
  EXPECT_EQ(readingPosition(s.proc), position);
}

TEST(ByteDecoder, RepeatCutAtTheLastLineReadsNoFurther) {
  ImgSession s(imgFile(ImgHeader{.width = 8, .height = 3}, ImgCodes().repeat(5).bits({0x0F}).solid(false, 1)));
  ASSERT_EQ(s.open(), 0);
  s.read();
  EXPECT_THAT(hexLines(s.lines()), ElementsAre("F0", "F0", "F0"));
  EXPECT_EQ(readingPosition(s.proc), 16u + 7u);
}

// Break answers: anything but 0 stops at once; the answer to the end break
// does not matter.
TEST(ByteDecoder, BreakAnswersStopOrGoOn) {
  std::vector<uint8_t> codes;
  for (int i = 0; i < 6; ++i) codes.insert(codes.end(), {0x80, 0x01, static_cast<uint8_t>(i)});
  const auto file = imgFile(ImgHeader{.width = 8, .height = 6}, codes);
  for (int answer : {1, -1, 0x100, 0x10000}) {
    SCOPED_TRACE(answer);
    ImgSession s(file);
    ASSERT_EQ(s.open(), 0);
    s.out.setBreakScript(testhost::answers({0, answer, 0, answer, answer, answer}));
    EXPECT_EQ(s.read(), 0);
    EXPECT_EQ(s.lines().size(), 2u);
    EXPECT_EQ(s.saved().curLine, 2);
    s.read();
    EXPECT_EQ(s.lines().size(), 4u);
    s.read();
    EXPECT_EQ(s.lines().size(), 5u);
    s.read();  // the last line: its end break's answer is not read
    EXPECT_EQ(s.lines().size(), 6u);
    EXPECT_TRUE(s.ended());
    s.out.clear();
    s.read();
    EXPECT_TRUE(s.out.calls().empty());
  }
}

// A stop outside a repeat changes nothing in what follows.
TEST(ByteDecoder, StopAfterLineTenOfFiftyGoesOnWithLineEleven) {
  std::mt19937 rng(10);
  std::vector<uint8_t> codes;
  for (int line = 0; line < 50; ++line) {
    std::vector<uint8_t> bits(13);
    for (auto &b : bits) b = static_cast<uint8_t>(rng());
    if (line % 7 == 3) codes.insert(codes.end(), {0x00, 0x00, 0xFF, 0x01});
    ImgCodes c;
    c.bits(bits);
    codes.insert(codes.end(), c.bytes().begin(), c.bytes().end());
  }
  const auto file = imgFile(ImgHeader{.width = 100, .height = 50}, codes);
  const auto whole = testhost::decodeBytes(file);
  ImgSession s(file);
  ASSERT_EQ(s.open(), 0);
  s.out.setBreakScript(testhost::stopAfterLine(10));
  s.read();
  EXPECT_EQ(s.lines().size(), 10u);
  s.read();
  EXPECT_EQ(s.lines(), whole.lines());
  EXPECT_EQ(whole.lines().size(), 50u);
}

// Decoding takes no memory: with every allocation failing, the whole image
// still comes out, read plane line by plane line and as one stream.
TEST(ByteDecoder, DecodingAllocatesNothing) {
  struct Case {
    const char *name;
    uint16_t version, headerLength, planes;
    std::optional<uint16_t> word8;
  };
  const Case cases[] = {
      {"one plane", 1, 8, 1, {}},
      {"four planes", 1, 8, 4, {}},
      {"version 3, one plane", 3, 8, 1, {}},
      {"version 3, four planes", 3, 8, 4, {}},
      {"9 words, word 8 = 1, three planes", 1, 9, 3, 1},
      {"9 words, word 8 = 3: counts x 3", 1, 9, 1, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> codes = ImgCodes().repeat(3).solid(false, 9).raw({0x00, 0x01}).bytes();
    codes.insert(codes.end(), 700, 0x3C);  // a pattern longer than the smallest pattern buffer
    ImgSession s(imgFile(ImgHeader{.version = c.version,
                                   .headerLength = c.headerLength,
                                   .planes = c.planes,
                                   .patternLength = 700,
                                   .width = 40,
                                   .height = 6,
                                   .word8 = c.word8},
                         codes));
    ASSERT_EQ(s.open(), 0);
    testhost::AllocFailure fail(testhost::always());
    s.read();
    EXPECT_EQ(s.lines().size(), 6u);
    EXPECT_EQ(fail.allocations(), 0u);
  }
}

// Lines longer than the smallest line buffer are decoded whole; codes that
// run past the line and past the buffer leave every byte of the line as the
// codes say (the sanitizer build checks that nothing lands outside).
TEST(ByteDecoder, WideLinesAreDecodedWhole) {
  struct Case {
    const char *name;
    uint16_t headerLength, planes, word8, width, patternLength;
  };
  const Case cases[] = {
      {"24-bit, 3000 pixels", 9, 24, 2, 3000, 2},
      {"24-bit, 21846 pixels", 9, 24, 2, 21846, 7},
      {"8-bit, 65535 pixels", 9, 8, 1, 65535, 512},
      {"one plane, 65535 pixels", 8, 1, 0, 65535, 300},
      {"one plane, pattern length 65535", 8, 1, 0, 800, 65535},
  };
  std::mt19937 rng(3000);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ImgHeader h{.headerLength = c.headerLength, .planes = c.planes, .patternLength = c.patternLength,
                .width = c.width, .height = 4};
    if (c.headerLength == 9) h.word8 = c.word8;
    const uint32_t lineBytes = referenceHeader(imgFile(h, ImgCodes())).lineBytes;
    // Three lines of codes: the fourth comes from past the end.
    const auto file = imgFile(h, randomLineCodes(rng, lineBytes, c.patternLength, 3));
    ImgSession s(file);
    ASSERT_EQ(s.open(), 0);
    ASSERT_EQ(s.proc->lineBytes, lineBytes);
    expectWholeBuffersAsReference(s, file, 4);
  }
}

}  // namespace
}  // namespace duvoz::imgtest
