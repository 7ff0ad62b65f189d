// SPDX-License-Identifier: MIT
// A delivered line as the pixels a host keeps: the file's values, RGB or
// RGBA. One pass over the line: the complement of 24-bit lines (see
// showDeliveredLine) is folded into the copy, and palettes go through
// tables built once a picture.
#pragma once

#include "duvoz/host/image_kind.h"
#include "duvoz/host/picture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace duvoz::host {

enum class PixelForm {
  // One byte a pixel, three for 24-bit: a mono pixel 1 where white, a
  // four-plane or 8-bit pixel the file's own index (see paletteByValue),
  // a 24-bit pixel the file's colours.
  values,
  // The same, but a four-plane or 8-bit pixel the index into
  // Picture::palette, as the module delivers it.
  indices,
  rgb,   // three bytes a pixel: red, green, blue
  rgba,  // four bytes a pixel: red, green, blue, 255
};

// out[i] = ~in[i] for n bytes, eight at a time.
void complementBytes(uint8_t *out, const uint8_t *in, size_t n);

// The picture's colours in the order of its values: 16 entries for
// KIND_PLANAR16, 256 for KIND_PALETTE8, none for the other kinds. (The
// module indexes its palette by the delivered, complemented value.)
std::vector<PaletteEntry> paletteByValue(const Picture &picture);

class RowConverter {
 public:
  RowConverter(const Picture &picture, PixelForm form);

  // What convert() reads of a delivered line, and what it writes.
  size_t lineBytes() const { return lineBytes_; }
  size_t rowBytes() const { return rowBytes_; }

  // Writes exactly rowBytes() bytes to `out` from `line`, a line as the
  // module delivers it. Throws HostError for a line shorter than
  // lineBytes().
  void convert(std::span<const uint8_t> line, uint8_t *out) const;

 private:
  void toRgb(const uint8_t *in, uint8_t *out) const;
  void toRgba(const uint8_t *in, uint8_t *out) const;
  void toBytes(const uint8_t *in, uint8_t *out) const;

  uint16_t kind_;
  uint32_t width_;
  PixelForm form_;
  size_t lineBytes_;
  size_t rowBytes_;
  // Built for the form and kind at hand only. Mono: the pixels of each
  // delivered byte, eight times the pixel size. Four planes: the two pixels
  // of each delivered byte. 8-bit: each value's pixel, padded to 4 bytes.
  std::vector<uint8_t> byteTable_;
  size_t byteStride_ = 0;
  std::array<std::array<uint8_t, 16>, 3> sixteen_{};  // entries 0..15 by channel, for the vector lookups
};

}  // namespace duvoz::host
