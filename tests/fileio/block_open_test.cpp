// SPDX-License-Identifier: MIT
// Opening further files through the host: by name, then by base name next to
// the file already open, and the same for character handles.
#include "fileio/char_file.h"
#include "tests/support/test_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>

#include <cstring>
#include <string>

namespace duvoz::testhost {
namespace {

using ::testing::ElementsAre;

// Opens a second file by way of one that is already open. VwBlockOpen first asks the host for the
// name as given, traced as "open 1", and if that fails asks for the base name with the open file
// as parent, traced as "open 9". VwCharBlockOpen takes the same two steps from a character handle
// and wraps the result in a new handle. The tests fix the order of attempts, how the base name is
// cut and how long it may be, and what is closed when a later step fails.
class BlockOpen : public ::testing::Test {
 protected:
  MemoryDisk disk;
  MemoryFile &file = disk.file({1, 2, 3});
};

TEST_F(BlockOpen, EmptyNameFailsWithoutAskingTheHost) {
  // A file is stored under the same name, so the failure cannot come from a missing file; the
  // empty call list shows that the refusal comes before the host is asked.
  disk.store("", {});
  EXPECT_EQ(VwBlockOpen(file.vw(), "", 0), VW_BLOCK_OPEN_FAILED);
  EXPECT_TRUE(disk.calls().empty());
}

TEST_F(BlockOpen, FirstAttemptByTheNameItself) {
  disk.store("dir/pic.img", {5});
  VwBlockFile *opened = VwBlockOpen(file.vw(), "dir/pic.img", 77);
  ASSERT_EQ(disk.opened().size(), 1u);
  EXPECT_EQ(opened, disk.opened()[0]->vw());
  EXPECT_THAT(disk.trace(), ElementsAre("open 1 dir/pic.img"));
  // The third argument was 77, yet the value recorded with the host call is 1.
  EXPECT_EQ(disk.calls()[0].one, 1);
}

TEST_F(BlockOpen, BothAttemptsFailing) {
  EXPECT_EQ(VwBlockOpen(file.vw(), "dir/pic.img", 0), VW_BLOCK_OPEN_FAILED);
  EXPECT_THAT(disk.trace(), ElementsAre("open 1 dir/pic.img fail", "open 9 pic.img fail"));
}

struct BaseNameCase {
  const char *name;
  const char *base;
};

class BaseName : public ::testing::TestWithParam<BaseNameCase> {};

TEST_P(BaseName, SecondAttemptAsksForTheBaseNameNextToTheOpenFile) {
  const BaseNameCase c = GetParam();
  MemoryDisk disk;
  MemoryFile &file = disk.file({});
  disk.store(c.base, {42});
  // Where name and base are equal, as in "x", the stored file would satisfy the first attempt, so
  // that attempt is failed by its number.
  disk.failOpen(onCall(1));  // whatever the name, the first attempt fails
  VwBlockFile *opened = VwBlockOpen(file.vw(), c.name, 0);
  EXPECT_THAT(disk.trace(), ElementsAre(std::string("open 1 ") + c.name + " fail", std::string("open 9 ") + c.base));
  ASSERT_EQ(disk.calls().size(), 2u);
  EXPECT_EQ(disk.calls()[1].parent, file.vw());
  EXPECT_EQ(disk.calls()[1].one, 1);
  ASSERT_EQ(disk.opened().size(), 1u);
  EXPECT_EQ(opened, disk.opened()[0]->vw());
}

// The cut comes after the last '/', '\' or ':', whichever kind it is: "a:b/c\d" gives "d". A
// separator in first place does not count, so "/pic.img" stays whole, while one at the end leaves
// an empty base name that the host is still asked for.
INSTANTIATE_TEST_SUITE_P(Names, BaseName,
                         ::testing::Values(BaseNameCase{"dir/sub/pic.img", "pic.img"},
                                           BaseNameCase{"dir\\pic.img", "pic.img"},
                                           BaseNameCase{"d:pic.img", "pic.img"},
                                           BaseNameCase{"a:b/c\\d", "d"},
                                           BaseNameCase{"pic.img", "pic.img"},
                                           BaseNameCase{"/pic.img", "/pic.img"},
                                           BaseNameCase{"\\pic.img", "\\pic.img"},
                                           BaseNameCase{"dir/", ""},
                                           BaseNameCase{"x", "x"}),
                         // The name with each character that is not a letter or digit as '_'.
                         [](const auto &row) {
                           // Test names must be unique and may not hold punctuation. The row index
                           // keeps them apart where the replacement makes names alike: "/pic.img"
                           // and "\pic.img" become n5__pic_img and n6__pic_img.
                           std::string name = std::string("n") + std::to_string(row.index) + "_" + row.param.name;
                           for (char &ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST_F(BlockOpen, BaseNameOf255CharactersIsPassedWhole) {
  // The longest base name that still gets a second attempt; the next test starts one character
  // above it.
  const std::string base(255, 'b');
  disk.store(base, {1});
  EXPECT_NE(VwBlockOpen(file.vw(), ("dir/" + base).c_str(), 0), VW_BLOCK_OPEN_FAILED);
  ASSERT_EQ(disk.calls().size(), 2u);
  EXPECT_EQ(disk.calls()[1].name, base);
}

TEST_F(BlockOpen, BaseNameOf256OrMoreFailsWithoutASecondAttempt) {
  for (size_t length : {256u, 257u, 1000u}) {
    // The trace is compared whole, so calls left from the round before would make it fail.
    disk.clearCalls();
    const std::string base(length, 'b');
    EXPECT_EQ(VwBlockOpen(file.vw(), ("dir/" + base).c_str(), 0), VW_BLOCK_OPEN_FAILED);
    EXPECT_THAT(disk.trace(), ElementsAre("open 1 dir/" + base + " fail")) << length;
    // Without a separator the whole name is the base name: the same refusal.
    disk.clearCalls();
    EXPECT_EQ(VwBlockOpen(file.vw(), base.c_str(), 0), VW_BLOCK_OPEN_FAILED);
    EXPECT_EQ(disk.calls().size(), 1u) << length;
  }
}

class CharBlockOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    handle = VwBlockToChar(file.vw());
    ASSERT_NE(handle, nullptr);
  }
  // Unwrapping gives up the handle that SetUp made; the block file stays with the disk.
  void TearDown() override { VwCharToBlock(handle); }

  MemoryDisk disk;
  MemoryFile &file = disk.file({1, 2, 3});
  VwCharFile *handle = nullptr;
};

TEST_F(CharBlockOpen, NewHandleCarriesTheNewFileAtPositionZero) {
  disk.store("pic.img", {9, 9, 9});
  // Moving the old handle to 2 makes sure that the zero position found below belongs to the new
  // handle and was not copied. The host seek this causes is cleared from the trace.
  VwCharSeek(handle, 2, 0);
  disk.clearCalls();
  VwCharFile before;
  std::memcpy(&before, handle, sizeof before);

  VwCharFile *opened = VwCharBlockOpen(handle, "dir/pic.img", 0);
  ASSERT_NE(opened, VW_CHAR_OPEN_FAILED);
  ASSERT_NE(opened, nullptr);
  ASSERT_EQ(disk.opened().size(), 1u);
  EXPECT_EQ(opened->blockFile, disk.opened()[0]->vw());
  EXPECT_EQ(VwCharTell(opened), 0u);
  EXPECT_EQ(std::memcmp(&before, handle, sizeof before), 0);  // the handle it came through is unchanged
  EXPECT_THAT(disk.trace(), ElementsAre("open 1 dir/pic.img fail", "open 9 pic.img"));

  disk.clearCalls();
  EXPECT_EQ(VwCharBlockClose(opened), 0);
  EXPECT_THAT(disk.trace(), ElementsAre("pic.img: close"));
  // Closing the new handle must reach the new file alone; the file it was opened through stays
  // open.
  EXPECT_EQ(file.closeCount(), 0u);
}

TEST_F(CharBlockOpen, FailedOpenGivesMinusOne) {
  EXPECT_EQ(VwCharBlockOpen(handle, "missing.img", 0), VW_CHAR_OPEN_FAILED);
  EXPECT_EQ(VwCharBlockOpen(handle, "", 0), VW_CHAR_OPEN_FAILED);
}

TEST_F(CharBlockOpen, HandleThatCannotBeAllocatedClosesTheFileJustOpened) {
  disk.store("pic.img", {9});
  // Allocations of just the handle's size fail, so the host's open succeeds first. With no handle
  // to return, the caller could not close that file, so the call has to do it.
  AllocFailure fail(bySize(sizeof(VwCharFile)));
  EXPECT_EQ(VwCharBlockOpen(handle, "pic.img", 0), VW_CHAR_OPEN_FAILED);
  EXPECT_THAT(disk.trace(), ElementsAre("open 1 pic.img", "pic.img: close"));
}

}  // namespace
}  // namespace duvoz::testhost
