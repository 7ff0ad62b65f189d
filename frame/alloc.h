// SPDX-License-Identifier: MIT
// Heap allocation for the module's three blocks: the record, the handle and
// the line buffer. All of them come zero-filled through heapAlloc, so tests
// and fuzzers can make any one of them fail.
#pragma once

#include <cstddef>
#include <cstdint>

struct ImgProc;

namespace duvoz {

// Test seam: when set, called before every allocation; a non-zero answer
// makes that allocation fail. Never set inside the shipped module.
extern int (*allocFailHook)(size_t size);

void *heapAlloc(size_t size);  // zero-filled, null on failure
void heapFree(void *block);

}  // namespace duvoz

// Zero-filled allocation of size bytes for the file that proc serves; null on failure.
void *allocZeroed(uint32_t size, ImgProc *proc);
