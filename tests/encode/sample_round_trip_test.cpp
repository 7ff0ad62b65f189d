// SPDX-License-Identifier: MIT
// Real IMG files, decoded by the module, encoded again and decoded once
// more in the file's own layout, by the module and by the reference
// decoder: the pixels survive, whatever the kind and the quirks of the
// file.
#include "tests/encode/encode_fixtures.h"

#include "tests/support/samples.h"

#include <gtest/gtest.h>

#include <algorithm>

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

// The kind that writes the file's own layout again: the XIMG and TIMG ones
// for the layouts of headers other than 9 words (as one stream for version
// 3), the 9-word ones whose plane word does not fit the kind, else the
// delivered kind's.
std::optional<ImgKind> layoutOf(const std::vector<uint8_t> &file, uint16_t imageKind) {
  const uint16_t version = headerWord(file, 0), headerLength = headerWord(file, 1), planes = headerWord(file, 2);
  const uint16_t word8 = headerWord(file, 8);
  const bool timg = file.size() >= 20 && std::equal(file.begin() + 16, file.begin() + 20, "TIMG");
  if (headerLength == 9 && planes == 1 && word8 == 3) return ImgKind::Rgb24x3;
  if (headerLength == 9 && planes >= 2 && planes <= 4 && word8 <= 1)
    return word8 == 0 ? ImgKind::Planar16Nine : static_cast<ImgKind>(static_cast<int>(ImgKind::Grey2) + planes - 2);
  if (version == 3 && headerLength != 9 && planes == 1) return ImgKind::MonoV3;
  if (version == 3 && headerLength != 9 && planes >= 2 && planes <= 8)
    return static_cast<ImgKind>(static_cast<int>(ImgKind::Ximg2V3) + planes - 2);
  if (headerLength != 9 && planes >= 2 && planes <= 8)
    return static_cast<ImgKind>(static_cast<int>(ImgKind::Ximg2) + planes - 2);
  if (headerLength != 9 && planes == 15 && timg) return ImgKind::Timg;
  if (headerLength != 9 && planes == 16) return ImgKind::Ximg16;
  if (headerLength != 9 && (planes == 24 || planes == 32)) return ImgKind::Ximg24;
  return kindOf(imageKind);
}

TEST(SampleRoundTrip, EncodingTheDecodedPixelsGivesThemBack) {
  const auto files = testhost::sampleFiles();
  if (files.empty()) GTEST_SKIP() << "no sample files in " << testhost::samplesDir();
  size_t tried = 0;
  for (const auto &path : files) {
    const std::vector<uint8_t> original = testhost::readBytes(path);
    const Decoded first = decodeToColours(original);
    const std::optional<ImgKind> kind = layoutOf(original, first.header.imageKind);
    if (first.openResult != 0 || !kind || first.rows.empty() || first.header.width == 0) continue;
    // 8-bit values of 16 and more have no colour in the module's table.
    const Rgb colourless{1, 2, 3};
    bool allColoured = true;
    for (const auto &row : first.rows)
      for (const Rgb &c : row) allColoured = allColoured && !(c == colourless);
    if (!allColoured) continue;

    const PixelFormat format = *kind == ImgKind::Mono ? PixelFormat::Bilevel : PixelFormat::Rgb8;
    const Image image = makeImage(first.header.width, static_cast<uint32_t>(first.rows.size()), format,
                                  [&](uint32_t x, uint32_t y) { return first.rows[y][x]; });
    const std::vector<uint8_t> ours = encodeOrFail(image, {.kind = *kind});
    EXPECT_TRUE(samePixels(image, decodeToColours(ours))) << path.filename();
    EXPECT_TRUE(samePixels(image, decodeByReference(ours))) << path.filename() << ", by the reference decoder";
    ++tried;
    std::printf("  %-20s %-9s %6zu bytes, re-encoded %6zu\n", path.filename().c_str(), kindName(*kind),
                original.size(), ours.size());
  }
  EXPECT_GT(tried, 0u);
}

}  // namespace
}  // namespace duvoz::encode::testing
