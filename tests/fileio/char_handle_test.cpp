// SPDX-License-Identifier: MIT
// The handle around a host block file.
#include "fileio/char_file.h"
#include "tests/support/test_host.h"

#include <gtest/gtest.h>

namespace duvoz::testhost {
namespace {

// Wraps a host block file in a character handle and unwraps it again without a host call: the
// handle counts its own position from 0 while the file stays at 2, and an allocation that fails
// gives null after a single try.
TEST(CharHandle, WrapsAndUnwrapsWithoutTouchingTheFile) {
  MemoryDisk disk;
  MemoryFile &file = disk.file({1, 2, 3});
  file.standAt(2);
  VwCharFile *h = VwBlockToChar(file.vw());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(VwCharTell(h), 0u);
  EXPECT_EQ(h->fillCount, 0u);
  EXPECT_EQ(h->unreadCount, 0);
  EXPECT_EQ(VwCharToBlock(h), file.vw());
  EXPECT_TRUE(disk.calls().empty());
  EXPECT_EQ(file.position(), 2u);
}

TEST(CharHandle, ExhaustedHeapGivesNullAndCallsNothing) {
  MemoryDisk disk;
  MemoryFile &file = disk.file({1, 2, 3});
  AllocFailure fail(always());
  EXPECT_EQ(VwBlockToChar(file.vw()), nullptr);
  EXPECT_EQ(fail.allocations(), 1u);
  EXPECT_TRUE(disk.calls().empty());
}

}  // namespace
}  // namespace duvoz::testhost
