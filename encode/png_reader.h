// SPDX-License-Identifier: MIT
// PNG images, read with libpng.
#pragma once

#include "encode/image.h"

#include <cstdint>
#include <span>

namespace duvoz::encode {

bool looksLikePng(std::span<const uint8_t> data);

// Grey images give Gray8, or Bilevel when every pixel is black or white;
// colour and palette images give Rgb8. Transparency is laid over white.
Result<Image> readPng(std::span<const uint8_t> data);

}  // namespace duvoz::encode
