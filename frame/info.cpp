// SPDX-License-Identifier: MIT
// Answers to the host's questions about the filter, and the table of file
// types it handles. Every answer is a constant: none depends on a file.
#include "frame/info.h"

#include "duvoz_oza.h"

#include <cstring>

const FileTypeRecord kFileTypes[1] = {{IMG_FILE_ID, 4, "GEM Bitmap (IMG)"}};

namespace {

constexpr char kBuildDate[] = "Oct 12 1995";  // fixed, so answers never vary by build
constexpr char kBuildTime[] = "16:54:49";

template <typename T>
void put(void *dest, T value) {
  std::memcpy(dest, &value, sizeof value);  // host byte order, any alignment
}

}  // namespace

static_assert(VW_INFO_SAVE_BYTES_VALUE == sizeof(ImgSave), "query 1 answers the record's size");

extern "C" uint16_t VwGetInfo(void *dest, uint16_t infoId, intptr_t) {
  if (infoId < 1 || infoId > 12) return 0;
  if (dest == nullptr) return 1;
  switch (infoId) {
    case VW_INFO_SAVE_BYTES: put<uint16_t>(dest, VW_INFO_SAVE_BYTES_VALUE); break;
    case VW_INFO_PROC_BYTES: put<uint16_t>(dest, VW_INFO_PROC_BYTES_VALUE); break;
    case VW_INFO_FIXED_3: put<uint16_t>(dest, VW_INFO_FIXED_3_VALUE); break;
    case VW_INFO_FIXED_4: put<uint16_t>(dest, VW_INFO_FIXED_4_VALUE); break;
    case VW_INFO_FIXED_5: put<uint16_t>(dest, VW_INFO_FIXED_5_VALUE); break;
    case VW_INFO_FILE_ID_COUNT: put<uint16_t>(dest, 1); break;
    case VW_INFO_FILE_IDS: put<int16_t>(dest, kFileTypes[0].fileId); break;
    case VW_INFO_BUILD_DATE: std::memcpy(dest, kBuildDate, sizeof kBuildDate); break;
    case VW_INFO_BUILD_TIME: std::memcpy(dest, kBuildTime, sizeof kBuildTime); break;
    case VW_INFO_FIXED_10: put<uint16_t>(dest, 0); break;  // NOLINT(bugprone-branch-clone): 10 and 11 are separate questions
    case VW_INFO_FIXED_11: put<uint16_t>(dest, 0); break;
    case VW_INFO_BYTE_ORDER_PROBE: put<uint32_t>(dest, VW_INFO_BYTE_ORDER_PROBE_VALUE); break;
  }
  return 1;
}
