// SPDX-License-Identifier: MIT
// PNM and PNG input: every PNM type, maxval scaling, comments, padding
// bits, and the errors of broken files; PNG through libpng.
#include "encode/image_reader.h"
#include "tests/encode/encode_fixtures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace duvoz::encode {
namespace {

// Feeds hand-written PNM data and PNG files made with libpng to decodeImage, and small files on
// disk to readImage, then checks the pixels or the error text. bytesOf and pixelsOf convert at the
// two ends, so that a case is a string going in and a list of colours coming out in reading order.
// Good files are also cut at each shorter length, where the reader must give an image or a message
// that is not empty. For the oversized PNG, crc32Of renews the header's checksum after the edit.
std::vector<uint8_t> bytesOf(const std::string &s) { return {s.begin(), s.end()}; }

std::vector<Rgb> pixelsOf(const Image &image) {
  std::vector<Rgb> out;
  for (uint32_t y = 0; y < image.height(); ++y)
    for (uint32_t x = 0; x < image.width(); ++x) out.push_back(image.pixel(x, y));
  return out;
}

constexpr Rgb K{0, 0, 0}, W{255, 255, 255};

TEST(PnmReader, ReadsEveryTypeAndScalesSamples) {
  struct Case {
    const char *name;
    std::string data;
    PixelFormat format;
    uint32_t width, height;
    std::vector<Rgb> pixels;
  };
  // In P1 and P4 a 1 is black: A5 is 10100101, so K W K W W K W K, and the top two bits of FF give
  // the last two pixels of the ten. Samples scale to 255 with rounding: 8 of 15 gives 136, and the
  // big-endian 0x8000 of 65535 gives 127.502, so 128. Data with zero bytes is built with an
  // explicit length, since a plain literal would end at the first one.
  const Case cases[] = {
      {"P1 with comments and packed digits", "P1\n# a comment\n3 # width\n2\n010\n1 1 1\n", PixelFormat::Bilevel, 3, 2,
       {W, K, W, K, K, K}},
      {"P4, padding bits ignored", std::string("P4\n10 1\n") + "\xA5\xFF", PixelFormat::Bilevel, 10, 1,
       {K, W, K, W, W, K, W, K, K, K}},
      {"P2 maxval 15", "P2 2 1 15 15 8", PixelFormat::Gray8, 2, 1, {W, {136, 136, 136}}},
      {"P5 maxval 65535", std::string("P5 2 1 65535\n") + std::string("\xFF\xFF\x80\x00", 4), PixelFormat::Gray8, 2, 1,
       {W, {128, 128, 128}}},
      {"P3", "P3\n1 2\n255\n1 2 3\n250 251 252\n", PixelFormat::Rgb8, 1, 2, {{1, 2, 3}, {250, 251, 252}}},
      {"P6 maxval 1", std::string("P6 2 1 1 ") + std::string("\x01\x00\x01\x00\x00\x00", 6), PixelFormat::Rgb8, 2, 1,
       {{255, 0, 255}, K}},
  };
  for (const Case &c : cases) {
    Result<Image> image = decodeImage(bytesOf(c.data));
    // The lines below dereference the result, so a refused file has to end the test here.
    ASSERT_TRUE(image) << c.name << ": " << image.error();
    EXPECT_EQ(image->format(), c.format) << c.name;
    EXPECT_EQ(image->width(), c.width) << c.name;
    EXPECT_EQ(image->height(), c.height) << c.name;
    EXPECT_EQ(pixelsOf(*image), c.pixels) << c.name;
  }
}

TEST(PnmReader, RefusesBrokenFiles) {
  struct Case {
    std::string data;
    std::string message;
  };
  // The sizes miss by a little where they can: 2 x 2 colour pixels need 12 bytes and get 11. A P4
  // row of 9 pixels takes 2 whole bytes, so two rows need 4. A side of 0 and a side of 65536 have
  // different messages.
  const Case cases[] = {
      {"P6 2 2 255\n" + std::string(11, 'x'), "PPM: the pixel data is shorter than the header says"},
      {"P4 9 2\n\xFF", "PBM: the pixel data is shorter than the header says"},
      {"P1 3 1 0", "PBM: the pixel data is shorter than the header says"},
      {"P1 2 1 0 2", "PBM: a pixel is missing or is not 0 or 1"},
      {"P2 1 1 10 11", "PGM: a sample is above the maximum value 10"},
      {"P3 1 1 255 1 2 x", "PPM: a sample is missing or is not a number"},
      {"P5 0 1 255\n", "PNM: the image is empty"},
      {"P5 65536 1 255\n", "PNM: the width or height is missing, or above 65535"},
      {"P5 1 1 0\n\x01", "PNM: the maximum value is missing, 0, or above 65535"},
      {"P5 1 1 255x", "PNM: the header does not end in white space"},
      {"P7 1 1", "not a PNG or PNM image"},
      {"", "not a PNG or PNM image"},
  };
  for (const Case &c : cases) {
    Result<Image> image = decodeImage(bytesOf(c.data));
    ASSERT_FALSE(image) << c.data;
    EXPECT_EQ(image.error(), c.message) << c.data;
  }
}

// Every prefix of a good file, each in a buffer of its own size (so that a
// read past the end shows under the address sanitizer), is read or refused.
TEST(PnmReader, EveryTruncationIsReadOrRefused) {
  const std::string files[] = {
      "P1\n# c\n5 2\n01010 1 1 1 1 1\n",
      std::string("P4 9 2\n") + std::string("\xA5\x80\xFF\x00", 4),
      "P2 2 2 65535 0 65535 1000 7\n",
      std::string("P5 2 1 65535\n") + std::string("\xFF\xFF\x80\x00", 4),
      "P3 1 2 255 1 2 3 4 5 6",
      std::string("P6 2 1 255 ") + std::string("\x01\x00\x01\x00\x00\x00", 6),
  };
  for (const std::string &file : files) {
    // The whole file must be good, or its prefixes would show nothing about truncation.
    ASSERT_TRUE(decodeImage(bytesOf(file))) << file;
    for (size_t length = 0; length < file.size(); ++length) {
      const std::vector<uint8_t> prefix(file.begin(), file.begin() + static_cast<long>(length));
      Result<Image> image = decodeImage(prefix);
      // Some prefixes are still complete images, such as the P1 file without its final newline, so
      // success is allowed; a refusal must give a reason.
      EXPECT_TRUE(image || !image.error().empty());
    }
  }
}

// The CRC-32 that PNG chunks carry, worked out bit by bit. 0u - (crc & 1u) is all ones when the
// low bit is set and 0 otherwise, so the polynomial is applied just for set bits without a branch.
uint32_t crc32Of(const uint8_t *bytes, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Writes the PNG in two passes: the first finds the size of the buffer, the second fills it and
// sets size to the bytes written. The row stride of 0 means rows packed without gaps. EXPECT is
// used because a function that returns a value cannot hold a fatal assertion.
std::vector<uint8_t> pngOf(uint32_t width, uint32_t height, uint32_t format, const std::vector<uint8_t> &pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr));
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

TEST(PngReader, ReadsGreyColourAndTransparency) {
  // The format follows the values and not the PNG's own type: 8-bit grey holding just 0 and 255
  // becomes Bilevel, while the single 77 in the next image makes it Gray8.
  Result<Image> bilevel = decodeImage(pngOf(3, 1, PNG_FORMAT_GRAY, {0, 255, 0}));
  ASSERT_TRUE(bilevel) << bilevel.error();
  EXPECT_EQ(bilevel->format(), PixelFormat::Bilevel);
  EXPECT_EQ(pixelsOf(*bilevel), (std::vector<Rgb>{K, W, K}));

  Result<Image> grey = decodeImage(pngOf(2, 1, PNG_FORMAT_GRAY, {0, 77}));
  ASSERT_TRUE(grey) << grey.error();
  EXPECT_EQ(grey->format(), PixelFormat::Gray8);
  EXPECT_EQ(pixelsOf(*grey), (std::vector<Rgb>{K, {77, 77, 77}}));

  Result<Image> colour = decodeImage(pngOf(1, 2, PNG_FORMAT_RGB, {1, 2, 3, 200, 100, 50}));
  ASSERT_TRUE(colour) << colour.error();
  EXPECT_EQ(colour->format(), PixelFormat::Rgb8);
  EXPECT_EQ(pixelsOf(*colour), (std::vector<Rgb>{{1, 2, 3}, {200, 100, 50}}));

  // A transparent pixel lies on white.
  Result<Image> alpha = decodeImage(pngOf(2, 1, PNG_FORMAT_RGBA, {10, 20, 30, 255, 0, 0, 0, 0}));
  ASSERT_TRUE(alpha) << alpha.error();
  EXPECT_EQ(pixelsOf(*alpha), (std::vector<Rgb>{{10, 20, 30}, W}));

  const std::vector<uint8_t> good = pngOf(5, 3, PNG_FORMAT_RGB, std::vector<uint8_t>(45, 77));
  for (size_t length = 0; length < good.size(); ++length) {
    const std::vector<uint8_t> prefix(good.begin(), good.begin() + static_cast<long>(length));
    Result<Image> image = decodeImage(prefix);
    EXPECT_TRUE(image || !image.error().empty());
  }

  // The header alone claims a 60000 x 60000 colour image: refused before
  // any pixel memory is taken.
  std::vector<uint8_t> huge = pngOf(1, 1, PNG_FORMAT_RGB, {1, 2, 3});
  const uint8_t side[4] = {0x00, 0x00, 0xEA, 0x60};  // 60000, big-endian
  // The signature takes 8 bytes and the chunk's length and type 4 each, so the width starts at 16
  // and the height at 20.
  std::copy(side, side + 4, huge.begin() + 16);    // width in IHDR
  std::copy(side, side + 4, huge.begin() + 20);    // height
  // The checksum covers the 4 type bytes and 13 data bytes from offset 12, and is stored behind
  // them at 12 + 17 = 29, high byte first. With the old checksum the header would be damaged, and
  // the test would no longer be about size.
  const uint32_t crc = crc32Of(&huge[12], 17);      // chunk type and data
  for (int k = 0; k < 4; ++k) huge[29 + size_t(k)] = static_cast<uint8_t>(crc >> (24 - 8 * k));
  Result<Image> refused = decodeImage(huge);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the image is 60000 x 60000 pixels, more than 1024 MiB in memory");

  std::vector<uint8_t> truncated = pngOf(50, 50, PNG_FORMAT_RGB, std::vector<uint8_t>(7500, 9));
  truncated.resize(truncated.size() / 2);
  Result<Image> broken = decodeImage(truncated);
  ASSERT_FALSE(broken);
  // rfind from position 0 tests for a prefix; the wording after it is left open.
  EXPECT_EQ(broken.error().rfind("PNG: ", 0), 0u) << broken.error();
}

TEST(ImageReader, ReadsAFileAndSaysWhyNot) {
  // Inside duvoz::encode, testing:: names the fixtures' namespace and not GoogleTest's ::testing.
  const std::filesystem::path dir = testing::freshTempDir();
  const std::filesystem::path good = dir / "tiny.pbm", bad = dir / "bad.pbm";
  for (auto [path, text] : {std::pair{good, std::string("P1 2 1 01")}, std::pair{bad, std::string("P1 3 1 0")}}) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  Result<Image> image = readImage(good.string());
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(pixelsOf(*image), (std::vector<Rgb>{W, K}));

  Result<Image> broken = readImage(bad.string());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "PBM: the pixel data is shorter than the header says");

  Result<Image> missing = readImage((dir / "missing.pbm").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  // A failed ASSERT above returns before this line and leaves the folder in place.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace duvoz::encode
