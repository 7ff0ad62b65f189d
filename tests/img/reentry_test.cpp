// SPDX-License-Identifier: MIT
// A host that closes the stream from inside one of its output routines: the
// read stops there and never touches the released line buffer (the sanitizer
// build would report it).
#include "tests/img/img_session.h"

#include <gtest/gtest.h>

namespace duvoz::imgtest {
namespace {

using testhost::ImgCodes;
using testhost::ImgHeader;
using testhost::imgFile;

struct Closer {
  ImgSession *session = nullptr;
  int closeAtLine = 0;      // close inside the scan-line routine of this line
  bool inBreak = false;     // or inside the break after it
  int lines = 0;
};
Closer closer;

void scanLine(const uint8_t *line, VwUser, VwUser) {
  volatile uint8_t first = line[0];  // the line must still be readable here
  (void)first;
  ++closer.lines;
  if (!closer.inBreak && closer.lines == closer.closeAtLine) closer.session->close();
}

int breakRoutine(int16_t, int16_t, VwUser, VwUser) {
  if (closer.inBreak && closer.lines == closer.closeAtLine) closer.session->close();
  return 0;
}

TEST(Reentry, ClosingInsideAnOutputRoutineEndsTheRead) {
  for (bool inBreak : {false, true}) {
    for (uint16_t planes : {uint16_t{1}, uint16_t{4}}) {
      // Five lines: a repeated one, then plain ones.
      std::vector<uint8_t> codes = {0x00, 0x00, 0xFF, 0x03, 0x02};
      for (int i = 0; i < 8; ++i) codes.push_back(0x02);
      ImgSession s(imgFile(ImgHeader{.planes = planes, .width = 16, .height = 5}, codes));
      ASSERT_EQ(s.open(), 0);
      closer = Closer{&s, 2, inBreak, 0};
      VwSetSoRtn(SORTN_SCAN_LINE, reinterpret_cast<VwRtn>(&scanLine), s.proc);
      VwSetSoRtn(SORTN_BREAK, reinterpret_cast<VwRtn>(&breakRoutine), s.proc);
      EXPECT_EQ(s.read(), 0);
      EXPECT_EQ(closer.lines, 2) << "planes " << planes << (inBreak ? ", in the break" : ", in the line");
      EXPECT_EQ(s.read(), 0);  // a closed stream delivers nothing more
      EXPECT_EQ(closer.lines, 2);
    }
  }
}

}  // namespace
}  // namespace duvoz::imgtest
