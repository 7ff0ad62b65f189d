// Encoded images decode, through the module, back to exactly their pixels:
// every kind, odd widths, widths around the limits of one-byte counts, wide
// lines, and runs of equal lines longer than one scan-line run can repeat.
#include "tests/encode/encode_fixtures.h"

#include "encode/kind_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace duvoz::encode::testing {
namespace {

enum class Content { Noise, Runs, Stripes, EqualRows };

struct Case {
  const char *name;
  ImgKind kind;
  PixelFormat format;
  Content content;
  uint32_t width;
  uint32_t height;
  std::optional<uint32_t> patternLength = std::nullopt;
};

std::vector<Rgb> coloursFor(ImgKind kind) {
  switch (kind) {
    case ImgKind::Mono: return blackAndWhite();
    case ImgKind::Planar16: return planarColours();
    case ImgKind::Palette8: return palette8Colours();
    case ImgKind::Rgb24: return {};
  }
  return {};
}

Image imageFor(const Case &c) {
  std::vector<Rgb> colours = coloursFor(c.kind);
  if (c.format == PixelFormat::Gray8 && colours.empty()) {
    for (unsigned v = 0; v < 256; v += 5) colours.push_back({uint8_t(v), uint8_t(v), uint8_t(v)});
  }
  const uint32_t seed = c.width * 31 + c.height;
  switch (c.content) {
    case Content::Noise: return makeImage(c.width, c.height, c.format, noise(colours, seed));
    case Content::Runs: return makeImage(c.width, c.height, c.format, runs(colours, seed, 300, 40, c.width, c.height));
    case Content::Stripes: {
      if (colours.empty()) colours = {{200, 10, 10}, {10, 200, 10}, {10, 10, 200}, {7, 7, 7}, {250, 250, 250}};
      return makeImage(c.width, c.height, c.format, stripes(colours, 3 + c.width % 5));
    }
    case Content::EqualRows:
      return makeImage(c.width, c.height, c.format, runs(colours, seed, 20, c.height, c.width, c.height));
  }
  return makeImage(1, 1, c.format, noise(colours, 0));
}

class RoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(RoundTrip, DecodesToTheSamePixels) {
  const Case &c = GetParam();
  const Image image = imageFor(c);
  const std::vector<uint8_t> file = encodeOrFail(image, {.kind = c.kind, .patternLength = c.patternLength});
  ASSERT_FALSE(file.empty());

  const bool nineWords = c.kind == ImgKind::Palette8 || c.kind == ImgKind::Rgb24;
  EXPECT_EQ(headerWord(file, 1), nineWords ? 9 : 8);
  EXPECT_EQ(headerWord(file, 6), c.width);
  EXPECT_EQ(headerWord(file, 7), c.height);
  if (c.patternLength) {
    EXPECT_EQ(headerWord(file, 3), *c.patternLength);
  }

  const Decoded decoded = decodeToColours(file);
  const uint16_t kinds[] = {KIND_MONO, KIND_PLANAR16, KIND_PALETTE8, KIND_RGB24};
  EXPECT_EQ(decoded.header.imageKind, kinds[static_cast<int>(c.kind)]);
  EXPECT_TRUE(samePixels(image, decoded));
}

using K = ImgKind;
using F = PixelFormat;
using C = Content;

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
        Case{"rgb24_pattern_5", K::Rgb24, F::Rgb8, C::Stripes, 131, 20, 5}),
    [](const ::testing::TestParamInfo<Case> &test) { return std::string(test.param.name); });

}  // namespace
}  // namespace duvoz::encode::testing
