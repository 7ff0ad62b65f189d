// SPDX-License-Identifier: MIT
// Byte-at-a-time reading through the handle's buffer, with the exact host
// calls each refill and seek makes.
#include "fileio/char_file.h"
#include "tests/support/test_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace duvoz::testhost {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Reads a 5000-byte file one byte at a time through a character handle and checks which host calls
// that costs. The handle keeps its own position and a buffer of up to 2048 bytes; nextByte takes
// from the buffer and turns to vxfilbuf when it is empty. A refill asks the host where the file
// stands, seeks if that is not where the handle wants to read, then reads. VwCharSeek moves inside
// the buffer where it can and otherwise drops it, so the tests cover both sides of that border and
// each host call failing.
std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  return b;
}

// The fetch a reader of the handle uses: from the buffer while bytes are
// left, else through the refill.
int nextByte(VwCharFile *h) {
  if (h->unreadCount > 0) {
    // The count and the pointer have to move together, as VwCharTell and VwCharSeek are later
    // expected to account for the byte taken.
    --h->unreadCount;
    return *h->nextChar++;
  }
  // The refill hands back the first byte itself, so a full buffer leaves 2047 unread, not 2048. It
  // gives -1 at the end of the file or on failure.
  return vxfilbuf(h);
}

class CharReader : public ::testing::Test {
 protected:
  void SetUp() override {
    h = VwBlockToChar(file.vw());
    ASSERT_NE(h, nullptr);
  }
  void TearDown() override { VwCharToBlock(h); }

  void takeBytes(size_t n) {
    // An ASSERT in a helper leaves the helper but not the test that called it.
    for (size_t i = 0; i < n; ++i) ASSERT_GE(nextByte(h), 0);
  }

  const std::vector<uint8_t> data = counting(5000);
  MemoryDisk disk;
  MemoryFile &file = disk.file(data);
  VwCharFile *h = nullptr;
};

TEST_F(CharReader, FirstRefillReadsFromTheStartWhereverTheFileStands) {
  file.standAt(100);
  EXPECT_EQ(vxfilbuf(h), data[0]);
  EXPECT_THAT(disk.trace(), ElementsAre("tell -> 100", "seek 0 0", "read 2048 -> 2048"));
  EXPECT_EQ(h->unreadCount, 2047);
  EXPECT_EQ(VwCharTell(h), 1u);
}

TEST_F(CharReader, ReadingToTheEndRefillsInWholeBuffers) {
  std::vector<uint8_t> got;
  // The refills bring 2048 + 2048 + 904 = 5000 bytes and the fourth brings none, which ends the
  // loop with -1. None of them needs a seek, because the file already stands where the last read
  // left it.
  for (int c; (c = nextByte(h)) >= 0;) got.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(got, data);
  EXPECT_THAT(disk.trace(), ElementsAre("tell -> 0", "read 2048 -> 2048", "tell -> 2048", "read 2048 -> 2048",
                                        "tell -> 4096", "read 2048 -> 904", "tell -> 5000", "read 2048 -> 0"));
  EXPECT_EQ(VwCharTell(h), 5000u);

  // At the end every refill tries again: one tell, one read, no seek.
  disk.clearCalls();
  EXPECT_EQ(vxfilbuf(h), -1);
  EXPECT_EQ(vxfilbuf(h), -1);
  EXPECT_THAT(disk.trace(), ElementsAre("tell -> 5000", "read 2048 -> 0", "tell -> 5000", "read 2048 -> 0"));
  EXPECT_EQ(VwCharTell(h), 5000u);
}

TEST_F(CharReader, ShortReadsStillGiveEveryByteInOrder) {
  // 5000 bytes come as fifteen reads of 333 and one of 5. A short read is not the end; a read of
  // zero bytes is.
  file.setMaxPerRead(333);
  std::vector<uint8_t> got;
  for (int c; (c = nextByte(h)) >= 0;) got.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(got, data);
}

TEST_F(CharReader, SeeksInsideTheBufferCostNoHostCall) {
  ASSERT_EQ(vxfilbuf(h), data[0]);
  disk.clearCalls();

  EXPECT_EQ(VwCharSeek(h, 10, 0), 0);
  EXPECT_EQ(h->unreadCount, static_cast<int16_t>(h->fillCount - 10));
  EXPECT_EQ(VwCharTell(h), 10u);
  EXPECT_EQ(nextByte(h), data[10]);

  EXPECT_EQ(VwCharSeek(h, 100, 0), 0);
  // The offset counts from the handle's position of 100, giving 95, and not from the host file,
  // which stands at 2048 after the refill.
  EXPECT_EQ(VwCharSeek(h, -5, 1), 0);
  EXPECT_EQ(VwCharTell(h), 95u);
  EXPECT_EQ(nextByte(h), data[95]);

  EXPECT_EQ(VwCharSeek(h, 0, 0), 0);  // the first buffered byte is inside too
  EXPECT_EQ(nextByte(h), data[0]);
  EXPECT_THAT(disk.trace(), IsEmpty());
}

TEST_F(CharReader, SeekJustPastTheBufferDropsItAndTheRefillNeedsNoSeek) {
  ASSERT_EQ(vxfilbuf(h), data[0]);
  disk.clearCalls();
  // The buffer holds bytes 0 to 2047, so 2048 is the first position outside it. The seek moves the
  // host file at once, and the refill then finds it in place.
  EXPECT_EQ(VwCharSeek(h, 2048, 0), 0);
  EXPECT_EQ(VwCharTell(h), 2048u);
  EXPECT_EQ(h->fillCount, 0u);
  EXPECT_EQ(nextByte(h), data[2048]);
  EXPECT_THAT(disk.trace(), ElementsAre("seek 0 2048", "tell -> 2048", "read 2048 -> 2048"));
}

TEST_F(CharReader, SeekFromTheEndIntoTheBufferMovesTheFileAndTheRefillMovesItBack) {
  ASSERT_EQ(VwCharSeek(h, 4096, 0), 0);
  takeBytes(1);  // the last block is buffered: 904 bytes from 4096
  ASSERT_EQ(h->fillCount, 904u);
  disk.clearCalls();

  // Where the end lies is known to the host alone, hence a seek and a tell even for a target in
  // the buffer. 4990 is 894 bytes into the block from 4096, which leaves 904 - 894 = 10 unread.
  EXPECT_EQ(VwCharSeek(h, -10, 2), 0);
  EXPECT_THAT(disk.trace(), ElementsAre("seek 2 -10", "tell -> 4990"));
  EXPECT_EQ(h->unreadCount, 10);
  for (size_t i = 4990; i < 5000; ++i) EXPECT_EQ(nextByte(h), data[i]);

  disk.clearCalls();
  // The buffer ends at 5000 but the seek left the host file at 4990, so without a seek back the
  // refill would deliver the last ten bytes twice.
  EXPECT_EQ(nextByte(h), -1);
  EXPECT_THAT(disk.trace(), ElementsAre("tell -> 4990", "seek 0 5000", "read 2048 -> 0"));
}

TEST_F(CharReader, ModesOtherThanOneAndTwoCountFromTheStart) {
  for (int16_t mode : {int16_t{0}, int16_t{3}, int16_t{-1}, int16_t{32767}}) {
    // A new handle has an empty buffer, so that the seek to 3000 goes to the host in each round;
    // takeBytes then fills the buffer from 3000, which puts 3010 inside it.
    VwCharToBlock(h);
    h = VwBlockToChar(file.vw());
    disk.clearCalls();
    EXPECT_EQ(VwCharSeek(h, 3000, mode), 0) << mode;
    EXPECT_EQ(VwCharTell(h), 3000u) << mode;
    EXPECT_THAT(disk.trace(), ElementsAre("seek 0 3000")) << mode;
    takeBytes(1);
    disk.clearCalls();
    EXPECT_EQ(VwCharSeek(h, 3010, mode), 0) << mode;  // inside the buffer now
    EXPECT_EQ(nextByte(h), data[3010]) << mode;
    EXPECT_THAT(disk.trace(), IsEmpty()) << mode;
  }
}

TEST_F(CharReader, FailedSeekOrTellFromTheEndLeavesTheHandleAlone) {
  takeBytes(5);
  VwCharFile before;
  std::memcpy(&before, h, sizeof before);

  // Just the first seek fails, so the second VwCharSeek below gets past its seek and reaches the
  // failing tell.
  file.fail(FileOp::Seek, onCall(1));
  EXPECT_EQ(VwCharSeek(h, -10, 2), -1);
  EXPECT_EQ(std::memcmp(&before, h, sizeof before), 0);

  file.fail(FileOp::Tell, always());
  EXPECT_EQ(VwCharSeek(h, -10, 2), -1);
  EXPECT_EQ(std::memcmp(&before, h, sizeof before), 0);
}

TEST_F(CharReader, FailedSeekOutsideTheBufferStandsAtTheTargetAndTheRefillSeeksAgain) {
  file.fail(FileOp::Seek, onCall(1));
  // Counted from the start, the target is known even though the host refused it, so the handle
  // keeps 3000 and the next refill makes good the move. A failed seek from the end has no such
  // target and changes nothing.
  EXPECT_EQ(VwCharSeek(h, 3000, 0), -1);
  EXPECT_EQ(VwCharTell(h), 3000u);
  EXPECT_EQ(h->fillCount, 0u);
  EXPECT_EQ(nextByte(h), data[3000]);
  EXPECT_THAT(disk.trace(), ElementsAre("seek 0 3000 fail", "tell -> 0", "seek 0 3000", "read 2048 -> 2000"));
}

TEST_F(CharReader, FailedReadDiscardsWhatItDelivered) {
  file.fail(FileOp::Read, onCall(1));
  // The 100 bytes that came with the failure are not kept: the buffer counts as empty and the
  // position stays at 0, so a later refill would read them again.
  file.setFailedReadDelivers(100);
  EXPECT_EQ(vxfilbuf(h), -1);
  EXPECT_EQ(h->fillCount, 0u);
  EXPECT_EQ(VwCharTell(h), 0u);
}

TEST_F(CharReader, ClaimBeyondTheBufferIsCapped) {
  // The host claims 2048 + 4000 = 6048 bytes; the fill count stops at the buffer's size, and one
  // byte of it is returned at once.
  file.setOverReport(4000);
  EXPECT_EQ(vxfilbuf(h), data[0]);
  EXPECT_EQ(h->fillCount, kCharBufSize);
  EXPECT_EQ(h->unreadCount, 2047);
}

TEST_F(CharReader, FailedTellCountsAsElsewhere) {
  // The failing tell even stores the very position the refill wants: it must not be trusted.
  file.standAt(700);
  file.fail(FileOp::Tell, always());
  file.setFailedTellStores(0);
  EXPECT_EQ(vxfilbuf(h), data[0]);
  EXPECT_THAT(disk.trace(), ElementsAre("tell fail", "seek 0 0", "read 2048 -> 2048"));
}

}  // namespace
}  // namespace duvoz::testhost
