// A delivered row as 8-bit RGB, for toolkits that hold every picture so.
#pragma once

#include "duvoz/host/picture.h"

#include <cstdint>
#include <span>

namespace duvoz::viewer {

// Writes picture.width pixels, 3 bytes each, to `out`. `row` holds the row
// as the module delivers it (at least width x bits per pixel bits).
void rowToRgb(const duvoz::host::Picture &picture, std::span<const uint8_t> row, uint8_t *out);

}  // namespace duvoz::viewer
