// SPDX-License-Identifier: MIT
// The PNG writer's files, read back with libpng: the same pixels for every
// kind, also when the picture spans several compressed bands that are
// joined into one stream.
#include "few_colours.h"
#include "image_writer.h"
#include "zlib_bands.h"

#include "duvoz/host/decoder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using duvoz::tool::Picture;

struct Case {
  const char *name;
  uint16_t kind;
  uint32_t width, height;
};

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
  std::mt19937 random(rowBytes * 31 + height);
  std::vector<uint8_t> rows(rowBytes * height);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t *row = rows.data() + y * rowBytes;
    const uint32_t pattern = y % 7;
    for (size_t x = 0; x < rowBytes; ++x) {
      uint8_t v;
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
  const size_t rowBytes = png_get_rowbytes(png, info);
  pixels.resize(rowBytes * height);
  for (uint32_t y = 0; y < height; ++y) png_read_row(png, pixels.data() + y * rowBytes, nullptr);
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
  // 24-bit rows go in as the module delivers them, complemented.
  std::vector<uint8_t> delivered = rows;
  if (c.kind == KIND_RGB24)
    for (uint8_t &b : delivered) b = static_cast<uint8_t>(~b);
  for (uint32_t y = 0; y < c.height; ++y) writer->writeRow({delivered.data() + y * rowBytes, rowBytes});
  writer->finish();
  std::rewind(file);

  uint32_t width = 0, height = 0;
  int depth = 0;
  std::vector<uint8_t> back = readPng(file, width, height, depth);
  std::fclose(file);
  ASSERT_EQ(width, c.width);
  ASSERT_EQ(height, c.height);
  ASSERT_EQ(back.size(), rows.size());
  // Bits past the width are written as 0.
  const unsigned bitsPerPixel = c.kind == KIND_MONO ? 1 : c.kind == KIND_PLANAR16 ? 4 : 8;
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

INSTANTIATE_TEST_SUITE_P(Kinds, PngWriterTest,
                         ::testing::Values(Case{"mono_one_row", KIND_MONO, 13, 1},
                                           Case{"mono_bands", KIND_MONO, 8000 + 3, uint32_t(3 * kBand / 1000)},
                                           Case{"planar16_odd_width", KIND_PLANAR16, 2001, 1500},
                                           Case{"palette8_bands", KIND_PALETTE8, 3000, uint32_t(2 * kBand / 3000 + 5)},
                                           Case{"rgb24_bands", KIND_RGB24, 1111, 700},
                                           // one band of 4 KiB to 64 KiB: the deeper search of small pictures
                                           Case{"palette8_small", KIND_PALETTE8, 217, 200},
                                           Case{"rgb24_small", KIND_RGB24, 101, 70},
                                           // a dozen bands, compressed by helpers in turn
                                           Case{"rgb24_many_bands", KIND_RGB24, 3000, 1300},
                                           // bands filled exactly by whole rows
                                           Case{"rgb24_whole_bands", KIND_RGB24, uint32_t((kBand / 4 - 1) / 3), 8}),
                         [](const auto &p) { return std::string(p.param.name); });

// Every pixel as RGB, whatever the file's colour type and depth.
std::vector<uint8_t> readPngRgb(FILE *in, int &colourType, int &depth) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> pixels;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    ADD_FAILURE() << "libpng refused the file";
    return {};
  }
  png_init_io(png, in);
  png_read_info(png, info);
  colourType = png_get_color_type(png, info);
  depth = png_get_bit_depth(png, info);
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_read_update_info(png, info);
  const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  pixels.resize(size_t{3} * width * height);
  for (uint32_t y = 0; y < height; ++y) png_read_row(png, pixels.data() + size_t{3} * width * y, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return pixels;
}

struct FewCase {
  const char *name;
  uint16_t kind;  // KIND_RGB24, KIND_PALETTE8 or KIND_PLANAR16
  unsigned colours;
  uint32_t width, height;
  int depth;  // what the file should have
};

class FewColoursTest : public ::testing::TestWithParam<FewCase> {};

// A picture of few colours, counted as the conversion counts them, comes
// back with its colours from a palette PNG of the fewest bits per index,
// also across bands and at widths that leave part of a byte.
TEST_P(FewColoursTest, ComeBackFromAPaletteOfTheFewestBits) {
  const FewCase &c = GetParam();
  std::mt19937 random(c.colours * 131 + c.width);
  Picture picture;
  picture.imageKind = c.kind;
  picture.width = c.width;
  picture.height = c.height;
  for (size_t i = 0; i < picture.palette.size(); ++i)
    picture.palette[i] = {static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)};
  picture.palette[9] = picture.palette[2];  // two indices of one colour: one entry
  const unsigned indices = c.kind == KIND_PLANAR16 ? 16 : 256;
  std::vector<uint32_t> colours(c.colours);
  for (auto &colour : colours) colour = static_cast<uint32_t>(random()) & 0xffffff;
  const size_t rowBytes = rowBytesOf(c.kind, c.width);
  std::vector<uint8_t> delivered(rowBytes * c.height), want(size_t{3} * c.width * c.height);
  for (size_t i = 0; i < size_t{c.width} * c.height; ++i) {
    // runs of one colour and single pixels; indices spread over the palette
    const size_t pick = (i / 7) % 3 == 0 ? (i / 7) % c.colours : random() % c.colours;
    const size_t index = pick == 1 ? 9 : (pick * 7 + 2) % indices;
    const duvoz::host::PaletteEntry &entry = picture.palette[index];
    const uint32_t rgb = c.kind == KIND_RGB24 ? colours[pick]
                                             : uint32_t{entry.red} << 16 | uint32_t{entry.green} << 8 | entry.blue;
    const size_t x = i % c.width, y = i / c.width;
    if (c.kind == KIND_RGB24) {
      for (size_t k = 0; k < 3; ++k) delivered[3 * i + k] = static_cast<uint8_t>(~(rgb >> (16 - 8 * k)));
    } else if (c.kind == KIND_PLANAR16) {
      uint8_t &pair = delivered[y * rowBytes + x / 2];
      pair = static_cast<uint8_t>(x % 2 == 0 ? index << 4 | 0x0f : (pair & 0xf0) | index);  // 15 past the width
    } else {
      delivered[i] = static_cast<uint8_t>(index);
    }
    for (size_t k = 0; k < 3; ++k) want[3 * i + k] = static_cast<uint8_t>(rgb >> (16 - 8 * k));
  }

  duvoz::tool::ColourCount count;
  for (uint32_t y = 0; y < c.height; ++y) ASSERT_TRUE(count.add(picture, {delivered.data() + y * rowBytes, rowBytes}));
  const std::unique_ptr<duvoz::tool::FewColours> counted = count.result(picture);
  ASSERT_NE(counted, nullptr);
  const duvoz::tool::FewColours &few = *counted;

  FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  auto writer = duvoz::tool::makePngWriter(file, picture, {}, &few);
  for (uint32_t y = 0; y < c.height; ++y) writer->writeRow({delivered.data() + y * rowBytes, rowBytes});
  writer->finish();
  std::rewind(file);
  int colourType = 0, depth = 0;
  std::vector<uint8_t> back = readPngRgb(file, colourType, depth);
  std::fclose(file);
  EXPECT_EQ(colourType, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(depth, c.depth);
  ASSERT_EQ(back.size(), want.size());
  EXPECT_TRUE(back == want);
}

INSTANTIATE_TEST_SUITE_P(
    Colours, FewColoursTest,
    ::testing::Values(FewCase{"rgb_two", KIND_RGB24, 2, 13, 9, 1}, FewCase{"rgb_three", KIND_RGB24, 3, 7, 5, 2},
                      FewCase{"rgb_sixteen", KIND_RGB24, 16, 1001, 40, 4},
                      FewCase{"rgb_all_256", KIND_RGB24, 256, 3000, uint32_t(2 * kBand / 3000 + 3), 8},
                      FewCase{"palette8_eleven", KIND_PALETTE8, 11, 333, 50, 4},
                      // three indices, two of them one colour
                      FewCase{"palette8_two_colours", KIND_PALETTE8, 3, 40, 8, 1},
                      FewCase{"planar16_four_odd_width", KIND_PLANAR16, 4, 641, 30, 2},
                      FewCase{"planar16_bands", KIND_PLANAR16, 3, 3001, uint32_t(3 * kBand / 376), 1}),
    [](const auto &p) { return std::string(p.param.name); });

// The count ends at a 257th colour, and at a 17th index of an 8-bit picture.
TEST(FewColours, TheCountEndsWhereFewerBitsNoLongerPay) {
  Picture sixteen, seventeen;
  sixteen.imageKind = seventeen.imageKind = KIND_PALETTE8;
  sixteen.width = 16;
  seventeen.width = 17;
  std::vector<uint8_t> row(17);
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 5);
  duvoz::tool::ColourCount fewEnough, tooMany;
  EXPECT_TRUE(fewEnough.add(sixteen, row));
  EXPECT_EQ(fewEnough.result(sixteen)->depth, 4u);
  EXPECT_FALSE(tooMany.add(seventeen, row));
}

// The 257th colour ends the count.
TEST(FewColours, TheTableHoldsAtMost256) {
  duvoz::tool::ColourTable table;
  for (uint32_t c = 0; c < 256; ++c) ASSERT_TRUE(table.add(c * 65793u));
  EXPECT_TRUE(table.add(255 * 65793u));  // one it has
  EXPECT_FALSE(table.add(1));
  EXPECT_EQ(table.size(), 256u);
  EXPECT_EQ(table.indexOf(1), -1);
}

}  // namespace
