// SPDX-License-Identifier: MIT
// The fuzz case of the viewers' piecewise decoder (the PictureDecoder behind
// the gdk-pixbuf loader): the input is an IMG file followed by a control
// tail that says how to cut it into pieces. Checked: the pieces give the
// refusal, or the rows, of the file given whole; the rows given whole are
// those of one uninterrupted decode through the host library; every row
// comes, once prepared, in order. Returns what failed, or an empty string.
#pragma once

#include "duvoz/host/module.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace duvoz::fuzz {

// Pictures above this many pixels are refused, so that one execution
// measures robustness, not patience; every smaller one is decoded three times.
inline constexpr uint64_t kViewerFuzzMaxPixels = 1u << 14;

std::string viewerPiecesCase(const duvoz::host::Module &module, const uint8_t *data, size_t size);

}  // namespace duvoz::fuzz
