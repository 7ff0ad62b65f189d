// SPDX-License-Identifier: MIT
// The TIFF writer's Deflate strips, compressed apart from libtiff, read
// back with libtiff: the same pixels over many strips, with the RGB
// predictor, an odd four-plane width and noise (whose strips after the
// first are compressed at another level).
#include "image_writer.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using duvoz::tool::Picture;

struct Case {
  const char *name;
  uint16_t kind;
  uint32_t width, height;
  bool noise;
};

class TiffStripsTest : public ::testing::TestWithParam<Case> {};

TEST_P(TiffStripsTest, PixelsComeBackUnchanged) {
  const Case &c = GetParam();
  Picture picture;
  picture.imageKind = c.kind;
  picture.width = c.width;
  picture.height = c.height;
  // Bytes per row: half a byte, one byte or three bytes a pixel, with the odd four-plane width
  // rounded up, so 4001 pixels take 2001 bytes.
  const size_t rowBytes = c.kind == KIND_PLANAR16 ? (c.width + 1) / 2 : c.kind == KIND_PALETTE8 ? c.width : 3 * size_t{c.width};
  std::mt19937 random(c.width);
  std::vector<uint8_t> rows(rowBytes * c.height);
  for (size_t i = 0; i < rows.size(); ++i) {
    // Without noise the value changes slowly, one step every 13 bytes along the row plus a drift
    // over the picture, and wraps at 256.
    auto v = c.noise ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(i / 97 + (i % rowBytes) / 13);
    if (c.kind == KIND_PALETTE8) v &= 15;
    rows[i] = v;
  }

  // libtiff reopens the picture by name, so it needs a named file. mkstemp replaces the X's in
  // place, and path points into pattern, which must stay alive and unchanged until the unlink.
  std::string pattern = (std::filesystem::temp_directory_path() / "tiff_strips_XXXXXX").string();
  char *path = pattern.data();
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The stream takes over fd, so the fclose below closes both.
  FILE *file = fdopen(fd, "w+b");
  ASSERT_NE(file, nullptr);
  auto writer = duvoz::tool::makeTiffWriter(file, picture, {});
  // 24-bit rows go in as the module delivers them, complemented.
  std::vector<uint8_t> delivered = rows;
  if (c.kind == KIND_RGB24)
    for (uint8_t &b : delivered) b = static_cast<uint8_t>(~b);
  for (uint32_t y = 0; y < c.height; ++y) writer->writeRow({delivered.data() + y * rowBytes, rowBytes});
  writer->finish();
  // The writer was given this FILE, so it is destroyed before the file is closed.
  writer.reset();
  std::fclose(file);

  TIFF *tif = TIFFOpen(path, "r");
  ASSERT_NE(tif, nullptr);
  // Guards the test's purpose: with a single strip, nothing would be checked across strip borders.
  EXPECT_GT(TIFFNumberOfStrips(tif), c.noise ? 1u : 3u);
  std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tif)));
  // TIFFReadScanline fills a whole scanline, so the size must match before rows are compared.
  ASSERT_EQ(row.size(), rowBytes);
  for (uint32_t y = 0; y < c.height; ++y) {
    ASSERT_EQ(TIFFReadScanline(tif, row.data(), y, 0), 1) << "row " << y;
    // The expected bytes come from rows, not from the complemented copy, so the writer has to undo
    // the complement.
    std::vector<uint8_t> want(rows.data() + y * rowBytes, rows.data() + (y + 1) * rowBytes);
    // At an odd width the last low half-byte lies past the picture; the test data may have bits
    // there, but the file must hold 0.
    if (c.kind == KIND_PLANAR16 && c.width % 2 != 0) want.back() &= 0xf0;
    ASSERT_EQ(row, want) << "row " << y;
  }
  TIFFClose(tif);
  unlink(path);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TiffStripsTest,
                         ::testing::Values(Case{"rgb24", KIND_RGB24, 1001, 1500, false},
                                           Case{"planar16_odd_width", KIND_PLANAR16, 4001, 2400, false},
                                           Case{"palette8_noise", KIND_PALETTE8, 3000, 800, true}),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
