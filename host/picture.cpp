// SPDX-License-Identifier: MIT
#include "duvoz/host/picture.h"

#include "duvoz/host/row_conversion.h"

namespace duvoz::host {

// Keeps the picture's description as the decoder reports it and restores the colours of 24-bit
// lines. onHeader() must come before shown(), which picks its way by the stored kind and copies
// only lines it has to change.
void showDeliveredLine(uint16_t imageKind, std::span<uint8_t> line) {
  if (imageKind == KIND_RGB24) complementBytes(line.data(), line.data(), line.size());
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
  // A repeated palette starts again at entry 0 over fresh greys.
  nextEntry_ = 0;
  picture.palette = greyPalette();
}

void PictureListener::onPaletteEntry(PaletteEntry entry) {
  // Entries past 256 are dropped.
  if (nextEntry_ < picture.palette.size()) picture.palette[nextEntry_++] = entry;
}

}  // namespace duvoz::host
