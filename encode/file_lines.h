// An image row as the bytes an IMG file means for it, before the decoder's
// complement: the module complements every decoded bit, so a set bit here
// is a black mono pixel, a clear plane bit a set bit of a four-plane pixel
// value, and an 8- or 24-bit line holds the complement of each value.
#ifndef DUVOZ_ENCODE_FILE_LINES_H
#define DUVOZ_ENCODE_FILE_LINES_H

#include "encode/image.h"
#include "encode/kind_choice.h"

#include <cstdint>
#include <vector>

namespace duvoz::encode {

struct LineShape {
  uint32_t planes;      // plane lines per row: 4 for Planar16, else 1
  uint32_t planeBytes;  // bytes in each
  uint8_t lastMask;     // bits of each plane line's last byte that hold pixels
};

// Mono and four-plane lines hold one bit per pixel and end with the byte that
// holds the last pixel. The 8- and 24-bit decoders end a line one byte past
// the pixels whenever the width is not a multiple of 8; that byte holds no
// pixel.
LineShape lineShape(ImgKind kind, uint32_t width);

// The row's plane lines, one after another, into out. The image must fit
// the kind (see chooseKind). blackIndex: 0 or 7, the four-plane value for black.
void fileLine(const Image &image, uint32_t y, ImgKind kind, uint8_t blackIndex, std::vector<uint8_t> &out);

}  // namespace duvoz::encode

#endif
