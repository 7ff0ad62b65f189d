// SPDX-License-Identifier: MIT
// Which padding a chunky file's writer used, judged from its codes at open.
#pragma once

#include "fileio/char_file.h"
#include "frame/img_proc.h"
#include "img/layout.h"

#include <cstdint>

namespace duvoz {

// Chunky layouts: the pixels a coded line is padded to (1, 8 or 16), the
// one whose line length the first 16 lines' codes end exactly on most often. Leaves the
// input at the data start.
uint32_t chooseChunkyPadding(VwCharFile *h, ImgProc *p, Layout layout);

}  // namespace duvoz
