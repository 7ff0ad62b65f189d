// What the module's image kinds mean for a host: how many bytes of a
// delivered line carry pixels, and a name to show.
#pragma once

#include "duvoz_oza.h"

#include <cstdint>
#include <string>

namespace duvoz::host {

// "mono", "planar16", "palette8", "rgb24", or "unknown (N)".
std::string imageKindName(uint16_t imageKind);

// Bytes of a delivered line that hold the image's `width` pixels:
// width x bitsPerPixel bits, rounded up. The module's line buffer always
// holds at least this much; a four-plane line is longer (whole plane bytes).
uint32_t pixelBytesPerLine(const ImgBitmapHeader &header);

}  // namespace duvoz::host
