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

uint16_t planesOfKind(uint16_t imageKind) {
  switch (imageKind) {
    case KIND_MONO: return 1;
    case KIND_PLANAR16: return 4;
    case KIND_PALETTE8: return 8;
    case KIND_RGB24: return 24;
    default: return 0;
  }
}

bool planesMatchKind(uint16_t planes, uint16_t imageKind) {
  return planesOfKind(imageKind) != 0 && planes == planesOfKind(imageKind);
}

ImageProblem findImageProblem(uint16_t filePlanes, const ImgBitmapHeader &header, uint64_t maxPixels) {
  if (planesOfKind(header.imageKind) == 0) return ImageProblem::unknownKind;
  if (header.width == 0 || header.height == 0) return ImageProblem::empty;
  if (uint64_t{header.width} * header.height > maxPixels) return ImageProblem::tooLarge;
  if (!planesMatchKind(filePlanes, header.imageKind)) return ImageProblem::planeMismatch;
  return ImageProblem::none;
}

}  // namespace duvoz::host
