// SPDX-License-Identifier: MIT
// How large a picture a viewer shows at full size. A 16-byte header can claim
// 65535 x 65535 pixels; a viewer holds the whole picture (gdk-pixbuf as RGB,
// 3 bytes a pixel), so the tool's 400 million pixels would let such a file
// take 1.2 GB. 16 Mi pixels (4096 x 4096, 48 MiB as RGB) hold every screen
// and a 400-dpi scan of an A4 page (3307 x 4677), and keep a viewer within
// 64 MB on any file. Larger files convert with `duvoz convert`, and a
// thumbnail of them needs only the thumbnail's memory (the tool's limit
// applies there).
#pragma once

#include "duvoz/host/image_check.h"

namespace duvoz::viewer {

inline constexpr duvoz::host::ImageLimits kFullSizeLimits{.maxPixels = uint64_t{4096} * 4096};

}  // namespace duvoz::viewer
