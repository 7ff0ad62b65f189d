// SPDX-License-Identifier: MIT
// The reference decoder's rules for the variants, on small files worked out
// by hand: TIMG codes running across plane and scan lines, keeping bytes of
// the line above and repeating the line they are read in; version-3 files
// read the same way; the chunky line padding chosen by where the codes end;
// palettes from XIMG and ST headers; the 9-word headers whose plane word
// does not fit their kind.
#include "duvoz_oza.h"
#include "tests/img/reference_decoder.h"
#include "tests/support/img_builder.h"

#include <gtest/gtest.h>

namespace duvoz::imgtest {
namespace {

using testhost::ImgHeader;
using testhost::imgFile;

std::vector<std::vector<RefRgb>> picture(const std::vector<uint8_t> &file) {
  return referenceColours(referenceDecode(file, 0, RefRules::Variants));
}

constexpr RefRgb kBlack{0, 0, 0}, kRed{255, 0, 0}, kWhite{255, 255, 255};

TEST(ReferenceDecoder, TimgCodesRunOnAcrossLinesKeepTheLineAboveAndRepeatTheirLine) {
  // 8 pixels: 15 plane lines of 1 byte a scan line; planes 0-4 are red.
  ImgHeader h{.version = 3, .headerLength = 14, .planes = 15, .patternLength = 1, .width = 8, .height = 4};
  h.moreWords = {0x5449, 0x4D47, 3, 5, 5, 5};
  std::vector<uint8_t> codes = {0x80, 20};  // a bit string of 20 bytes: line 0 and 5 bytes of line 1
  for (int i = 0; i < 15; ++i) codes.push_back(i < 5 ? 0xFF : 0x00);
  for (int i = 0; i < 5; ++i) codes.push_back(0x0F);
  codes.insert(codes.end(), {0x00, 0x00, 0x09});        // keep 10 bytes: planes 5-14 of line 1 as above (0)
  codes.insert(codes.end(), {0x00, 0x00, 0xFF, 0x02});  // line 2, drawn twice
  codes.push_back(0x0F);                                // 15 bytes of 0
  const auto file = imgFile(h, codes);

  const RefImage image = referenceDecode(file, 0, RefRules::Variants);
  EXPECT_EQ(image.header.layout, RefLayout::Timg);
  EXPECT_EQ(image.header.imageKind, KIND_RGB24);
  const auto p = referenceColours(image);
  ASSERT_EQ(p.size(), 4u);
  const std::vector<RefRgb> halfRed = {kBlack, kBlack, kBlack, kBlack, kRed, kRed, kRed, kRed};
  EXPECT_EQ(p[0], std::vector<RefRgb>(8, kRed));
  EXPECT_EQ(p[1], halfRed);
  EXPECT_EQ(p[2], std::vector<RefRgb>(8, kBlack));
  EXPECT_EQ(p[3], std::vector<RefRgb>(8, kBlack));
}

TEST(ReferenceDecoder, TimgPlanesAreFiveBitsOfRedGreenAndBlue) {
  ImgHeader h{.version = 3, .headerLength = 14, .planes = 15, .patternLength = 1, .width = 8, .height = 1};
  h.moreWords = {0x5449, 0x4D47, 3, 5, 5, 5};
  // red 1 (plane 0), green 2 (plane 6), blue 16 (plane 14): 8, 16 and 132 after widening
  std::vector<uint8_t> codes;
  for (int plane = 0; plane < 15; ++plane) codes.push_back(plane == 0 || plane == 6 || plane == 14 ? 0x81 : 0x01);
  EXPECT_EQ(picture(imgFile(h, codes)).at(0).at(7), (RefRgb{8, 16, 132}));
}

// 3 pixels of 24-bit chunky colour: 9 bytes a line unpadded, 24 padded to 8
// pixels, 48 to 16. The codes decide.
TEST(ReferenceDecoder, ChunkyLinesArePaddedAsTheirCodesEnd) {
  ImgHeader h{.headerLength = 11, .planes = 24, .patternLength = 3, .width = 3, .height = 2};
  h.moreWords = {0x5849, 0x4D47, 0};
  for (uint32_t lineBytes : {9u, 24u, 48u}) {
    std::vector<uint8_t> codes;
    for (int line = 0; line < 2; ++line) {
      codes.insert(codes.end(), {0x00, 0x03, 0xFF, 0x00, 0x00});  // 3 red pixels
      if (lineBytes > 9) codes.push_back(static_cast<uint8_t>(lineBytes - 9));  // padding of zeros
    }
    const RefImage image = referenceDecode(imgFile(h, codes), 0, RefRules::Variants);
    EXPECT_EQ(image.header.chunkyBytes, lineBytes);
    const auto p = referenceColours(image);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1], std::vector<RefRgb>(3, kRed)) << lineBytes;
  }
}

TEST(ReferenceDecoder, PalettesFromTheHeader) {
  // 2 planes, XIMG: value 1 is (1000, 500, 0) -> (255, 128, 0), delivered as index 14.
  ImgHeader ximg{.headerLength = 23, .planes = 2, .patternLength = 1, .width = 8, .height = 1};
  ximg.moreWords = {0x5849, 0x4D47, 0, 0, 0, 0, 1000, 500, 0, 0, 0, 0, 0, 0, 0};
  const RefHeader h = referenceHeader(imgFile(ximg, {0x81, 0x01}), RefRules::Variants);
  EXPECT_EQ(h.paletteSource, RefPaletteSource::Ximg);
  EXPECT_EQ(h.palette.at(14), (RefRgb{255, 128, 0}));
  EXPECT_EQ(h.palette.at(0), kBlack);  // past 2^planes: the four-plane palette's
  EXPECT_EQ(picture(imgFile(ximg, {0x81, 0x01})).at(0).at(0), (RefRgb{255, 128, 0}));
  // Too short for its triples: no palette.
  ImgHeader shortXimg = ximg;
  shortXimg.headerLength = 22;
  shortXimg.moreWords.pop_back();
  EXPECT_EQ(referenceHeader(imgFile(shortXimg, {0x81, 0x01}), RefRules::Variants).paletteSource, RefPaletteSource::None);

  // 25 words, word 8 = 0x0080: ST words from byte 18; 0x0700 is red, 0x0777 white.
  ImgHeader st{.headerLength = 25, .planes = 2, .patternLength = 1, .width = 8, .height = 1};
  st.moreWords = {0x0080, 0x0777, 0x0700};
  st.moreWords.resize(17, 0);
  const auto stPicture = picture(imgFile(st, {0x81, 0x01, 0x01, 0x01}));
  EXPECT_EQ(stPicture.at(0).at(0), kRed);
  EXPECT_EQ(picture(imgFile(st, {0x01, 0x01, 0x01, 0x01})).at(0).at(0), kWhite);

  // 8 planes, no palette: grey 255 - (the value, bits reversed); value 1 -> 127.
  ImgHeader eight{.headerLength = 11, .planes = 8, .patternLength = 1, .width = 8, .height = 1};
  eight.moreWords = {0x5849, 0x4D47, 0};
  std::vector<uint8_t> codes = {0x81};
  codes.insert(codes.end(), 7, 0x01);
  EXPECT_EQ(picture(imgFile(eight, codes)).at(0).at(3), (RefRgb{127, 127, 127}));
}

// Version 3: any plane count is one stream. Four planes of 8 pixels: a bit
// string fills line 0 and plane 0 of line 1; keeping 3 bytes leaves planes
// 1-3 of line 1 as line 0 had them.
TEST(ReferenceDecoder, VersionThreeFilesAreOneStreamWhateverTheirPlanes) {
  ImgHeader h{.version = 3, .planes = 4, .patternLength = 1, .width = 8, .height = 2};
  const auto file = imgFile(h, {0x80, 0x05, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02});
  const RefImage image = referenceDecode(file, 0, RefRules::Variants);
  EXPECT_EQ(image.header.reading, RefReading::OneStream);
  ASSERT_EQ(image.lines.size(), 2u);
  EXPECT_EQ(image.lines[0].bytes, (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE}));  // value 1, complemented
  EXPECT_EQ(image.lines[1].bytes, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  h.version = 1;
  EXPECT_EQ(referenceHeader(imgFile(h, std::vector<uint8_t>{}), RefRules::Variants).reading, RefReading::PlaneLines);
}

// 2-4 planes under a 9-word header with word 8 = 0 or 1: plane lines from
// byte 18, in the four-plane colours or in greys sent at the index each
// value is delivered as (its complement).
TEST(ReferenceDecoder, NineWordHeadersOfTwoToFourPlanesAreColourOrGrey) {
  const RefRgb fourPlane[16] = {{0, 0, 0},       {0, 128, 128}, {128, 0, 128}, {0, 0, 128},
                                {128, 128, 0},   {0, 128, 0},   {128, 0, 0},   {0, 0, 0},
                                {192, 192, 192}, {0, 255, 255}, {255, 0, 255}, {0, 0, 255},
                                {255, 255, 0},   {0, 255, 0},   {255, 0, 0},   {255, 255, 255}};
  struct Case {
    uint16_t planes;
    std::vector<uint8_t> greys;  // by value
  };
  const Case cases[] = {{2, {255, 170, 85, 0}},
                        {3, {255, 219, 182, 146, 109, 73, 36, 0}},
                        {4, {255, 238, 221, 204, 187, 170, 153, 136, 119, 102, 85, 68, 51, 34, 17, 0}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.planes);
    ImgHeader h{.headerLength = 9, .planes = c.planes, .patternLength = 1, .width = 8, .height = 1, .word8 = 0};
    std::vector<uint8_t> codes = {0x81};  // value 1 everywhere
    codes.insert(codes.end(), c.planes - 1u, 0x01);
    const RefImage colour = referenceDecode(imgFile(h, codes), 0, RefRules::Variants);
    EXPECT_EQ(colour.header.imageKind, KIND_PLANAR16);
    EXPECT_EQ(colour.header.dataStart, 18u);
    EXPECT_EQ(colour.header.palette, std::vector<RefRgb>(std::begin(fourPlane), std::end(fourPlane)));
    EXPECT_EQ(colour.lines.at(0).bytes, (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE}));

    h.word8 = 1;
    const RefHeader grey = referenceHeader(imgFile(h, codes), RefRules::Variants);
    EXPECT_EQ(grey.paletteSource, RefPaletteSource::Grey);
    for (uint32_t v = 0; v < c.greys.size(); ++v) {
      const uint8_t g = c.greys[v];
      EXPECT_EQ(grey.palette.at(15 - v), (RefRgb{g, g, g})) << "value " << v;
    }
  }
  // Word 8 = 2 keeps the kind it names.
  ImgHeader other{.headerLength = 9, .planes = 4, .patternLength = 1, .width = 8, .height = 1, .word8 = 2};
  EXPECT_EQ(referenceHeader(imgFile(other, std::vector<uint8_t>{}), RefRules::Variants).layout, RefLayout::Bytes);
}

// One plane and word 8 = 3: 24-bit lines of blue, green and red bytes
// whose every count stands for three times as many, as long as 24 plane
// lines (24 bytes for 3 pixels: 15 of padding, a solid run of 5).
TEST(ReferenceDecoder, WordEightThreeCountsThriceInBlueGreenRed) {
  ImgHeader h{.headerLength = 9, .planes = 1, .patternLength = 3, .width = 3, .height = 3, .word8 = 3};
  const std::vector<uint8_t> codes = {
      0x00, 0x01, 0x10, 0x20, 0x30, 0x05,                          // one pattern copy: three pixels
      0x80, 0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x05,                 // a bit string of 3: nine bytes
      0x83, 0x05};                                                 // a solid run of 3: nine bytes of 0xFF
  const RefImage image = referenceDecode(imgFile(h, codes), 0, RefRules::Variants);
  EXPECT_EQ(image.header.imageKind, KIND_RGB24);
  const auto p = referenceColours(image);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0], std::vector<RefRgb>(3, (RefRgb{0x30, 0x20, 0x10})));
  EXPECT_EQ(p[1], (std::vector<RefRgb>{{3, 2, 1}, {6, 5, 4}, {9, 8, 7}}));
  EXPECT_EQ(p[2], std::vector<RefRgb>(3, kWhite));
}

}  // namespace
}  // namespace duvoz::imgtest
