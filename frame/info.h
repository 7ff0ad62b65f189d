// SPDX-License-Identifier: MIT
// The table of file types the filter handles.
#pragma once

#include <cstdint>

struct FileTypeRecord {
  int16_t fileId;   // IMG_FILE_ID
  uint8_t four;     // always 4; nothing reads it
  char name[41];    // display name, NUL-terminated, zero-padded
};
static_assert(sizeof(FileTypeRecord) == 44, "44-byte file-type record");

extern const FileTypeRecord kFileTypes[1];
