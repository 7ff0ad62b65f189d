#include "duvoz/host/image_kind.h"

namespace duvoz::host {

std::string imageKindName(uint16_t imageKind) {
  switch (imageKind) {
    case KIND_MONO: return "mono";
    case KIND_PLANAR16: return "planar16";
    case KIND_PALETTE8: return "palette8";
    case KIND_RGB24: return "rgb24";
    default: return "unknown (" + std::to_string(imageKind) + ")";
  }
}

uint32_t pixelBytesPerLine(const ImgBitmapHeader &header) {
  return (uint32_t{header.width} * header.bitsPerPixel + 7) / 8;
}

}  // namespace duvoz::host
