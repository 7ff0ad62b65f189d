#include "duvoz/host/picture.h"

#include <cstring>

namespace duvoz::host {

void showDeliveredLine(uint16_t imageKind, std::span<uint8_t> line) {
  if (imageKind != KIND_RGB24) return;
  // Eight bytes a step: the compiler leaves the byte loop unvectorised at
  // -O2, and at four instructions a byte it cost as much as the decode.
  size_t i = 0;
  for (; i + 8 <= line.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, line.data() + i, 8);
    word = ~word;
    std::memcpy(line.data() + i, &word, 8);
  }
  for (; i < line.size(); ++i) line[i] = static_cast<uint8_t>(~line[i]);
}

std::span<const uint8_t> PictureListener::shown(std::span<const uint8_t> line) {
  if (picture.imageKind != KIND_RGB24) return line;
  shownLine_.assign(line.begin(), line.end());
  showDeliveredLine(picture.imageKind, shownLine_);
  return shownLine_;
}

void PictureListener::onHeader(const ImgBitmapHeader &header) {
  picture.imageKind = header.imageKind;
  picture.width = header.width;
  picture.height = header.height;
}

void PictureListener::onPaletteBegin() {
  nextEntry_ = 0;
  picture.palette = greyPalette();
}

void PictureListener::onPaletteEntry(PaletteEntry entry) {
  if (nextEntry_ < picture.palette.size()) picture.palette[nextEntry_++] = entry;
}

}  // namespace duvoz::host
