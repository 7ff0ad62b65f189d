// SPDX-License-Identifier: MIT
// The layouts beyond the plain format, each on a small hand-checked file:
// 2-3 planes on the four-plane path, palettes from XIMG and ST headers,
// 5-8 planes delivered as R, G, B, chunky true colour and its line padding,
// and the TIMG stream with its codes that run across lines.
#include "tests/img/img_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>

namespace duvoz::imgtest {
namespace {

using testhost::ImgCodes;
using testhost::ImgHeader;
using testhost::imgFile;
using ::testing::ElementsAre;
using Rgb = std::array<uint8_t, 3>;

constexpr uint16_t kXimg[] = {0x5849, 0x4D47};  // "XIMG"

std::vector<Rgb> paletteOf(const ImgSession &s) {
  std::vector<Rgb> entries;
  for (const auto &c : s.out.palette()) entries.push_back({c[0], c[1], c[2]});
  return entries;
}

// The four-plane palette every such file without colours of its own gets,
// by delivered value: the complement of the pixel's plane bits.
std::vector<Rgb> fixedPlanarPalette() {
  return {{0, 0, 0},       {0, 128, 128}, {128, 0, 128}, {0, 0, 128},   {128, 128, 0}, {0, 128, 0},
          {128, 0, 0},     {0, 0, 0},     {192, 192, 192}, {0, 255, 255}, {255, 0, 255}, {0, 0, 255},
          {255, 255, 0},   {0, 255, 0},   {255, 0, 0},   {255, 255, 255}};
}

// Opens, announces the section and reads to the end. R, G, B lines are
// shown as a host shows them, their bytes complemented back.
struct Decoded {
  ImgBitmapHeader header;
  std::vector<Rgb> palette;
  std::vector<std::string> lines;
  uint32_t dataStart;
};

Decoded decode(const std::vector<uint8_t> &file) {
  ImgSession s(file);
  EXPECT_EQ(s.open(), 0);
  Decoded d{s.proc->header, {}, {}, s.tell().seekPos};
  s.section();
  s.readToEnd();
  d.palette = paletteOf(s);
  auto lines = s.lines();
  if (d.header.imageKind == KIND_RGB24)
    for (auto &line : lines)
      for (auto &b : line) b = static_cast<uint8_t>(~b);
  d.lines = hexLines(lines);
  return d;
}

ImgHeader ximgHeader(uint16_t planes, uint16_t width, uint16_t height, std::vector<uint16_t> triples) {
  ImgHeader h{.headerLength = static_cast<uint16_t>(11 + triples.size()), .planes = planes, .patternLength = 1,
              .width = width, .height = height};
  h.moreWords = {kXimg[0], kXimg[1], 0};
  h.moreWords.insert(h.moreWords.end(), triples.begin(), triples.end());
  return h;
}

// Plane 0 `80 01 0F` (pixels 4-7), plane 1 a run of 0 bits: pixel values
// 0 0 0 0 1 1 1 1, delivered as their complement in four bits.
ImgCodes twoPlaneLine() { return ImgCodes().bits({0x0F}).solid(false, 1); }

TEST(TwoAndThreePlanes, MissingPlanesAreZeroBitsAndTheFixedPaletteStands) {
  const Decoded two = decode(imgFile(ImgHeader{.planes = 2, .width = 8, .height = 1}, twoPlaneLine()));
  EXPECT_EQ(two.header.imageKind, KIND_PLANAR16);
  EXPECT_EQ(two.header.bitsPerPixel, 4);
  EXPECT_THAT(two.lines, ElementsAre("FF FF EE EE"));
  EXPECT_EQ(two.palette, fixedPlanarPalette());

  // Three planes: plane 2 set for pixels 0-1 gives them value 4.
  const Decoded three =
      decode(imgFile(ImgHeader{.planes = 3, .width = 8, .height = 1}, twoPlaneLine().bits({0xC0})));
  EXPECT_THAT(three.lines, ElementsAre("BB FF EE EE"));
}

TEST(XimgPalette, ColoursGoToTheDeliveredIndexScaledRoundedAndCapped) {
  // Values 0-3: black; 500 rounds up to 128; 1001 counts as 1000; 2 rounds to 1.
  const Decoded d = decode(imgFile(ximgHeader(2, 8, 1, {0, 0, 0, 500, 1000, 1001, 2, 1, 3, 999, 998, 4}),
                                   twoPlaneLine()));
  ASSERT_EQ(d.dataStart, 2u * 23);
  std::vector<Rgb> want = fixedPlanarPalette();
  want[15] = {0, 0, 0};
  want[14] = {128, 255, 255};
  want[13] = {1, 0, 1};
  want[12] = {255, 254, 1};
  EXPECT_EQ(d.palette, want);
  EXPECT_THAT(d.lines, ElementsAre("FF FF EE EE"));  // the pixels are as without a palette
}

TEST(XimgPalette, AHeaderTooShortForItsPaletteGivesNone) {
  // Two planes want 4 triples (23 words); 14 words hold only one.
  ImgHeader h = ximgHeader(2, 8, 1, {1000, 0, 0});
  const Decoded d = decode(imgFile(h, twoPlaneLine()));
  EXPECT_EQ(d.dataStart, 28u);  // the data still starts after the header
  EXPECT_EQ(d.palette, fixedPlanarPalette());
  EXPECT_THAT(d.lines, ElementsAre("FF FF EE EE"));
  // A colour model other than RGB: no palette either.
  h = ximgHeader(2, 8, 1, std::vector<uint16_t>(12, 1000));
  h.moreWords[2] = 1;
  EXPECT_EQ(decode(imgFile(h, twoPlaneLine())).palette, fixedPlanarPalette());
}

std::vector<uint16_t> stWords(std::initializer_list<uint16_t> first) {
  std::vector<uint16_t> words(first);
  words.resize(16, 0x0000);
  return words;
}

TEST(StPalette, BothHeadersBothFormsAndTheEntriesPastThePlaneCount) {
  // 25 words, word 8 = 0x0080: 16 ST words from byte 18. Three bits a
  // component: 7 gives 255, 3 gives 109.
  ImgHeader paint{.headerLength = 25, .planes = 2, .width = 8, .height = 1};
  paint.moreWords = {0x0080};
  for (uint16_t w : stWords({0x0777, 0x0700, 0x0030, 0x0003, 0x0123})) paint.moreWords.push_back(w);
  const Decoded d = decode(imgFile(paint, twoPlaneLine()));
  EXPECT_EQ(d.dataStart, 50u);
  std::vector<Rgb> want = fixedPlanarPalette();
  want[15] = {255, 255, 255};
  want[14] = {255, 0, 0};
  want[13] = {0, 109, 0};
  want[12] = {0, 0, 109};
  EXPECT_EQ(d.palette, want);  // values 4-15 cannot occur in two planes: the fixed entries stay

  // STTT, 27 words: ST words from byte 22, here in the STE form (a nibble
  // with its high bit set): F gives 255, 8 gives 17, 1 gives 34.
  ImgHeader sttt{.headerLength = 27, .planes = 4, .width = 8, .height = 1};
  sttt.moreWords = {0x5354, 0x5454, 0x0010};
  for (uint16_t w : stWords({0x0F81, 0x0000})) sttt.moreWords.push_back(w);
  const Decoded e = decode(imgFile(sttt, twoPlaneLine().solid(false, 1).solid(false, 1)));
  EXPECT_EQ(e.dataStart, 54u);
  EXPECT_EQ(e.palette[15], (Rgb{255, 17, 34}));
  EXPECT_EQ(e.palette[14], (Rgb{0, 0, 0}));

  // One plane: nothing changes, no palette.
  paint.planes = 1;
  EXPECT_TRUE(decode(imgFile(paint, ImgCodes().solid(false, 1))).palette.empty());
}

TEST(FiveToEightPlanes, PixelValuesLookedUpAndDeliveredAsRgb) {
  // Eight planes without a palette: grey = 255 - the value bit-reversed.
  // Plane 0 set for pixels 0-3 (value 1: 255 - 128), plane 7 for pixels
  // 6-7 (value 128: 254), the others 0 (255).
  ImgCodes codes;
  codes.bits({0xF0});
  for (int plane = 1; plane < 7; ++plane) codes.solid(false, 1);
  codes.bits({0x03});
  const Decoded grey = decode(imgFile(ImgHeader{.planes = 8, .width = 8, .height = 1}, codes));
  EXPECT_EQ(grey.header.imageKind, KIND_RGB24);
  EXPECT_EQ(grey.header.bitsPerPixel, 24);
  EXPECT_TRUE(grey.palette.empty());
  EXPECT_THAT(grey.lines, ElementsAre("7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F 7F FF FF FF FF FF FF FE FE FE FE FE FE"));

  // Five planes with an XIMG palette of 32 entries; value 31 for the
  // first pixel, 0 for the rest; a width of 1 still fills a whole byte.
  std::vector<uint16_t> triples(3 * 32, 0);
  triples[3 * 31] = 1000;                                  // value 31: red
  triples[0] = 0, triples[1] = 1000, triples[2] = 1000;    // value 0: cyan
  ImgCodes five;
  for (int plane = 0; plane < 5; ++plane) five.bits({0x80});
  const Decoded d = decode(imgFile(ximgHeader(5, 1, 1, triples), five));
  EXPECT_THAT(d.lines, ElementsAre("FF 00 00 00"));  // 3 bytes of the pixel, then the 24-bit rule's extra byte
}

TEST(FiveToEightPlanes, WideLinesMatchTheirBytesDecodedOneByOne) {
  // Lines of 25 plane bytes take a block of 16, one of 8 and a tail: every
  // 8 pixels must show what the same plane bytes show in a line of their own.
  uint32_t seed = 12345;
  const auto next = [&seed] { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
  for (uint16_t planes = 5; planes <= 8; ++planes) {
    SCOPED_TRACE(planes);
    std::vector<std::vector<uint8_t>> bytes(planes, std::vector<uint8_t>(25));
    ImgCodes wide;
    for (auto &row : bytes) {
      for (auto &b : row) b = next();
      wide.bits(row);
    }
    const std::string line = decode(imgFile(ImgHeader{.planes = planes, .width = 200, .height = 1}, wide)).lines.at(0);
    for (size_t i = 0; i < 25; ++i) {
      ImgCodes one;
      for (const auto &row : bytes) one.bits({row[i]});
      const std::string alone = decode(imgFile(ImgHeader{.planes = planes, .width = 8, .height = 1}, one)).lines.at(0);
      EXPECT_EQ(line.substr(72 * i, 71), alone.substr(0, 71)) << "plane byte " << i;
    }
  }
}

TEST(ChunkyTrueColour, SixteenTwentyFourAndThirtyTwoBits) {
  // RGB565 big-endian: red, green, blue, and 0x8410 (16, 32, 16 scaled by
  // repeating their top bits: 132, 130, 132); padded to 8 pixels.
  ImgHeader h16 = ximgHeader(16, 4, 1, {});
  const Decoded d16 = decode(imgFile(h16, ImgCodes().bits({0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F, 0x84, 0x10}).solid(false, 8)));
  EXPECT_EQ(d16.header.imageKind, KIND_RGB24);
  EXPECT_THAT(d16.lines, ElementsAre("FF 00 00 00 FF 00 00 00 FF 84 82 84 00"));

  // x, R, G, B; 32 bits unpadded.
  const Decoded d32 = decode(imgFile(ximgHeader(32, 2, 1, {}), ImgCodes().bits({9, 1, 2, 3, 9, 4, 5, 6})));
  EXPECT_THAT(d32.lines, ElementsAre("01 02 03 04 05 06 00"));
}

// 9 words, word 8 = 3, one plane: B, G, R bytes, 24 for every 8 pixels,
// each count three times the stored one. Widths around the conversion's
// five-pixel steps and forty-pixel rounds, each pixel's three bytes its own.
TEST(ChunkyTrueColour, TripledCountsCarryBlueGreenRedInEveryWidth) {
  for (const unsigned w : {1u, 4u, 5u, 6u, 9u, 10u, 11u, 39u, 40u, 41u, 45u, 46u, 81u, 248u}) {
    SCOPED_TRACE(w);
    const auto width = static_cast<uint16_t>(w);
    const uint32_t groups = (width + 7u) / 8u;
    std::vector<uint8_t> bgr(24 * groups);
    for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<uint8_t>(i + 1);
    std::vector<uint8_t> codeBytes(2 + bgr.size());
    codeBytes[0] = 0x80;  // a bit string of 3 x 8 x groups bytes
    codeBytes[1] = static_cast<uint8_t>(8 * groups);
    std::copy(bgr.begin(), bgr.end(), codeBytes.begin() + 2);
    ImgHeader h{.headerLength = 9, .planes = 1, .patternLength = 3, .width = width, .height = 1, .word8 = 3};
    const Decoded d = decode(imgFile(h, codeBytes));
    EXPECT_EQ(d.header.imageKind, KIND_RGB24);
    std::vector<uint8_t> rgb;
    for (uint32_t x = 0; x < width; ++x) rgb.insert(rgb.end(), {bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]});
    if (width % 8 != 0) rgb.push_back(0);  // the byte that completes the line
    EXPECT_THAT(d.lines, ElementsAre(hex(rgb)));
  }
}

// Two lines of two pixels, padded to 8 pixels (24 bytes a line) or not at
// all (6 bytes): the codes say which.
TEST(ChunkyTrueColour, PaddingIsTheOneOnWhoseLengthTheCodesEndLines) {
  const ImgCodes padded = ImgCodes()
                              .bits({1, 2, 3, 4, 5, 6})
                              .solid(true, 18)
                              .bits({7, 8, 9, 10, 11, 12})
                              .solid(true, 18);
  const Decoded a = decode(imgFile(ximgHeader(24, 2, 2, {}), padded));
  EXPECT_THAT(a.lines, ElementsAre("01 02 03 04 05 06 00", "07 08 09 0A 0B 0C 00"));

  const ImgCodes unpadded = ImgCodes().bits({1, 2, 3, 4, 5, 6}).bits({7, 8, 9, 10, 11, 12});
  const Decoded b = decode(imgFile(ximgHeader(24, 2, 2, {}), unpadded));
  EXPECT_THAT(b.lines, ElementsAre("01 02 03 04 05 06 00", "07 08 09 0A 0B 0C 00"));

  // Sixteen pixels' padding: 3 pixels wide, 48 bytes a line.
  const ImgCodes sixteen =
      ImgCodes().bits({1, 2, 3, 4, 5, 6, 7, 8, 9}).solid(true, 39).bits({9, 8, 7, 6, 5, 4, 3, 2, 1}).solid(true, 39);
  const Decoded c = decode(imgFile(ximgHeader(24, 3, 2, {}), sixteen));
  EXPECT_THAT(c.lines, ElementsAre("01 02 03 04 05 06 07 08 09 00", "09 08 07 06 05 04 03 02 01 00"));
}

// 8 pixels wide, so a line is 15 stream bytes, one per plane; planes 0-4
// red (plane 0 its lowest bit), 5-9 green, 10-14 blue.
std::vector<uint8_t> timgFile(uint16_t height, const ImgCodes &codes, uint16_t width = 8) {
  ImgHeader h{.version = 3, .headerLength = 14, .planes = 15, .patternLength = 1, .width = width, .height = height};
  h.moreWords = {0x5449, 0x4D47, 3, 0, 0, 0};
  return imgFile(h, codes);
}

std::string repeated(const std::string &pixel, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += (s.empty() ? "" : " ") + pixel;
  return s;
}

TEST(TimgStream, CodesRunAcrossLinesKeepTheLineAboveAndRepeatMidLine) {
  // Line 1: a 20-byte bit string, planes 0-4 set (red 31): its last 5 bytes
  // are line 2's planes 0-4 (red 1). Then `00 00 09` keeps line 1's planes
  // 5-14. Line 3: a pattern run of FF carried on into line 4, a repeat read
  // in the middle of line 4 (twice), and codes for a line past the height.
  ImgCodes codes;
  codes.bits({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0});
  codes.raw({0x00, 0x00, 0x09});
  codes.pattern({0xFF}, 20);                 // line 3 whole, line 4 planes 0-4
  codes.raw({0x00, 0x00, 0xFF, 0x02});       // line 4 goes out twice
  codes.solid(false, 12);                    // line 4 planes 5-14, line 5 planes 0-1
  codes.solid(true, 13);                     // line 5 planes 2-14
  const Decoded d = decode(timgFile(5, codes));
  EXPECT_EQ(d.header.imageKind, KIND_RGB24);
  EXPECT_EQ(d.dataStart, 28u);
  EXPECT_THAT(d.lines, ElementsAre(repeated("FF 00 00", 8), repeated("08 00 00", 8), repeated("FF FF FF", 8),
                                   repeated("FF 00 00", 8), repeated("FF 00 00", 8)));

  // `80 00` is a bit string of 256 bytes.
  ImgCodes long256;
  long256.raw({0x80, 0x00});
  for (int i = 0; i < 256; ++i) long256.raw({static_cast<uint8_t>(i < 15 ? 0xFF : 0x00)});
  const Decoded e = decode(timgFile(2, long256));
  EXPECT_THAT(e.lines, ElementsAre(repeated("FF FF FF", 8), repeated("00 00 00", 8)));
}

// Random plane bytes in a line of 17 plane bytes (two steps of eight and a
// tail): each pixel's colour is its 15 bits, plane p as bit p, read as red,
// green, blue of 5 bits each, scaled to 8.
TEST(TimgStream, EveryPixelIsItsFifteenBitsAsFiveFiveFive) {
  constexpr uint16_t planeBytes = 17;
  std::mt19937 rng(555);
  std::vector<std::vector<uint8_t>> planes(15, std::vector<uint8_t>(planeBytes));
  std::vector<uint8_t> stream;
  for (auto &plane : planes)
    for (auto &b : plane) stream.push_back(b = static_cast<uint8_t>(rng()));
  ImgCodes codes;
  codes.bits(stream);  // 255 bytes, the longest string
  const Decoded d = decode(timgFile(1, codes, 8 * planeBytes));
  std::vector<uint8_t> want;
  for (unsigned x = 0; x < 8u * planeBytes; ++x) {
    uint32_t v = 0;
    for (unsigned p = 0; p < 15; ++p) v |= uint32_t{planes[p][x / 8] >> (7 - x % 8) & 1u} << p;
    for (unsigned c = 0; c < 3; ++c) {
      const uint32_t component = v >> (5 * c) & 31;
      want.push_back(static_cast<uint8_t>(component << 3 | component >> 2));
    }
  }
  EXPECT_THAT(d.lines, ElementsAre(hex(want)));
}

TEST(TimgStream, ASeekRewindsAndDecodesUpToTheSavedLineSilently) {
  ImgCodes codes;
  for (int line = 0; line < 6; ++line) codes.pattern({static_cast<uint8_t>(0x11 * line)}, 7).raw({0x00, 0x00, 0x07});
  const auto file = timgFile(6, codes);
  ImgSession first(file);
  ASSERT_EQ(first.open(), 0);
  first.readToEnd();
  const auto whole = hexLines(first.lines());
  ImgSession s(file);
  ASSERT_EQ(s.open(), 0);
  s.out.setBreakScript(testhost::stopEvery(2));
  s.read();
  const ImgSave save = s.tell();
  EXPECT_EQ(save.seekPos, 28u + 2 * 6);  // how far the codes of two lines reach
  EXPECT_EQ(save.curLine, 2);
  s.out.setBreakScript(testhost::goOn());
  s.readToEnd();
  ASSERT_EQ(s.restore(save), 0);  // back in the same record
  s.readToEnd();
  const auto lines = hexLines(s.lines());
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_TRUE(std::equal(lines.begin(), lines.begin() + 6, whole.begin()));
  EXPECT_TRUE(std::equal(lines.begin() + 6, lines.end(), whole.begin() + 2));
}

// The tallest TIMG: 65535 lines of stream codes from a fixed seed that
// cross lines, keep bytes of the line above, carry 3-byte patterns and
// repeat lines; its last scan-line run counts 255 copies from about line
// 65500, past the last line.
std::vector<uint8_t> tallestTimg() {
  constexpr uint32_t kLineBytes = 15;
  std::minstd_rand rng(19);
  ImgCodes codes;
  uint64_t done = 0, lines = 0;  // stream bytes written; lines their repeats add
  while (done / kLineBytes + lines < 65500) {
    const auto form = rng() % 5;
    if (form == 0) {
      std::vector<uint8_t> bytes(1 + rng() % 40);
      for (auto &b : bytes) b = static_cast<uint8_t>(rng());
      codes.bits(bytes);
      done += bytes.size();
    } else if (form == 1) {
      const auto n = static_cast<uint8_t>(1 + rng() % 30);
      codes.solid(rng() % 2 != 0, n);
      done += n;
    } else if (form == 2) {
      const auto n = static_cast<uint8_t>(1 + rng() % 20);
      codes.pattern({static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())}, n);
      done += 3u * n;
    } else if (form == 3) {
      const auto n = static_cast<uint8_t>(rng() % 20);
      codes.raw({0x00, 0x00, n});  // keeps n + 1 bytes of the line above
      done += n + 1u;
    } else {
      const auto n = static_cast<uint8_t>(rng() % 40);
      codes.raw({0x00, 0x00, 0xFF, n});
      lines += n > 1 ? n - 1u : 0u;
    }
  }
  // The line under way to its end, then the run read at the next line's start.
  const uint64_t rest = (kLineBytes - done % kLineBytes) % kLineBytes;
  if (rest != 0) codes.solid(false, static_cast<uint8_t>(rest));
  codes.raw({0x00, 0x00, 0xFF, 0xFF}).bits(std::vector<uint8_t>(kLineBytes, 0x5A));
  ImgHeader h{.version = 3, .headerLength = 14, .planes = 15, .patternLength = 3, .width = 8, .height = 65535};
  h.moreWords = {0x5449, 0x4D47, 3, 0, 0, 0};
  return imgFile(h, codes);
}

TEST(TimgStream, TheTallestFileStoppedEverySevenLinesIsTheUninterruptedDecode) {
  const auto file = tallestTimg();
  ImgSession straight(file);
  ASSERT_EQ(straight.open(), 0);
  straight.readToEnd();
  const auto whole = straight.lines();
  ASSERT_EQ(whole.size(), 65535u);
  EXPECT_TRUE(straight.ended());

  // Going on after every stop; and going back after every second stop to
  // the save taken at the stop before, which the live state has passed.
  for (const bool goBack : {false, true}) {
    SCOPED_TRACE(goBack ? "back to the save before" : "straight on");
    ImgSession s(file);
    ASSERT_EQ(s.open(), 0);
    s.out.setBreakScript(testhost::stopEvery(7));
    std::optional<ImgSave> earlier;
    size_t mismatches = 0, reads = 0;
    while (!s.ended() && ++reads < 40000) {
      const size_t from = s.saved().curLine;
      s.out.clear();
      s.read();
      const auto lines = s.lines();
      for (size_t i = 0; i < lines.size(); ++i)
        if (from + i >= whole.size() || lines[i] != whole[from + i]) ++mismatches;
      if (!goBack || s.ended()) continue;
      if (earlier) {
        ASSERT_EQ(s.restore(*earlier), 0);
        earlier.reset();
      } else {
        earlier = s.tell();
      }
    }
    EXPECT_TRUE(s.ended());
    EXPECT_EQ(mismatches, 0u);
  }
}

TEST(TimgStream, AForgedRecordDeepInTheTallestFileReadsNoMoreThanTheStraightDecode) {
  const auto file = tallestTimg();
  auto bytesRead = [](const ImgSession &s) {
    uint64_t n = 0;
    for (const auto &call : s.disk.calls())
      if (call.op == testhost::FileOp::Read) n += call.reported;
    return n;
  };
  ImgSession straight(file);
  ASSERT_EQ(straight.open(), 0);
  straight.readToEnd();
  const auto whole = straight.lines();

  // A fresh record told to stand at line 65000 (seekPos and repeatCount
  // whatever a forger wrote): the lines from there, at the cost of one
  // decode up to it.
  ImgSession s(file);
  ASSERT_EQ(s.open(), 0);
  ASSERT_EQ(s.restore(ImgSave{.seekPos = 0x7FFFFFF0u, .curLine = 65000, .repeatCount = 3}), 0);
  s.readToEnd();
  const auto lines = s.lines();
  ASSERT_EQ(lines.size(), whole.size() - 65000);
  EXPECT_TRUE(std::equal(lines.begin(), lines.end(), whole.begin() + 65000));
  EXPECT_LE(bytesRead(s), bytesRead(straight) + 4096);
}

}  // namespace
}  // namespace duvoz::imgtest
