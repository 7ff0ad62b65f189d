// Answers to the host's questions about the filter, and the table of file
// types it handles. Every answer is a constant: none depends on a file.
#include "frame/info.h"

#include "duvoz_oza.h"

#include <cstring>

const ImgIdRecord ImgId[1] = {{IMG_FILE_ID, 4, "GEM Bitmap (IMG)"}};

namespace {

constexpr char kBuildDate[] = "Oct 12 1995";  // fixed, so answers never vary by build
constexpr char kBuildTime[] = "16:54:49";

template <typename T>
void put(void *dest, T value) {
  std::memcpy(dest, &value, sizeof value);  // host byte order, any alignment
}

}  // namespace

extern "C" uint16_t VwGetInfo(void *dest, uint16_t infoId, intptr_t) {
  if (infoId < 1 || infoId > 12) return 0;
  if (dest == nullptr) return 1;
  switch (infoId) {
    case 1: put<uint16_t>(dest, 8); break;       // bytes of the position record
    case 2: put<uint16_t>(dest, 4156); break;
    case 3: put<uint16_t>(dest, 48); break;
    case 4: put<uint16_t>(dest, 400); break;
    case 5: put<uint16_t>(dest, 440); break;
    case 6: put<uint16_t>(dest, 1); break;       // number of ids answered by 7
    case 7: put<int16_t>(dest, ImgId[0].fileId); break;
    case 8: std::memcpy(dest, kBuildDate, sizeof kBuildDate); break;
    case 9: std::memcpy(dest, kBuildTime, sizeof kBuildTime); break;
    case 10: put<uint16_t>(dest, 0); break;  // NOLINT(bugprone-branch-clone): 10 and 11 are separate questions
    case 11: put<uint16_t>(dest, 0); break;
    case 12: put<uint32_t>(dest, 0x12345678u); break;
  }
  return 1;
}
