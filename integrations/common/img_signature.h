// SPDX-License-Identifier: MIT
// Whether the first bytes of a file are a GEM IMG header, by the host
// library's rule (duvoz::host::isGemImg): what a viewer asks before it picks
// a reader by content.
#pragma once

#include "duvoz/host/img_header.h"

#include <cstddef>
#include <cstdint>

namespace duvoz::viewer {

// The bytes to look at; fewer than duvoz::host::kMinImgFileSize never are one.
inline constexpr size_t kSignatureBytes = duvoz::host::kImgHeaderBytes;

bool looksLikeGemImg(const uint8_t *bytes, size_t available);

}  // namespace duvoz::viewer
