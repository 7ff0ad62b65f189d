// SPDX-License-Identifier: MIT
// Encoded images decode, through the module and through the independent
// reference decoder, back to exactly their pixels: every kind, odd widths,
// widths around the limits of one-byte counts, wide lines, and runs of equal
// lines longer than one scan-line run can repeat; the 9-word layouts of 2-4
// planes and of counts three times as large, and the version-3 files coded
// as one stream.
#include "tests/encode/encode_fixtures.h"

#include "encode/kind_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace duvoz::encode::testing {
namespace {

// Picks the generator that imageFor hands the case's colours to; it is independent of the kind, so
// a kind can be tried with several contents. Noise leaves little for runs or patterns to shorten,
// Stripes repeat regularly along a row, and EqualRows stretches its runs down the image so that
// neighbouring lines can be stored once and repeated.
enum class Content { Noise, Runs, Stripes, EqualRows };

// One row of the table at the end. The rows fill it by position, so a new field belongs at the end
// with a default; putting one in the middle would shift the meaning of the values after it.
struct Case {
  // Becomes the last part of the googletest name, so it must be unique within the table and hold
  // nothing but letters, digits and underscores.
  const char *name;
  ImgKind kind;
  // The format of the source image, not of the file. It may differ from what the kind stores, as
  // in mono_from_rgb, where the encoder gets three-channel pixels that are all black or white.
  PixelFormat format;
  Content content;
  uint32_t width;
  uint32_t height;
  // Absent and 0 differ: without a value the test leaves header word 3 unchecked, while 0 is
  // passed on as a request and must appear in that word, as in mono_no_patterns.
  std::optional<uint32_t> patternLength = std::nullopt;
};

// Lists the grey of each value in value order, 2 to the power of `planes` entries: 2 planes give 4
// greys, 4 planes give 16.
std::vector<Rgb> greys(uint32_t planes) {
  std::vector<Rgb> out;
  for (uint32_t v = 0; v < 1u << planes; ++v) {
    const uint8_t g = greyOfValue(v, planes);
    out.push_back({g, g, g});
  }
  return out;
}

// The kind whose layout a version-3 kind codes as one stream; any other
// kind itself.
ImgKind planeKindOf(ImgKind kind) {
  if (kind == ImgKind::MonoV3) return ImgKind::Mono;
  if (kind == ImgKind::Planar16V3) return ImgKind::Planar16;
  // Counts on two things in the enum: the Ximg and Ximg V3 kinds stand in the same order without
  // gaps, and nothing unrelated follows Ximg2V3. Ximg4V3 lies 2 past Ximg2V3 and so becomes the
  // kind 2 past Ximg2, Ximg4. MonoV3 and Planar16V3 are handled first because they are outside
  // this sequence.
  if (kind >= ImgKind::Ximg2V3) return static_cast<ImgKind>(int(ImgKind::Ximg2) + int(kind) - int(ImgKind::Ximg2V3));
  return kind;
}

// The snapshot writer's files are version 3: its one-stream files and TIMG.
uint16_t versionOf(ImgKind kind) { return kind == ImgKind::Timg || planeKindOf(kind) != kind ? 3 : 1; }

// The test demands exact pixels, so an image may use just the colours its kind can store. An empty
// list means that the kind sets no limit; imageFor replaces it where a generator or format needs
// actual colours. The switch goes by the plane kind, so a version-3 kind gets the same palette
// rule as its plain counterpart, while plane counts are still asked of the kind itself.
std::vector<Rgb> coloursFor(ImgKind kind, uint32_t seed) {
  switch (planeKindOf(kind)) {
    case ImgKind::Mono: return blackAndWhite();
    case ImgKind::Planar16:
    case ImgKind::Planar16Nine: return planarColours();
    case ImgKind::Grey2:
    case ImgKind::Grey3:
    case ImgKind::Grey4: return greys(planesOf(kind));
    case ImgKind::Palette8: return palette8Colours();
    case ImgKind::Rgb24:
    case ImgKind::Rgb24x3:
    case ImgKind::Ximg24: return {};
    // 300 colours are more than the 256 that eight planes can tell apart, so these images cannot
    // pass as palette ones.
    case ImgKind::Ximg16: return randomColours(300, 565, seed);
    case ImgKind::Timg: return randomColours(300, 5, seed);
    default: return randomColours(1u << planesOf(kind), 8, seed);  // every value of the planes in use
  }
}

// The module's kind for a file of each kind.
uint16_t deliveredKind(ImgKind kind) {
  // The module's kinds are coarser than the file's: files of 2 to 4 planes, grey or with a
  // palette, all arrive as KIND_PLANAR16. The default takes Ximg5 to Ximg8 too, so their palette
  // images are expected as RGB and not as KIND_PALETTE8.
  switch (planeKindOf(kind)) {
    case ImgKind::Mono: return KIND_MONO;
    case ImgKind::Planar16:
    case ImgKind::Planar16Nine:
    case ImgKind::Grey2:
    case ImgKind::Grey3:
    case ImgKind::Grey4:
    case ImgKind::Ximg2:
    case ImgKind::Ximg3:
    case ImgKind::Ximg4: return KIND_PLANAR16;
    case ImgKind::Palette8: return KIND_PALETTE8;
    default: return KIND_RGB24;
  }
}

// Header words 1 (its length) and 8 onwards, as each kind writes them.
uint16_t headerWords(ImgKind kind) {
  switch (planeKindOf(kind)) {
    case ImgKind::Mono:
    case ImgKind::Planar16: return 8;
    case ImgKind::Palette8:
    case ImgKind::Rgb24:
    case ImgKind::Rgb24x3:
    case ImgKind::Planar16Nine:
    case ImgKind::Grey2:
    case ImgKind::Grey3:
    case ImgKind::Grey4: return 9;
    case ImgKind::Ximg16:
    case ImgKind::Ximg24: return 11;
    case ImgKind::Timg: return 14;
    // What is left is Ximg2 to Ximg8 and their version-3 forms, whose header grows by three words
    // for each palette entry: 11 + 3 * 4 = 23 words for 2 planes, 11 + 3 * 256 = 779 for 8. A new
    // kind without a case of its own would land here and be expected to have a palette.
    default: return static_cast<uint16_t>(11 + 3 * (1u << planesOf(kind)));
  }
}

// Builds the source image from the case alone: the width seeds the colours, and width and height
// together seed the content. A failing case can therefore be repeated by its name, and changing a
// size in the table also changes the picture.
Image imageFor(const Case &c) {
  std::vector<Rgb> colours = coloursFor(c.kind, c.width);
  if (c.format == PixelFormat::Gray8 && colours.empty()) {
    // 52 greys from 0 to 255, with equal channels so that a one-channel image can hold them. The
    // counter is wider than a byte because a uint8_t would wrap from 255 to 4 and never end the
    // loop.
    for (unsigned v = 0; v < 256; v += 5) colours.push_back({uint8_t(v), uint8_t(v), uint8_t(v)});
  }
  const uint32_t seed = c.width * 31 + c.height;
  switch (c.content) {
    case Content::Noise: return makeImage(c.width, c.height, c.format, noise(colours, seed));
    case Content::Runs: return makeImage(c.width, c.height, c.format, runs(colours, seed, 300, 40, c.width, c.height));
    case Content::Stripes: {
      // Stripes need a list to cycle through, so the unlimited kinds get five fixed colours. The
      // stripe argument below runs from 3 to 7 with the width: 333 gives 3 + 3 = 6, and 200 gives
      // 3.
      if (colours.empty()) colours = {{200, 10, 10}, {10, 200, 10}, {10, 10, 200}, {7, 7, 7}, {250, 250, 250}};
      return makeImage(c.width, c.height, c.format, stripes(colours, 3 + c.width % 5));
    }
    case Content::EqualRows:
      // Passes the full height where Runs passes 40, so one set of runs can last through many
      // rows. The table's EqualRows cases are at least 300 rows tall, more than a one-byte repeat
      // count can express.
      return makeImage(c.width, c.height, c.format, runs(colours, seed, 20, c.height, c.width, c.height));
  }
  // Every Content value returns above; this gives the function a result on the remaining path,
  // since running off its end would be undefined. A new enumerator without a case would get this 1
  // by 1 image, and the header's width and height checks would show it.
  return makeImage(1, 1, c.format, noise(colours, 0));
}

class RoundTrip : public ::testing::TestWithParam<Case> {};

// Checks the header before the pixels, since both decoders depend on it. EXPECT is used for these
// checks so that one wrong word does not hide what the decoders make of the file.
TEST_P(RoundTrip, DecodesToTheSamePixels) {
  const Case &c = GetParam();
  const Image image = imageFor(c);
  const std::vector<uint8_t> file = encodeOrFail(image, {.kind = c.kind, .patternLength = c.patternLength});
  // Stops the case here, because the header reads below need a file with content.
  ASSERT_FALSE(file.empty());

  EXPECT_EQ(headerWord(file, 1), headerWords(c.kind));
  EXPECT_EQ(headerWord(file, 0), versionOf(c.kind));
  EXPECT_EQ(headerWord(file, 2), planesOf(c.kind));
  EXPECT_EQ(headerWord(file, 6), c.width);
  EXPECT_EQ(headerWord(file, 7), c.height);
  if (c.patternLength) {
    EXPECT_EQ(headerWord(file, 3), *c.patternLength);
  }

  // The reference decoder shares the burden of proof: an error made alike in the encoder and the
  // module's decoder would cancel out in the module's own round trip. If both comparisons fail,
  // the encoder is the first suspect; if one does, that decoder is.
  const Decoded byReference = decodeByReference(file);
  EXPECT_EQ(byReference.header.imageKind, deliveredKind(c.kind));
  EXPECT_TRUE(samePixels(image, byReference)) << "reference decoder";

  const Decoded decoded = decodeToColours(file);
  EXPECT_EQ(decoded.header.imageKind, deliveredKind(c.kind));
  EXPECT_TRUE(samePixels(image, decoded));
}

using K = ImgKind;
using F = PixelFormat;
using C = Content;

// Many widths sit at a limit. A mono line of 1016 pixels is 127 bytes, the longest single solid
// run; 1017 makes it 128, and 2041 makes it 256, one past a one-byte count. 65535 is the largest
// width a header word holds. At three bytes a pixel, 21845 pixels make 65535 bytes and 21846 make
// 65538, on either side of the 16-bit limit. mono_pattern_255 is 9000 wide because its 1125-byte
// lines leave room for a 255-byte pattern to repeat.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, RoundTrip,
    ::testing::Values(
        Case{"mono_w1", K::Mono, F::Bilevel, C::Noise, 1, 5},
        Case{"mono_w7", K::Mono, F::Bilevel, C::Noise, 7, 9},
        Case{"mono_w8", K::Mono, F::Bilevel, C::Noise, 8, 4},
        Case{"mono_w9", K::Mono, F::Bilevel, C::Noise, 9, 7},
        Case{"mono_w100_runs", K::Mono, F::Bilevel, C::Runs, 100, 200},
        Case{"mono_w1016", K::Mono, F::Bilevel, C::Runs, 1016, 120},
        Case{"mono_w1017", K::Mono, F::Bilevel, C::Runs, 1017, 120},
        Case{"mono_w2041_stripes", K::Mono, F::Bilevel, C::Stripes, 2041, 30},
        Case{"mono_w20000", K::Mono, F::Bilevel, C::Runs, 20000, 40},
        Case{"mono_w65535", K::Mono, F::Bilevel, C::Noise, 65535, 3},
        Case{"mono_700_equal_rows", K::Mono, F::Bilevel, C::EqualRows, 33, 700},
        Case{"mono_from_grey", K::Mono, F::Gray8, C::Runs, 77, 60},
        Case{"mono_from_rgb", K::Mono, F::Rgb8, C::Noise, 45, 20},
        Case{"mono_no_patterns", K::Mono, F::Bilevel, C::Stripes, 301, 20, 0},
        Case{"mono_pattern_1", K::Mono, F::Bilevel, C::Stripes, 301, 20, 1},
        Case{"mono_pattern_3", K::Mono, F::Bilevel, C::Stripes, 301, 20, 3},
        Case{"mono_pattern_255", K::Mono, F::Bilevel, C::Runs, 9000, 20, 255},
        Case{"planar_w1", K::Planar16, F::Rgb8, C::Noise, 1, 5},
        Case{"planar_w7", K::Planar16, F::Rgb8, C::Noise, 7, 9},
        Case{"planar_w9", K::Planar16, F::Rgb8, C::Noise, 9, 7},
        Case{"planar_w100", K::Planar16, F::Rgb8, C::Noise, 100, 30},
        Case{"planar_w1017_runs", K::Planar16, F::Rgb8, C::Runs, 1017, 100},
        Case{"planar_stripes", K::Planar16, F::Rgb8, C::Stripes, 333, 20},
        Case{"planar_w20000", K::Planar16, F::Rgb8, C::Runs, 20000, 5},
        Case{"planar_600_equal_rows", K::Planar16, F::Rgb8, C::EqualRows, 50, 600},
        Case{"planar_pattern_3", K::Planar16, F::Rgb8, C::Stripes, 203, 20, 3},
        Case{"planar_from_bilevel", K::Planar16, F::Bilevel, C::Runs, 203, 50},
        Case{"palette8_w1", K::Palette8, F::Rgb8, C::Noise, 1, 5},
        Case{"palette8_w7", K::Palette8, F::Rgb8, C::Noise, 7, 9},
        Case{"palette8_w16", K::Palette8, F::Rgb8, C::Noise, 16, 9},
        Case{"palette8_w100", K::Palette8, F::Rgb8, C::Noise, 100, 30},
        Case{"palette8_w1017_runs", K::Palette8, F::Rgb8, C::Runs, 1017, 100},
        Case{"palette8_stripes", K::Palette8, F::Rgb8, C::Stripes, 333, 20},
        Case{"palette8_w9000", K::Palette8, F::Rgb8, C::Runs, 9000, 4},
        Case{"palette8_520_equal_rows", K::Palette8, F::Rgb8, C::EqualRows, 21, 520},
        Case{"rgb24_w1", K::Rgb24, F::Rgb8, C::Noise, 1, 5},
        Case{"rgb24_w7", K::Rgb24, F::Rgb8, C::Noise, 7, 9},
        Case{"rgb24_w16", K::Rgb24, F::Rgb8, C::Noise, 16, 9},
        Case{"rgb24_w100", K::Rgb24, F::Rgb8, C::Noise, 100, 30},
        Case{"rgb24_w1017_runs", K::Rgb24, F::Rgb8, C::Runs, 1017, 100},
        Case{"rgb24_w3000", K::Rgb24, F::Rgb8, C::Runs, 3000, 20},
        Case{"rgb24_w21846", K::Rgb24, F::Rgb8, C::Runs, 21846, 3},
        Case{"rgb24_stripes", K::Rgb24, F::Rgb8, C::Stripes, 333, 20},
        Case{"rgb24_300_equal_rows", K::Rgb24, F::Rgb8, C::EqualRows, 40, 300},
        Case{"rgb24_from_grey", K::Rgb24, F::Gray8, C::Runs, 99, 40},
        Case{"rgb24_pattern_5", K::Rgb24, F::Rgb8, C::Stripes, 131, 20, 5},
        Case{"ximg2_w1", K::Ximg2, F::Rgb8, C::Noise, 1, 5},
        Case{"ximg2_w641_runs", K::Ximg2, F::Rgb8, C::Runs, 641, 200},
        Case{"ximg3_w9", K::Ximg3, F::Rgb8, C::Noise, 9, 7},
        Case{"ximg3_w480_equal_rows", K::Ximg3, F::Rgb8, C::EqualRows, 480, 600},
        Case{"ximg4_w7", K::Ximg4, F::Rgb8, C::Noise, 7, 9},
        Case{"ximg4_w1017_runs", K::Ximg4, F::Rgb8, C::Runs, 1017, 100},
        Case{"ximg4_from_grey", K::Ximg4, F::Gray8, C::Runs, 99, 40},
        Case{"ximg5_w33", K::Ximg5, F::Rgb8, C::Noise, 33, 20},
        Case{"ximg6_w200_stripes", K::Ximg6, F::Rgb8, C::Stripes, 200, 20},
        Case{"ximg7_w77_runs", K::Ximg7, F::Rgb8, C::Runs, 77, 60},
        Case{"ximg8_w1", K::Ximg8, F::Rgb8, C::Noise, 1, 5},
        Case{"ximg8_w221", K::Ximg8, F::Rgb8, C::Noise, 221, 30},
        Case{"ximg8_w1920_runs", K::Ximg8, F::Rgb8, C::Runs, 1920, 50},
        Case{"ximg8_w20000", K::Ximg8, F::Rgb8, C::Runs, 20000, 4},
        Case{"ximg8_520_equal_rows", K::Ximg8, F::Rgb8, C::EqualRows, 21, 520},
        Case{"ximg8_pattern_3", K::Ximg8, F::Rgb8, C::Stripes, 203, 20, 3},
        Case{"ximg16_w1", K::Ximg16, F::Rgb8, C::Noise, 1, 5},
        Case{"ximg16_w7", K::Ximg16, F::Rgb8, C::Noise, 7, 9},
        Case{"ximg16_w512_runs", K::Ximg16, F::Rgb8, C::Runs, 512, 60},
        Case{"ximg16_w5000", K::Ximg16, F::Rgb8, C::Runs, 5000, 6},
        Case{"ximg16_300_equal_rows", K::Ximg16, F::Rgb8, C::EqualRows, 40, 300},
        Case{"ximg24_w1", K::Ximg24, F::Rgb8, C::Noise, 1, 5},
        Case{"ximg24_w7", K::Ximg24, F::Rgb8, C::Noise, 7, 9},
        Case{"ximg24_w120", K::Ximg24, F::Rgb8, C::Noise, 120, 30},
        Case{"ximg24_w200_runs", K::Ximg24, F::Rgb8, C::Runs, 200, 144},
        Case{"ximg24_w1017_runs", K::Ximg24, F::Rgb8, C::Runs, 1017, 100},
        Case{"ximg24_w21845", K::Ximg24, F::Rgb8, C::Runs, 21845, 3},
        Case{"ximg24_300_equal_rows", K::Ximg24, F::Rgb8, C::EqualRows, 40, 300},
        Case{"ximg24_stripes", K::Ximg24, F::Rgb8, C::Stripes, 333, 20},
        Case{"ximg24_from_grey", K::Ximg24, F::Gray8, C::Runs, 99, 40},
        Case{"timg_w1", K::Timg, F::Rgb8, C::Noise, 1, 5},
        Case{"timg_w9", K::Timg, F::Rgb8, C::Noise, 9, 7},
        Case{"timg_w480_runs", K::Timg, F::Rgb8, C::Runs, 480, 80},
        Case{"timg_w4001_runs", K::Timg, F::Rgb8, C::Runs, 4001, 6},
        Case{"timg_400_equal_rows", K::Timg, F::Rgb8, C::EqualRows, 30, 400},
        Case{"rgb24x3_w1", K::Rgb24x3, F::Rgb8, C::Noise, 1, 5},
        Case{"rgb24x3_w7", K::Rgb24x3, F::Rgb8, C::Noise, 7, 9},
        Case{"rgb24x3_w768_runs", K::Rgb24x3, F::Rgb8, C::Runs, 768, 60},
        Case{"rgb24x3_w21845", K::Rgb24x3, F::Rgb8, C::Runs, 21845, 3},
        Case{"rgb24x3_300_equal_rows", K::Rgb24x3, F::Rgb8, C::EqualRows, 40, 300},
        Case{"rgb24x3_stripes", K::Rgb24x3, F::Rgb8, C::Stripes, 333, 20},
        Case{"rgb24x3_pattern_1", K::Rgb24x3, F::Rgb8, C::Stripes, 131, 20, 1},
        Case{"rgb24x3_from_grey", K::Rgb24x3, F::Gray8, C::Runs, 99, 40},
        Case{"planar16_nine_w9", K::Planar16Nine, F::Rgb8, C::Noise, 9, 7},
        Case{"planar16_nine_w1017_runs", K::Planar16Nine, F::Rgb8, C::Runs, 1017, 100},
        Case{"grey2_w7", K::Grey2, F::Gray8, C::Noise, 7, 9},
        Case{"grey2_w641_runs", K::Grey2, F::Gray8, C::Runs, 641, 200},
        Case{"grey3_w33", K::Grey3, F::Gray8, C::Noise, 33, 20},
        Case{"grey3_w480_equal_rows", K::Grey3, F::Rgb8, C::EqualRows, 480, 600},
        Case{"grey4_w124_runs", K::Grey4, F::Gray8, C::Runs, 124, 124},
        Case{"grey4_w20000", K::Grey4, F::Gray8, C::Runs, 20000, 5},
        Case{"mono_v3_w1", K::MonoV3, F::Bilevel, C::Noise, 1, 5},
        Case{"mono_v3_w9", K::MonoV3, F::Bilevel, C::Noise, 9, 7},
        Case{"mono_v3_w1017_runs", K::MonoV3, F::Bilevel, C::Runs, 1017, 120},
        Case{"mono_v3_w65535", K::MonoV3, F::Bilevel, C::Noise, 65535, 3},
        Case{"mono_v3_700_equal_rows", K::MonoV3, F::Bilevel, C::EqualRows, 33, 700},
        Case{"planar16_v3_w7", K::Planar16V3, F::Rgb8, C::Noise, 7, 9},
        Case{"planar16_v3_w1024_runs", K::Planar16V3, F::Rgb8, C::Runs, 1024, 100},
        Case{"planar16_v3_stripes", K::Planar16V3, F::Rgb8, C::Stripes, 333, 20},
        Case{"planar16_v3_w20000", K::Planar16V3, F::Rgb8, C::Runs, 20000, 5},
        Case{"ximg2_v3_w641_runs", K::Ximg2V3, F::Rgb8, C::Runs, 641, 200},
        Case{"ximg3_v3_w9", K::Ximg3V3, F::Rgb8, C::Noise, 9, 7},
        Case{"ximg4_v3_w1017_runs", K::Ximg4V3, F::Rgb8, C::Runs, 1017, 100},
        Case{"ximg4_v3_pattern_3", K::Ximg4V3, F::Rgb8, C::Stripes, 203, 20, 3},
        Case{"ximg5_v3_w33", K::Ximg5V3, F::Rgb8, C::Noise, 33, 20},
        Case{"ximg6_v3_w200_stripes", K::Ximg6V3, F::Rgb8, C::Stripes, 200, 20},
        Case{"ximg7_v3_w77_runs", K::Ximg7V3, F::Rgb8, C::Runs, 77, 60},
        Case{"ximg8_v3_w1", K::Ximg8V3, F::Rgb8, C::Noise, 1, 5},
        Case{"ximg8_v3_w1920_runs", K::Ximg8V3, F::Rgb8, C::Runs, 1920, 50},
        Case{"ximg8_v3_520_equal_rows", K::Ximg8V3, F::Rgb8, C::EqualRows, 21, 520}),
    [](const ::testing::TestParamInfo<Case> &test) { return std::string(test.param.name); });

}  // namespace
}  // namespace duvoz::encode::testing
