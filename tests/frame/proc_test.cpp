// SPDX-License-Identifier: MIT
// The per-file record: allocation, the handle around the host's file, the
// output-routine slots and the user values.
#include "fileio/char_file.h"
#include "frame/alloc.h"
#include "frame/img_proc.h"
#include "frame/output.h"
#include "tests/support/test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace duvoz::testhost {
namespace {

// Follows the per-file record from VwAllocProc, which gives it zero-filled, through VwLocalUp,
// which wraps the host's file in a handle and puts the do-nothing routine in all slots, to
// VwLocalDown and VwFreeProc. Routines and user values set in between live in the record, so a
// second VwLocalUp wipes the routines installed before it. The two host routines here are never
// called; their addresses just tell one install from another. The fixture holds a record already
// set up, while tests of allocation and of failure make their own.
void hostRoutineA() {}
void hostRoutineB() {}

// Lets a unique_ptr give the record back through VwFreeProc, the partner of VwAllocProc, even when
// an ASSERT leaves the test early.
struct ProcDeleter {
  void operator()(ImgProc *p) const { VwFreeProc(p); }
};
using ProcPtr = std::unique_ptr<ImgProc, ProcDeleter>;

std::array<VwRtn, kOutputSlots> slotsOf(const ImgProc *p) {
  std::array<VwRtn, kOutputSlots> s{};
  // A copy in a std::array can be compared as a whole, which also shows a change in a slot that
  // should have been left alone.
  std::copy(std::begin(p->soRtn), std::end(p->soRtn), s.begin());
  return s;
}

bool allZero(const void *block, size_t size) {
  const auto *b = static_cast<const unsigned char *>(block);
  return std::all_of(b, b + size, [](unsigned char c) { return c == 0; });
}

// A record as a host has it after VwLocalUp.
class Record : public ::testing::Test {
 protected:
  void SetUp() override {
    proc.reset(VwAllocProc());
    ASSERT_NE(proc, nullptr);
    VwLocalUp(file.vw(), &handle, proc.get());
    ASSERT_NE(handle, nullptr);
  }
  void TearDown() override {
    VwBlockFile *back = nullptr;
    // The handle goes first, while the record is still there; proc frees the record later, when
    // the fixture is destroyed.
    VwLocalDown(handle, &back, proc.get());
  }

  MemoryDisk disk;
  MemoryFile &file = disk.file({1, 2, 3});
  ProcPtr proc;
  VwCharFile *handle = nullptr;
};

TEST(ProcAllocation, FreshRecordIsZeroFilled) {
  // Dirty the heap first, so that a record from recycled memory would show it.
  for (int i = 0; i < 4; ++i) {
    ImgProc *p = VwAllocProc();
    std::memset(static_cast<void *>(p), 0xA5, sizeof *p);
    VwFreeProc(p);
  }
  ProcPtr p(VwAllocProc());
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(allZero(p.get(), sizeof(ImgProc)));
}

TEST(ProcAllocation, ExhaustedHeapGivesNull) {
  AllocFailure fail(always());
  EXPECT_EQ(VwAllocProc(), nullptr);
  // The failure is reported as null with no record given as well.
  EXPECT_EQ(allocZeroed(8192, nullptr), nullptr);
}

TEST(ProcAllocation, ZeroedAllocationGivesZeroBytes) {
  ProcPtr p(VwAllocProc());
  void *block = allocZeroed(8192, p.get());
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(allZero(block, 8192));
  // This block is separate from the record, so freeing the record would not release it.
  duvoz::heapFree(block);
}

TEST(ProcAllocation, FreeProcOfNullDoesNothing) { VwFreeProc(nullptr); }

TEST_F(Record, LocalUpFillsEverySlotWithTheDoNothingRoutineAndCallsNoRoutine) {
  for (VwRtn r : slotsOf(proc.get())) EXPECT_EQ(r, &noOutput);
  EXPECT_EQ(handle->blockFile, file.vw());
  EXPECT_EQ(VwCharTell(handle), 0u);
  EXPECT_TRUE(disk.calls().empty());
}

TEST_F(Record, LocalUpResetsSlotsInstalledBefore) {
  VwSetSoRtn(40, &hostRoutineA, proc.get());
  VwCharFile *second = nullptr;
  VwLocalUp(file.vw(), &second, proc.get());
  for (VwRtn r : slotsOf(proc.get())) EXPECT_EQ(r, &noOutput);
  VwBlockFile *back = nullptr;
  // The second handle is the test's own to release, as TearDown gives up just the fixture's.
  VwLocalDown(second, &back, proc.get());
}

TEST_F(Record, SetSoRtnFillsExactlyTheSlotOfItsId) {
  // Ids count from 1 and slots from 0, so id 40 lands in soRtn[39]; 1 and 65 are the two ends. The
  // expected slots are copied anew in each round because earlier installs stay in place.
  for (int16_t id : {int16_t{1}, int16_t{13}, int16_t{40}, int16_t{65}}) {
    auto expected = slotsOf(proc.get());
    expected[static_cast<size_t>(id - 1)] = &hostRoutineA;
    VwSetSoRtn(id, &hostRoutineA, proc.get());
    EXPECT_EQ(slotsOf(proc.get()), expected) << "id " << id;
  }
}

TEST_F(Record, SetSoRtnIgnoresIdsOutsideTheSlots) {
  const auto before = slotsOf(proc.get());
  // 0 and 66 would fall one slot before and one after the array, and the extremes of the type lie
  // far outside. The call has no result, so an ignored id shows just by the slots staying as they
  // were.
  for (int16_t id : {int16_t{0}, int16_t{-1}, int16_t{66}, int16_t{32767}, int16_t{-32768}}) {
    VwSetSoRtn(id, &hostRoutineA, proc.get());
    EXPECT_EQ(slotsOf(proc.get()), before) << "id " << id;
  }
}

TEST_F(Record, SecondInstallWinsAndNullRestoresTheDoNothingRoutine) {
  VwSetSoRtn(40, &hostRoutineA, proc.get());
  VwSetSoRtn(40, &hostRoutineB, proc.get());
  EXPECT_EQ(proc->soRtn[39], &hostRoutineB);
  VwSetSoRtn(40, nullptr, proc.get());
  EXPECT_EQ(proc->soRtn[39], &noOutput);
}

TEST_F(Record, SetUserKeepsPointerWideValues) {
  const auto big = static_cast<VwUser>(INTPTR_MAX);
  const auto pointer = reinterpret_cast<VwUser>(&disk);
  VwSetUser(7, 9, proc.get());
  // The second call has to replace both values of the first, and to keep them at full pointer
  // width.
  VwSetUser(big, pointer, proc.get());
  EXPECT_EQ(proc->user1, big);
  EXPECT_EQ(proc->user2, pointer);
}

TEST(LocalUpDown, LocalDownHandsTheBlockFileBackUntouched) {
  MemoryDisk disk;
  MemoryFile &file = disk.file({1, 2, 3});
  // Any move made while wrapping or unwrapping would show as a position other than 2.
  file.standAt(2);
  ProcPtr proc(VwAllocProc());
  VwCharFile *handle = nullptr;
  VwLocalUp(file.vw(), &handle, proc.get());
  VwBlockFile *back = nullptr;
  VwLocalDown(handle, &back, proc.get());
  EXPECT_EQ(back, file.vw());
  EXPECT_EQ(file.position(), 2u);
  EXPECT_TRUE(disk.calls().empty());  // neither closed nor moved
}

TEST(LocalUpDown, FailedHandleAllocationStoresNullAndStillResetsSlots) {
  MemoryDisk disk;
  MemoryFile &file = disk.file({1, 2, 3});
  ProcPtr proc(VwAllocProc());
  VwSetSoRtn(40, &hostRoutineA, proc.get());
  VwCharFile *handle = reinterpret_cast<VwCharFile *>(&disk);  // anything but null
  {
    // The inner block limits the failure to VwLocalUp, and bySize limits it to the handle, so the
    // record itself is made normally before.
    AllocFailure fail(bySize(sizeof(VwCharFile)));
    VwLocalUp(file.vw(), &handle, proc.get());
  }
  EXPECT_EQ(handle, nullptr);
  for (VwRtn r : slotsOf(proc.get())) EXPECT_EQ(r, &noOutput);
  EXPECT_TRUE(disk.calls().empty());

  // The host hands the null handle back: nothing to release, null comes back.
  VwBlockFile *back = file.vw();
  // back starts out as a real file pointer, so the null found afterwards must have been stored by
  // this call.
  VwLocalDown(nullptr, &back, proc.get());
  EXPECT_EQ(back, nullptr);
  EXPECT_EQ(VwCharToBlock(nullptr), nullptr);
}

}  // namespace
}  // namespace duvoz::testhost
