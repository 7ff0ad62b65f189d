// A delivered row as canvas pixels: red, green, blue and alpha bytes.
#pragma once

#include "duvoz/host/picture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace duvoz::web {

// Tables built once per picture, so a row costs one lookup per byte
// (mono, four planes) or per pixel (8 bits), not one per pixel and bit.
class RgbaRows {
 public:
  explicit RgbaRows(const duvoz::host::Picture &picture);

  // The bytes of a delivered row that convert() reads.
  size_t inputBytes() const { return inputBytes_; }
  // Writes `width` pixels to `out` (4 x width bytes) from a row as the
  // module delivers it, of at least inputBytes() bytes.
  void convert(std::span<const uint8_t> row, uint8_t *out) const;

 private:
  uint16_t kind_;
  uint32_t width_;
  size_t inputBytes_;
  std::array<uint32_t, 256> colour_{};                    // index -> RGBA word
  std::array<std::array<uint32_t, 8>, 256> monoByte_{};  // 8 pixels of one byte
};

}  // namespace duvoz::web
