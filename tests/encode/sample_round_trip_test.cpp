// Real IMG files, decoded by the module, encoded again and decoded once
// more: the pixels survive, whatever the kind and the quirks of the file.
#include "tests/encode/encode_fixtures.h"

#include "encode/palettes.h"
#include "tests/support/samples.h"

#include <gtest/gtest.h>

namespace duvoz::encode::testing {
namespace {

std::optional<ImgKind> kindOf(uint16_t imageKind) {
  switch (imageKind) {
    case KIND_MONO: return ImgKind::Mono;
    case KIND_PLANAR16: return ImgKind::Planar16;
    case KIND_PALETTE8: return ImgKind::Palette8;
    case KIND_RGB24: return ImgKind::Rgb24;
  }
  return std::nullopt;
}

TEST(SampleRoundTrip, EncodingTheDecodedPixelsGivesThemBack) {
  const auto files = testhost::sampleFiles();
  if (files.empty()) GTEST_SKIP() << "no sample files in " << testhost::samplesDir();
  size_t tried = 0;
  for (const auto &path : files) {
    const std::vector<uint8_t> original = testhost::readBytes(path);
    const Decoded first = decodeToColours(original);
    const std::optional<ImgKind> kind = kindOf(first.header.imageKind);
    if (first.openResult != 0 || !kind || first.rows.empty() || first.header.width == 0) continue;
    // 8-bit values of 16 and more have no colour in the module's table.
    const Rgb colourless{1, 2, 3};
    bool allColoured = true;
    for (const auto &row : first.rows)
      for (const Rgb &c : row) allColoured = allColoured && !(c == colourless);
    if (!allColoured) continue;
    // Colours from the file's own palette are not all in the fixed
    // four-plane palette the encoder writes planar16 with.
    bool fixedPalette = true;
    if (*kind == ImgKind::Planar16)
      for (const auto &row : first.rows)
        for (const Rgb &c : row) fixedPalette = fixedPalette && planarIndexOf(c).has_value();
    if (!fixedPalette) continue;

    const PixelFormat format = *kind == ImgKind::Mono ? PixelFormat::Bilevel : PixelFormat::Rgb8;
    const Image image = makeImage(first.header.width, static_cast<uint32_t>(first.rows.size()), format,
                                  [&](uint32_t x, uint32_t y) { return first.rows[y][x]; });
    const std::vector<uint8_t> ours = encodeOrFail(image, {.kind = *kind});
    EXPECT_TRUE(samePixels(image, decodeToColours(ours))) << path.filename();
    ++tried;
    std::printf("  %-20s %-9s %6zu bytes, re-encoded %6zu\n", path.filename().c_str(), kindName(*kind),
                original.size(), ours.size());
  }
  EXPECT_GT(tried, 0u);
}

}  // namespace
}  // namespace duvoz::encode::testing
