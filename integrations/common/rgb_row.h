// A delivered row as 8-bit RGB, for toolkits that hold every picture so.
#pragma once

#include "picture.h"

#include <cstdint>
#include <span>

namespace duvoz::viewer {

// Writes layout.width pixels, 3 bytes each, to `out`. `row` holds the row
// as the module delivers it (at least width x bits per pixel bits).
void rowToRgb(const PictureLayout &layout, std::span<const uint8_t> row, uint8_t *out);

}  // namespace duvoz::viewer
