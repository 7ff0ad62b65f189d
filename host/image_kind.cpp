// SPDX-License-Identifier: MIT
#include "duvoz/host/image_kind.h"

#include "img_kinds.h"

namespace duvoz::host {

// Looks kinds up in the format's table for their names and depths, and rounds a line's pixel bits
// up to whole bytes.
std::string imageKindName(uint16_t imageKind) {
  if (const auto *kind = duvoz::format::findKind(imageKind)) return std::string(kind->name);
  return "unknown (" + std::to_string(imageKind) + ")";
}

uint32_t pixelBytesPerLine(const ImgBitmapHeader &header) {
  // 17 pixels of 4 bits give (68 + 7) / 8 = 9 bytes.
  return (uint32_t{header.width} * header.bitsPerPixel + 7) / 8;
}

size_t lineBytes(uint16_t imageKind, uint32_t width) {
  const auto *kind = duvoz::format::findKind(imageKind);
  const size_t bits = kind != nullptr ? kind->bitsPerPixel : 24;
  return (size_t{width} * bits + 7) / 8;
}

}  // namespace duvoz::host
