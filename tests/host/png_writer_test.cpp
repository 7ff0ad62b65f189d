// The PNG writer's files, read back with libpng: the same pixels for every
// kind, also when the picture spans several compressed bands that are
// joined into one stream.
#include "image_writer.h"
#include "zlib_bands.h"

#include "duvoz/host/decoder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using duvoz::tool::Picture;

// One picture to write and read back. The name becomes part of the test's name, so it must be
// unique and made of letters, digits and underscores.
struct Case {
  const char *name;
  uint16_t kind;
  uint32_t width, height;
};

// Bytes in one packed row, rounded up to a whole byte: 13 mono pixels take 2 bytes, 2001 planar16
// pixels take 1001. The last case multiplies as size_t so that the product cannot wrap at 32 bits.
size_t rowBytesOf(uint16_t kind, uint32_t width) {
  switch (kind) {
    case KIND_MONO: return (width + 7) / 8;
    case KIND_PLANAR16: return (width + 1) / 2;
    case KIND_PALETTE8: return width;
    default: return 3 * size_t{width};
  }
}

// Rows with runs, noise and repeated lines, so that the compressor meets
// stored, fixed and dynamic blocks alike.
std::vector<uint8_t> makeRows(size_t rowBytes, uint32_t height, uint16_t kind) {
  // The seed depends only on the picture's size, so a failing case gets the same rows on every
  // run.
  std::mt19937 random(rowBytes * 31 + height);
  std::vector<uint8_t> rows(rowBytes * height);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t *row = rows.data() + y * rowBytes;
    const uint32_t pattern = y % 7;
    for (size_t x = 0; x < rowBytes; ++x) {
      uint8_t v;
      // Of every seven rows the first is noise, the next two copy the row above and so repeat that
      // noise, and the other four hold runs of 37 equal bytes.
      if (pattern == 0) v = static_cast<uint8_t>(random());
      else if (pattern < 3 && y > 0) v = row[x - rowBytes];
      else v = static_cast<uint8_t>((x / 37 + y / 5) * 29);
      if (kind == KIND_PALETTE8) v &= 15;  // the palette's entries
      row[x] = v;
    }
  }
  return rows;
}

// Every pixel, unpacked by libpng to 8 bits per sample (palette indices
// stay indices).
std::vector<uint8_t> readPng(FILE *in, uint32_t &width, uint32_t &height, int &depth) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> pixels;
  // libpng reports an error by jumping back to this point, where setjmp then returns nonzero. The
  // vector is declared before it, so the jump does not skip its construction or destruction.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    ADD_FAILURE() << "libpng refused the file";
    return {};
  }
  png_init_io(png, in);
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  depth = png_get_bit_depth(png, info);
  // No transformation is requested, so rows arrive packed at the file's own bit depth and can be
  // compared byte for byte with the rows that were written.
  const size_t rowBytes = png_get_rowbytes(png, info);
  pixels.resize(rowBytes * height);
  for (uint32_t y = 0; y < height; ++y) png_read_row(png, pixels.data() + y * rowBytes, nullptr);
  // Reads on to the end of the PNG, so an error after the last row also lands in the setjmp
  // branch.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return pixels;
}

class PngWriterTest : public ::testing::TestWithParam<Case> {};

TEST_P(PngWriterTest, PixelsComeBackUnchanged) {
  const Case &c = GetParam();
  Picture layout;
  layout.imageKind = c.kind;
  layout.width = c.width;
  layout.height = c.height;
  for (size_t i = 0; i < layout.palette.size(); ++i)
    layout.palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)};
  const size_t rowBytes = rowBytesOf(c.kind, c.width);
  std::vector<uint8_t> rows = makeRows(rowBytes, c.height, c.kind);

  FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  auto writer = duvoz::tool::makePngWriter(file, layout);
  for (uint32_t y = 0; y < c.height; ++y) writer->writeRow({rows.data() + y * rowBytes, rowBytes});
  // finish() has to come before the rewind, because the same FILE is read from its start next.
  writer->finish();
  std::rewind(file);

  uint32_t width = 0, height = 0;
  int depth = 0;
  std::vector<uint8_t> back = readPng(file, width, height, depth);
  std::fclose(file);
  ASSERT_EQ(width, c.width);
  ASSERT_EQ(height, c.height);
  // The row slices below rely on this size; a mismatch ends the test before they could run past
  // the buffer.
  ASSERT_EQ(back.size(), rows.size());
  // Bits past the width are written as 0.
  const unsigned bitsPerPixel = c.kind == KIND_MONO ? 1 : c.kind == KIND_PLANAR16 ? 4 : 8;
  // Unused low bits in a row's last byte: 13 mono pixels in 2 bytes leave 3, so keep is 0xf8; an
  // odd planar16 width leaves 4, so keep is 0xf0. Kinds with 8-bit samples leave none, and keep is
  // 0xff.
  const unsigned spare = static_cast<unsigned>(8 * rowBytes - size_t{bitsPerPixel} * c.width * (c.kind == KIND_RGB24 ? 3 : 1));
  const auto keep = static_cast<uint8_t>(0xff << spare);
  for (uint32_t y = 0; y < c.height; ++y) {
    std::vector<uint8_t> want(rows.data() + y * rowBytes, rows.data() + (y + 1) * rowBytes);
    want.back() &= keep;
    std::vector<uint8_t> got(back.data() + y * rowBytes, back.data() + (y + 1) * rowBytes);
    ASSERT_EQ(got, want) << "row " << y;
  }
}

constexpr size_t kBand = duvoz::tool::ZlibBands::kBandBytes;

// The heights follow from the band size, so the cases still span bands if it changes:
// palette8_bands comes to just over two. In the last case a row plus PNG's filter byte makes a
// quarter of a band, provided kBand / 4 - 1 divides by 3, so eight rows fill two.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PngWriterTest,
    ::testing::Values(Case{"mono_one_row", KIND_MONO, 13, 1},
                      Case{"mono_bands", KIND_MONO, 8000 + 3, uint32_t(3 * kBand / 1000)},
                      Case{"planar16_odd_width", KIND_PLANAR16, 2001, 1500},
                      Case{"palette8_bands", KIND_PALETTE8, 3000, uint32_t(2 * kBand / 3000 + 5)},
                      Case{"rgb24_bands", KIND_RGB24, 1111, 700},
                      // a dozen bands, compressed by helpers in turn
                      Case{"rgb24_many_bands", KIND_RGB24, 3000, 1300},
                      // bands filled exactly by whole rows
                      Case{"rgb24_whole_bands", KIND_RGB24, uint32_t((kBand / 4 - 1) / 3), 8}),
    [](const auto &p) { return std::string(p.param.name); });

}  // namespace
