// SPDX-License-Identifier: MIT
// Writes an image as a GEM IMG file that the module decodes back to exactly
// the image's pixels.
#pragma once

#include "encode/image.h"
#include "encode/kind_choice.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace duvoz::encode {

struct EncodeOptions {
  std::optional<ImgKind> kind = std::nullopt;  // none: chosen from the image's colours
  // Bytes in the pattern of a pattern run, 1 to 255; 0 writes no pattern
  // runs. None: each of a few lengths that suit the kind is tried, and the
  // smallest file wins.
  std::optional<uint32_t> patternLength = std::nullopt;
  // The pixel size the header records, in micrometres (the module ignores
  // it; viewers and the duvoz tool's PNG and TIFF use it for the shape).
  // The default is the usual GEM screen value.
  uint16_t pixelWidthUm = 372;
  uint16_t pixelHeightUm = 372;
};

Result<std::vector<uint8_t>> encodeImg(const Image &image, const EncodeOptions &options);

}  // namespace duvoz::encode
