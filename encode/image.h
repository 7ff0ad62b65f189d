// SPDX-License-Identifier: MIT
// An image held in memory, row by row, as the readers deliver it and the
// encoder takes it.
#pragma once

#include "encode/result.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace duvoz::encode {

// Bilevel rows are packed eight pixels to a byte, leftmost pixel in bit 7,
// a set bit black (as in PBM); the bits past the width are 0. Gray8 has one
// byte and Rgb8 three bytes (red, green, blue) per pixel.
enum class PixelFormat { Bilevel, Gray8, Rgb8 };

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb &, const Rgb &) = default;
};

// The IMG header holds both sides in 16 bits.
constexpr uint32_t kMaxSide = 65535;
// A bound on the pixel memory, so that a small compressed file cannot make
// the reader claim all the memory there is. A 65535 x 65535 bilevel image
// fits, and so does a 24-bit one of about 18000 x 18000.
constexpr size_t kMaxImageBytes = size_t{1} << 30;

class Image {
 public:
  // Fails when a side is 0 or above kMaxSide, the pixels would take more
  // than kMaxImageBytes, or the memory is not there.
  static Result<Image> create(uint32_t width, uint32_t height, PixelFormat format);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  PixelFormat format() const { return format_; }
  size_t stride() const { return stride_; }

  uint8_t *row(uint32_t y) { return pixels_.data() + size_t{y} * stride_; }
  const uint8_t *row(uint32_t y) const { return pixels_.data() + size_t{y} * stride_; }

  Rgb pixel(uint32_t x, uint32_t y) const;
  void setPixel(uint32_t x, uint32_t y, Rgb colour);  // Gray8 takes the red part

 private:
  Image(uint32_t width, uint32_t height, PixelFormat format, size_t stride, std::vector<uint8_t> pixels)
      : width_(width), height_(height), format_(format), stride_(stride), pixels_(std::move(pixels)) {}

  uint32_t width_;
  uint32_t height_;
  PixelFormat format_;
  size_t stride_;
  std::vector<uint8_t> pixels_;
};

size_t rowBytes(uint32_t width, PixelFormat format);

}  // namespace duvoz::encode
