// SPDX-License-Identifier: MIT
#include "encode/image.h"

#include <new>
#include <string>

namespace duvoz::encode {

size_t rowBytes(uint32_t width, PixelFormat format) {
  switch (format) {
    // Rounds up to whole bytes, so 10 pixels take 2.
    case PixelFormat::Bilevel: return (size_t{width} + 7) / 8;
    case PixelFormat::Gray8: return width;
    case PixelFormat::Rgb8: return size_t{width} * 3;
  }
  return 0;
}

Result<Image> Image::create(uint32_t width, uint32_t height, PixelFormat format) {
  if (width == 0 || height == 0) return fail("the image is empty (" + std::to_string(width) + " x " + std::to_string(height) + ")");
  if (width > kMaxSide || height > kMaxSide)
    return fail("the image is " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels; GEM IMG holds at most " + std::to_string(kMaxSide) + " on each side");
  const size_t stride = rowBytes(width, format);
  // Both sides are bounded before this product is formed, so it is at most 65535 x 3 x 65535,
  // about 12.9 billion, which a 64-bit size_t holds.
  if (stride * height > kMaxImageBytes)
    return fail("the image is " + std::to_string(width) + " x " + std::to_string(height) + " pixels, more than " +
                std::to_string(kMaxImageBytes >> 20) + " MiB in memory");
  try {
    // The vector starts zeroed, so a new Bilevel image is all white, since a clear bit is white,
    // while Gray8 and Rgb8 images start black.
    return Image(width, height, format, stride, std::vector<uint8_t>(stride * height));
  } catch (const std::bad_alloc &) {
    return fail("not enough memory for a " + std::to_string(width) + " x " + std::to_string(height) + " image");
  }
}

// Expands any format to Rgb, so callers need not know how the row is stored. Neither coordinate is
// checked: x and y must lie inside the image.
Rgb Image::pixel(uint32_t x, uint32_t y) const {
  const uint8_t *r = row(y);
  switch (format_) {
    case PixelFormat::Bilevel: {
      // Pixel 10 is in byte 1 at bit 5, counted from the lowest.
      const bool black = (r[x / 8] >> (7 - x % 8)) & 1;
      const uint8_t v = black ? 0 : 255;
      return {v, v, v};
    }
    case PixelFormat::Gray8: return {r[x], r[x], r[x]};
    case PixelFormat::Rgb8: return {r[3 * size_t{x}], r[3 * size_t{x} + 1], r[3 * size_t{x} + 2]};
  }
  return {};
}

void Image::setPixel(uint32_t x, uint32_t y, Rgb colour) {
  uint8_t *r = row(y);
  switch (format_) {
    case PixelFormat::Bilevel: {
      const auto bit = static_cast<uint8_t>(0x80u >> (x % 8));
      // Only red decides: 127 gives black, 128 white. The other seven pixels of the byte keep
      // their values.
      if (colour.r < 128) r[x / 8] |= bit; else r[x / 8] &= static_cast<uint8_t>(~bit);
      break;
    }
    case PixelFormat::Gray8: r[x] = colour.r; break;
    case PixelFormat::Rgb8:
      r[3 * size_t{x}] = colour.r;
      r[3 * size_t{x} + 1] = colour.g;
      r[3 * size_t{x} + 2] = colour.b;
      break;
  }
}

}  // namespace duvoz::encode
