// The colours that the module gives the pixel values of its two indexed
// kinds, and the lookups from colour to pixel value.
#ifndef DUVOZ_ENCODE_PALETTES_H
#define DUVOZ_ENCODE_PALETTES_H

#include "encode/image.h"

#include <array>
#include <cstdint>
#include <optional>

namespace duvoz::encode {

// Four-plane images: the value of a pixel is the complement of its four
// plane bits, and indexes this table. Black appears twice, at 0 and 7.
extern const std::array<Rgb, 16> kPlanarPalette;

// Eight-plane images: each decoded byte indexes this table, the CGA/EGA
// colours; values 16 to 255 have no colour.
extern const std::array<Rgb, 16> kPalette8Colours;

// Index of a colour in the table: the lowest one, except that blackIndex
// picks which of the two blacks a four-plane image uses.
std::optional<uint8_t> planarIndexOf(Rgb colour, uint8_t blackIndex = 0);
std::optional<uint8_t> palette8IndexOf(Rgb colour);

}  // namespace duvoz::encode

#endif
