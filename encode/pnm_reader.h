// SPDX-License-Identifier: MIT
// Netpbm images: PBM, PGM and PPM, plain (P1-P3) and raw (P4-P6).
#pragma once

#include "encode/image.h"

#include <cstdint>
#include <span>

namespace duvoz::encode {

bool looksLikePnm(std::span<const uint8_t> data);

// Reads the first image of the data. PBM gives a Bilevel image, PGM Gray8 and
// PPM Rgb8; samples of any maxval are scaled to 0..255.
Result<Image> readPnm(std::span<const uint8_t> data);

}  // namespace duvoz::encode
