// SPDX-License-Identifier: MIT
#include "encode/png_reader.h"

#include <png.h>

#include <algorithm>
#include <new>
#include <string>

namespace duvoz::encode {
namespace {

// libpng's simplified reader keeps its state in the png_image; this frees it
// on every path out.
struct PngImage {
  // Zeroed because libpng expects that before a read begins; it also lets the destructor run when
  // the read fails early.
  png_image image{};
  PngImage() {
    image.version = PNG_IMAGE_VERSION;
  }
  ~PngImage() { png_image_free(&image); }
  // A copy would share libpng's internal state, and both destructors would free it.
  PngImage(const PngImage &) = delete;
  PngImage &operator=(const PngImage &) = delete;
};

// The first pass hands the grey image back at the first value other than 0 or 255, so the second
// pass needs to look only for black.
Result<Image> toBilevelIfPossible(Image gray) {
  for (uint32_t y = 0; y < gray.height(); ++y) {
    const uint8_t *row = gray.row(y);
    if (!std::all_of(row, row + gray.width(), [](uint8_t v) { return v == 0 || v == 255; })) return gray;
  }
  Result<Image> bilevel = Image::create(gray.width(), gray.height(), PixelFormat::Bilevel);
  if (!bilevel) return bilevel;
  for (uint32_t y = 0; y < gray.height(); ++y) {
    const uint8_t *in = gray.row(y);
    uint8_t *out = bilevel->row(y);
    // A set bit is black, highest bit first: x = 10 sets 0x20 in byte 1. Bits are only set here,
    // so the rows must start as zeros.
    for (uint32_t x = 0; x < gray.width(); ++x)
      if (in[x] == 0) out[x / 8] = static_cast<uint8_t>(out[x / 8] | (0x80u >> (x % 8)));
  }
  return bilevel;
}

}  // namespace

// The size test comes first because png_sig_cmp reads 8 bytes.
bool looksLikePng(std::span<const uint8_t> data) {
  return data.size() >= 8 && png_sig_cmp(data.data(), 0, 8) == 0;
}

Result<Image> readPng(std::span<const uint8_t> data) {
  PngImage png;
  // This step reads the header but no pixels, so the sides are checked before memory is taken for
  // the image.
  if (!png_image_begin_read_from_memory(&png.image, data.data(), data.size()))
    return fail(std::string("PNG: ") + png.image.message);
  if (png.image.width > kMaxSide || png.image.height > kMaxSide)
    return fail("the image is " + std::to_string(png.image.width) + " x " + std::to_string(png.image.height) +
                " pixels; GEM IMG holds at most " + std::to_string(kMaxSide) + " on each side");

  const bool colour = (png.image.format & PNG_FORMAT_FLAG_COLOR) != 0;
  // The new format has no alpha channel, which makes libpng lay transparent pixels over the
  // background passed below.
  png.image.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  Result<Image> image = Image::create(png.image.width, png.image.height, colour ? PixelFormat::Rgb8 : PixelFormat::Gray8);
  if (!image) return image;
  const png_color white{255, 255, 255};
  // The stride counts components, here one byte each, and being positive it puts the top row
  // first.
  if (!png_image_finish_read(&png.image, &white, image->row(0), static_cast<png_int_32>(image->stride()), nullptr))
    return fail(std::string("PNG: ") + png.image.message);
  if (colour) return image;
  return toBilevelIfPossible(std::move(*image));
}

}  // namespace duvoz::encode
