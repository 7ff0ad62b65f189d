// SPDX-License-Identifier: MIT
// Output calls as the host sees them: the routine installed for an id is the
// one reached, unset slots are skipped, and the user values come back with
// every call.
#include "frame/img_proc.h"
#include "frame/output.h"
#include "tests/img/img_session.h"
#include "tests/support/test_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace duvoz::testhost {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Not;
using ::testing::Contains;

// Four planes: the kind that makes every one of the seven calls.
std::vector<uint8_t> fourPlaneImage(uint16_t lines) {
  ImgCodes codes;
  for (uint16_t i = 0; i < lines; ++i)
    for (int plane = 0; plane < 4; ++plane) codes.bits({static_cast<uint8_t>(i * 4 + plane)});
  return imgFile(ImgHeader{.planes = 4, .width = 8, .height = lines}, codes);
}

std::vector<uint8_t> onePlaneImage(uint16_t lines) {
  ImgCodes codes;
  for (uint16_t i = 0; i < lines; ++i) codes.bits({static_cast<uint8_t>(i)});
  return imgFile(ImgHeader{.width = 8, .height = lines}, codes);
}

TEST(OutputSlots, UnsetSlotsAreNeverCalled) {
  ImgProc *proc = VwAllocProc();
  EXPECT_EQ(duvoz::slot(proc, SORTN_BREAK), nullptr);  // zero-filled: null slots
  MemoryDisk disk;
  VwCharFile *handle = nullptr;
  VwLocalUp(disk.file({}).vw(), &handle, proc);
  // After VwLocalUp the slots hold the do-nothing routine, yet slot() still answers null for them.
  // Callers thus have one test for "nothing installed", whether the record is fresh or set up.
  for (int id = 1; id <= kOutputSlots; ++id) EXPECT_EQ(duvoz::slot(proc, id), nullptr) << id;
  VwSetSoRtn(SORTN_SCAN_LINE, OutputRecorder::routineFor(SORTN_SCAN_LINE), proc);
  EXPECT_EQ(duvoz::slot(proc, SORTN_SCAN_LINE), OutputRecorder::routineFor(SORTN_SCAN_LINE));
  EXPECT_EQ(duvoz::callBreak(proc, SOBRK_LINE), 0);  // no break routine: go on
  VwBlockFile *back = nullptr;
  VwLocalDown(handle, &back, proc);
  VwFreeProc(proc);
}

TEST(OutputSlots, UserValuesComeBackWithEveryCall) {
  // The second pair needs the full width of a pointer, so a value cut to 32 bits on the way would
  // come back changed on a 64-bit host.
  for (auto [u1, u2] : {std::pair<VwUser, VwUser>{7, 9},
                        {INTPTR_MIN, reinterpret_cast<VwUser>(&fourPlaneImage)}}) {
    const DecodeResult r = decodeBytes(fourPlaneImage(3), {.user1 = u1, .user2 = u2});
    ASSERT_EQ(r.openResult, 0);
    std::set<int> ids;
    for (const OutputCall &c : r.calls) {
      ids.insert(c.id);
      EXPECT_EQ(c.user1, u1) << "id " << c.id;
      EXPECT_EQ(c.user2, u2) << "id " << c.id;
    }
    // Without this check the loop above would also pass if some kinds of call had not been made at
    // all.
    EXPECT_EQ(ids, (std::set<int>{13, 26, 36, 37, 38, 39, 40}));
  }
}

TEST(OutputSlots, OnlyTheInstalledRoutineIsReachedAndNoBreakRoutineMeansTheWholeImage) {
  MemoryDisk disk;
  MemoryFile &file = disk.file(onePlaneImage(5));
  // With no break routine nothing asks the read to stop, so one read call runs through all five
  // lines.
  const DecodeResult r = decode(file, {.routines = {SORTN_SCAN_LINE}});
  ASSERT_EQ(r.openResult, 0);
  EXPECT_THAT(r.ids(), Each(SORTN_SCAN_LINE));
  EXPECT_EQ(r.lines().size(), 5u);
  EXPECT_EQ(r.readCalls, 1u);  // one call delivered every line
  EXPECT_EQ(r.finalSave.curLine, 5u);
}

TEST(OutputSlots, NoRoutineAtAllStillReadsToTheEnd) {
  MemoryDisk disk;
  MemoryFile &file = disk.file(onePlaneImage(4));
  const DecodeResult r = decode(file, {.routines = {}});
  ASSERT_EQ(r.openResult, 0);
  EXPECT_TRUE(r.calls.empty());
  // No call can be recorded here, so the saved line number is the proof that all four lines were
  // read.
  EXPECT_EQ(r.finalSave.curLine, 4u);
}

TEST(OutputSlots, NullRoutinePutsTheDoNothingRoutineBack) {
  imgtest::ImgSession s(onePlaneImage(3));
  // The session had a recorder in this slot. Null takes it out while the break routine stays, so
  // three breaks arrive, one for each line, and no line calls.
  VwSetSoRtn(SORTN_SCAN_LINE, nullptr, s.proc);
  ASSERT_EQ(s.open(), 0);
  s.read();
  EXPECT_THAT(s.out.ids(), ElementsAre(13, 13, 13));
  EXPECT_THAT(s.out.ids(), Not(Contains(SORTN_SCAN_LINE)));
}

TEST(OutputSlots, SecondInstallForAnIdIsTheOneCalled) {
  imgtest::ImgSession s(onePlaneImage(2));
  // The break slot is emptied so that the two line calls are all that is recorded.
  VwSetSoRtn(SORTN_BREAK, nullptr, s.proc);
  // This recorder would log its calls under 13, so an id of 40 below proves that the later install
  // replaced it.
  VwSetSoRtn(SORTN_SCAN_LINE, OutputRecorder::routineFor(SORTN_BREAK), s.proc);  // a wrong first choice
  VwSetSoRtn(SORTN_SCAN_LINE, OutputRecorder::routineFor(SORTN_SCAN_LINE), s.proc);
  ASSERT_EQ(s.open(), 0);
  s.read();
  EXPECT_THAT(s.out.ids(), ElementsAre(40, 40));
}

TEST(OutputSlots, SectionThenLinesInTheOrderTheHostExpects) {
  const DecodeResult r = decodeBytes(fourPlaneImage(2));
  std::vector<int> expected = {26, 36, 37};
  // Four planes give 2^4 = 16 pixel values, which is the number of 38 calls expected between 37
  // and 39.
  expected.insert(expected.end(), 16, 38);
  expected.insert(expected.end(), {39, 40, 13, 40, 13});
  EXPECT_EQ(r.ids(), expected);
  EXPECT_EQ(r.calls[0].kind, SECTION_KIND_BITMAP);
  // The list has 3 + 16 + 5 = 24 entries, so this is entry 21, the break after the first of the
  // two lines. The last entry is the break that ends the image.
  EXPECT_EQ(r.calls[r.calls.size() - 3].kind, SOBRK_LINE);
  EXPECT_EQ(r.calls.back().kind, SOBRK_END);
  EXPECT_EQ(r.calls.back().zero, 0);
}

}  // namespace
}  // namespace duvoz::testhost
