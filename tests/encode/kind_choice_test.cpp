// SPDX-License-Identifier: MIT
// The kind an image becomes when none is asked, and the refusal of a kind
// the image does not fit.
#include "tests/encode/encode_fixtures.h"

#include "encode/kind_choice.h"
#include "encode/palettes.h"

#include <gtest/gtest.h>

namespace duvoz::encode::testing {
namespace {

// Pins down which kind an image gets, which images a kind refuses and with what words, and how
// kinds are named. The first test asks chooseKind with no kind given, then encodes with default
// options and decodes the file again. The second forces a kind through encodeImg and compares the
// whole message, including the pixel it names. The others cover the rounding of XIMG components,
// the names in both directions and the limit on the pattern length.
TEST(KindChoice, FollowsTheColoursWhenNoKindIsAsked) {
  struct Case {
    const char *name;
    Image image;
    ImgKind kind;
  };
  // The colours decide and not the pixel format: black and white gives Mono even from Rgb8, and
  // grey 192 with white fits the four-plane palette. A colour one step from black, (1, 0, 0), is
  // enough for Rgb24. The CGA colours also become Rgb24; Palette8 has to be asked for.
  const Case cases[] = {
      {"bilevel", makeImage(20, 3, PixelFormat::Bilevel, noise(blackAndWhite(), 1)), ImgKind::Mono},
      {"grey, black and white only", makeImage(20, 3, PixelFormat::Gray8, noise(blackAndWhite(), 2)), ImgKind::Mono},
      {"colour, black and white only", makeImage(20, 3, PixelFormat::Rgb8, noise(blackAndWhite(), 3)), ImgKind::Mono},
      {"four-plane colours", makeImage(20, 9, PixelFormat::Rgb8, noise(planarColours(), 4)), ImgKind::Planar16},
      {"grey 192 and white", makeImage(20, 3, PixelFormat::Gray8, noise({{192, 192, 192}, {255, 255, 255}}, 5)),
       ImgKind::Planar16},
      {"one colour outside the palette", makeImage(20, 3, PixelFormat::Rgb8, noise({{0, 0, 0}, {1, 0, 0}}, 6)),
       ImgKind::Rgb24},
      {"CGA colours", makeImage(20, 9, PixelFormat::Rgb8, noise(palette8Colours(), 7)), ImgKind::Rgb24},
      {"grey ramp", makeImage(256, 1, PixelFormat::Gray8, [](uint32_t x, uint32_t) {
         return Rgb{uint8_t(x), uint8_t(x), uint8_t(x)};
       }), ImgKind::Rgb24},
  };
  for (const Case &c : cases) {
    Result<ImgKind> kind = chooseKind(c.image, std::nullopt);
    ASSERT_TRUE(kind) << c.name << ": " << kind.error();
    EXPECT_EQ(*kind, c.kind) << c.name;
    // The file says the same, and decodes back.
    const std::vector<uint8_t> file = encodeOrFail(c.image);
    EXPECT_TRUE(samePixels(c.image, decodeToColours(file))) << c.name;
  }
}

TEST(KindChoice, RefusesAKindTheImageDoesNotFit) {
  // The odd pixel is the last of the 4 x 2, so a message naming (3, 1) shows that the search
  // reaches the end and gives x first.
  const Image grey = makeImage(4, 2, PixelFormat::Gray8, [](uint32_t x, uint32_t y) {
    return x == 3 && y == 1 ? Rgb{128, 128, 128} : Rgb{255, 255, 255};
  });
  // The messages below depend on what noise draws for seed 8: four different colours in the first
  // row and a fifth at (0, 1). Changing the seed, the palette's order or the mixing changes the
  // expected text.
  const Image cga = makeImage(4, 2, PixelFormat::Rgb8, noise(palette8Colours(), 8));
  const Image planar = makeImage(4, 2, PixelFormat::Rgb8, [](uint32_t, uint32_t) { return Rgb{0, 128, 128}; });
  struct Case {
    // A reference, so the images have to be declared before the table and outlive it.
    const Image &image;
    ImgKind kind;
    const char *message;
  };
  // Grey 128 is close to a fitting value in several kinds but equals none: its top five bits, 16,
  // widen to 132, and the nearest of the 16 evenly spaced greys are 119 and 136.
  const Case cases[] = {
      {grey, ImgKind::Mono, "kind mono takes only black and white, but the pixel at (3, 1) is (128, 128, 128)"},
      {grey, ImgKind::Planar16, "kind planar16 takes only the 16 colours of the four-plane palette, but the pixel at (3, 1) is (128, 128, 128)"},
      {grey, ImgKind::Palette8, "kind palette8 takes only the 16 CGA/EGA colours, but the pixel at (3, 1) is (128, 128, 128)"},
      {planar, ImgKind::Palette8, "kind palette8 takes only the 16 CGA/EGA colours, but the pixel at (0, 0) is (0, 128, 128)"},
      {grey, ImgKind::Ximg16, "kind ximg16 takes only colours of 5, 6 and 5 bits (each component's top bits repeated below), but the pixel at (3, 1) is (128, 128, 128)"},
      {grey, ImgKind::Timg, "kind timg takes only colours of 5 bits a component (its top bits repeated below), but the pixel at (3, 1) is (128, 128, 128)"},
      {cga, ImgKind::Ximg2, "kind ximg2: the image has more than 4 colours: the pixel at (0, 1) is (85, 85, 255)"},
      {cga, ImgKind::Ximg2V3, "kind ximg2-v3: the image has more than 4 colours: the pixel at (0, 1) is (85, 85, 255)"},
      {grey, ImgKind::MonoV3, "kind mono-v3 takes only black and white, but the pixel at (3, 1) is (128, 128, 128)"},
      {grey, ImgKind::Planar16V3, "kind planar16-v3 takes only the 16 colours of the four-plane palette, but the pixel at (3, 1) is (128, 128, 128)"},
      {grey, ImgKind::Planar16Nine, "kind planar16-nine takes only the 16 colours of the four-plane palette, but the pixel at (3, 1) is (128, 128, 128)"},
      {grey, ImgKind::Grey2, "kind grey2 takes only the 4 greys of its planes (white to black, evenly spaced), but the pixel at (3, 1) is (128, 128, 128)"},
      {planar, ImgKind::Grey4, "kind grey4 takes only the 16 greys of its planes (white to black, evenly spaced), but the pixel at (0, 0) is (0, 128, 128)"},
  };
  for (const Case &c : cases) {
    Result<std::vector<uint8_t>> file = encodeImg(c.image, {.kind = c.kind});
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), c.message);
  }
  EXPECT_TRUE(encodeImg(cga, {.kind = ImgKind::Palette8}));
  EXPECT_TRUE(encodeImg(grey, {.kind = ImgKind::Rgb24}));
  EXPECT_TRUE(encodeImg(grey, {.kind = ImgKind::Ximg24}));
  // Eight pixels hold at most 8 colours, which 4 planes can number, though the 2 planes above
  // could not.
  EXPECT_TRUE(encodeImg(cga, {.kind = ImgKind::Ximg4}));
  EXPECT_TRUE(encodeImg(planar, {.kind = ImgKind::Ximg2}));
  // The width of 4 is accepted although it is not a multiple of the three pixels that one pattern
  // copy covers.
  EXPECT_TRUE(encodeImg(grey, {.kind = ImgKind::Rgb24x3}));
  EXPECT_TRUE(encodeImg(makeImage(4, 2, PixelFormat::Gray8, noise({{0, 0, 0}, {136, 136, 136}}, 9)),
                        {.kind = ImgKind::Grey4}));
}

// The module scales XIMG components from 0-1000 with rounding: every 8-bit
// value the encoder writes comes back exactly.
TEST(KindChoice, XimgComponentsComeBackExactly) {
  // Rounding to a whole thousandth is off by less than 1, or 0.255 of an 8-bit step, and adding
  // 500 before the division absorbs up to half a step. For 1000 the sum is 255500, which gives
  // 255. The counter is wider than a byte so that it can reach 256 and stop.
  for (uint32_t c = 0; c < 256; ++c) EXPECT_EQ((toThousandths(static_cast<uint8_t>(c)) * 255u + 500u) / 1000u, c);
}

TEST(KindChoice, EveryKindNameReadsBack) {
  for (const char *name : {"mono", "planar16", "palette8", "rgb24", "ximg2", "ximg3", "ximg4", "ximg5", "ximg6", "ximg7",
                           "ximg8", "ximg16", "ximg24", "timg", "rgb24x3", "planar16-nine", "grey2", "grey3", "grey4",
                           "mono-v3", "planar16-v3", "ximg2-v3", "ximg3-v3", "ximg4-v3", "ximg5-v3", "ximg6-v3",
                           "ximg7-v3", "ximg8-v3"}) {
    const std::optional<ImgKind> kind = parseKind(name);
    ASSERT_TRUE(kind) << name;
    // Compares the characters; EXPECT_EQ would compare two pointers.
    EXPECT_STREQ(kindName(*kind), name);
  }
  // Near misses: a number past ximg8, and below it a valid name with a suffix that it does not
  // take.
  EXPECT_FALSE(parseKind("ximg9"));
  EXPECT_FALSE(parseKind("ximg16-v3"));
}

TEST(KindChoice, RefusesAPatternLengthAbove255) {
  const Image image = makeImage(4, 2, PixelFormat::Bilevel, noise(blackAndWhite(), 9));
  // 256 is the first value past the limit, so this fixes the exact edge of the range.
  Result<std::vector<uint8_t>> file = encodeImg(image, {.patternLength = 256});
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "the pattern length is 256; it must lie between 0 and 255");
}

}  // namespace
}  // namespace duvoz::encode::testing
