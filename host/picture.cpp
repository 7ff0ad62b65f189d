#include "duvoz/host/picture.h"

namespace duvoz::host {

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
