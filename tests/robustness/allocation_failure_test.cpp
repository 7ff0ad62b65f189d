// SPDX-License-Identifier: MIT
// Every heap allocation of a host session made to fail in turn: the record,
// the handle, the line buffer, and the larger line buffer that wide lines and
// long patterns take. Each failure must show as its documented result and
// leave nothing allocated (LeakSanitizer and valgrind check the latter).
#include "fileio/char_file.h"
#include "tests/support/test_host.h"

#include <gtest/gtest.h>

namespace duvoz::testhost {
namespace {

enum class Outcome { NoRecord, NoHandle, OpenRefused, Decoded };

struct Session {
  Outcome outcome{};
  std::vector<std::vector<uint8_t>> lines;
  int sectionCalls = 0;  // output calls of VwStreamSection after a refused open
  int readCalls = 0;     // output calls of VwStreamRead after a refused open
};

// A host that checks every result and gives back whatever it got.
Session runSession(const std::vector<uint8_t> &bytes, uint32_t lineBytes) {
  Session s;
  MemoryDisk disk;
  MemoryFile &file = disk.file(bytes);
  OutputRecorder out;
  out.setLineBytes(lineBytes);
  ImgProc *proc = VwAllocProc();
  if (proc == nullptr) {
    s.outcome = Outcome::NoRecord;
    return s;
  }
  VwCharFile *h = reinterpret_cast<VwCharFile *>(1);  // must be overwritten
  VwLocalUp(file.vw(), &h, proc);
  VwBlockFile *back = nullptr;
  if (h == nullptr) {
    s.outcome = Outcome::NoHandle;
    VwLocalDown(h, &back, proc);
    EXPECT_EQ(back, nullptr);
    VwFreeProc(proc);
    return s;
  }
  out.install(proc);
  ImgFileInfo info{};
  const int opened = VwStreamOpen(h, IMG_FILE_ID, 0, &info, proc);
  if (opened != 0) {
    EXPECT_EQ(opened, -6);
    s.outcome = Outcome::OpenRefused;
    VwStreamSection(h, proc);
    s.sectionCalls = static_cast<int>(out.calls().size());
    out.clear();
    EXPECT_EQ(VwStreamRead(h, proc), 0);  // holds no line buffer: reads nothing, calls nothing
    s.readCalls = static_cast<int>(out.calls().size());
  } else {
    s.outcome = Outcome::Decoded;
    VwStreamSection(h, proc);
    VwStreamRead(h, proc);
    s.lines = out.lines();
  }
  VwStreamClose(h, proc);
  VwStreamClose(h, proc);  // a second close gives nothing back
  VwLocalDown(h, &back, proc);
  EXPECT_EQ(back, file.vw());
  VwFreeProc(proc);
  return s;
}

struct Image {
  const char *name;
  std::vector<uint8_t> bytes;
  uint32_t lineBytes;
  std::vector<Outcome> expected;  // when allocation 1, 2, ... fails; then Decoded
};

std::vector<Image> images() {
  using O = Outcome;
  return {
      {"mono_narrow", imgFile(ImgHeader{.planes = 1, .width = 16, .height = 3}, ImgCodes().bits({0x12, 0x34})),
       2, {O::NoRecord, O::NoHandle, O::OpenRefused}},
      // 3000 pixels at 24 bits: 9001 bytes a line, more than the smallest buffer.
      {"rgb24_wide", imgFile(ImgHeader{.headerLength = 9, .planes = 24, .width = 3000, .height = 2, .word8 = 2},
                             ImgCodes().pattern({0x01, 0x02}, 255).pattern({0x03, 0x04}, 255)),
       9001, {O::NoRecord, O::NoHandle, O::OpenRefused, O::OpenRefused}},
      // A pattern longer than the smallest pattern buffer.
      {"planar_pattern600", imgFile(ImgHeader{.planes = 4, .patternLength = 600, .width = 16, .height = 1},
                                    ImgCodes().solid(true, 2).solid(false, 2).solid(true, 2).solid(false, 2)),
       8, {O::NoRecord, O::NoHandle, O::OpenRefused, O::OpenRefused}},
      // The widest four-plane line: 65535 pixels, 32768 bytes, from a header alone.
      {"planar_widest", imgFile(ImgHeader{.planes = 4, .width = 65535, .height = 2}, ImgCodes()),
       32768, {O::NoRecord, O::NoHandle, O::OpenRefused, O::OpenRefused}},
  };
}

// gtest prints a parameter's bytes otherwise, padding included.
void PrintTo(const Image &image, std::ostream *os) { *os << image.name; }

class EachAllocationFails : public ::testing::TestWithParam<Image> {};

TEST_P(EachAllocationFails, InTurnWithItsOwnResultAndNoLeak) {
  const Image &image = GetParam();
  std::vector<std::vector<uint8_t>> whole;
  unsigned allocations = 0;
  {
    AllocFailure none(never());
    const Session s = runSession(image.bytes, image.lineBytes);
    ASSERT_EQ(s.outcome, Outcome::Decoded);
    whole = s.lines;
    allocations = none.allocations();
  }
  ASSERT_EQ(allocations, image.expected.size()) << "allocations of a whole session";
  for (unsigned k = 1; k <= allocations; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
    AllocFailure fail(onCall(k));
    const Session s = runSession(image.bytes, image.lineBytes);
    EXPECT_EQ(s.outcome, image.expected[k - 1]);
    if (s.outcome == Outcome::OpenRefused) {
      EXPECT_EQ(s.readCalls, 0);
      EXPECT_GE(s.sectionCalls, 2);  // 26 and 36, as before any open
    }
  }
  // Nothing is left over: the next session, allowed every allocation, decodes the same lines.
  AllocFailure none(never());
  EXPECT_EQ(runSession(image.bytes, image.lineBytes).lines, whole);
}

INSTANTIATE_TEST_SUITE_P(Sessions, EachAllocationFails, ::testing::ValuesIn(images()),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(AllocationFailure, CharBlockOpenClosesTheFileItCouldNotWrap) {
  MemoryDisk disk;
  MemoryFile &main = disk.file({1, 2, 3});
  disk.store("other.img", {4, 5, 6});
  VwCharFile *h = VwBlockToChar(main.vw());
  ASSERT_NE(h, nullptr);
  {
    AllocFailure fail(always());
    EXPECT_EQ(VwCharBlockOpen(h, "other.img", 0), VW_CHAR_OPEN_FAILED);
  }
  ASSERT_EQ(disk.opened().size(), 1u);
  EXPECT_EQ(disk.opened()[0]->closeCount(), 1u);
  EXPECT_EQ(main.closeCount(), 0u);
  EXPECT_EQ(VwCharToBlock(h), main.vw());
}

}  // namespace
}  // namespace duvoz::testhost
