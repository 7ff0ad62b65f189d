// SPDX-License-Identifier: MIT
// Reads a PNG or PNM image from a file or from standard input, telling the
// format by the first bytes, never by the name.
#pragma once

#include "encode/image.h"

#include <cstdint>
#include <span>
#include <string>

namespace duvoz::encode {

Result<Image> decodeImage(std::span<const uint8_t> data);

// path "-" reads standard input. The messages do not name the file: the
// caller knows it.
Result<Image> readImage(const std::string &path);

}  // namespace duvoz::encode
