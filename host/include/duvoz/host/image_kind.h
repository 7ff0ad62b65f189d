// SPDX-License-Identifier: MIT
// What the module's image kinds mean for a host: how many bytes of a
// delivered line carry pixels, and a name to show.
#pragma once

#include "duvoz_oza.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace duvoz::host {

// "mono", "planar16", "palette8", "rgb24", or "unknown (N)".
std::string imageKindName(uint16_t imageKind);

// Bytes of a delivered line that hold the image's `width` pixels:
// width x bitsPerPixel bits, rounded up. The module's line buffer always
// holds at least this much; a four-plane line is longer (whole plane bytes).
uint32_t pixelBytesPerLine(const ImgBitmapHeader &header);
// The same for a picture of `imageKind` and `width` (24 bits a pixel for a
// kind the module never delivers).
size_t lineBytes(uint16_t imageKind, uint32_t width);

}  // namespace duvoz::host
