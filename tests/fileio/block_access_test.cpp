// SPDX-License-Identifier: MIT
// Read, seek, tell and close on the host's file, with the exact host calls.
#include "tests/support/test_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace duvoz::testhost {
namespace {

using ::testing::ElementsAre;

// Runs VwBlockRead, VwBlockSeek, VwBlockTell and VwBlockClose against a file held in memory, which
// a test can make fail, deliver short or claim too much. A test sets up that behaviour, makes the
// call, then compares the returned value and, in most cases, the trace of host calls with its
// counts and offsets. The bytes follow i * 7 + 3, cut to eight bits, so that data from a wrong
// nearby offset shows. The last test leaves the fixture aside and puts an over-claiming host under
// a whole decode.
std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  return b;
}

class BlockAccess : public ::testing::Test {
 protected:
  MemoryDisk disk;
  MemoryFile &file = disk.file(counting(5000));
  // The filler 0xEE and the start value -99 make a store visible: a byte or count that the call
  // leaves alone keeps them.
  std::vector<uint8_t> buffer = std::vector<uint8_t>(8192, 0xEE);
  int16_t delivered = -99;
};

TEST_F(BlockAccess, ReadPassesTheCountAndStoresWhatCame) {
  // Standing at 4990 of 5000 leaves 10 bytes, so buffer[0] to buffer[9] are filled and buffer[10]
  // is the first that must keep its filler.
  file.standAt(4990);
  EXPECT_EQ(VwBlockRead(file.vw(), buffer.data(), 4096, &delivered), 0);
  EXPECT_EQ(delivered, 10);
  EXPECT_EQ(buffer[0], counting(5000)[4990]);
  EXPECT_EQ(buffer[10], 0xEE);
  EXPECT_THAT(disk.trace(), ElementsAre("read 4096 -> 10"));
}

TEST_F(BlockAccess, ReadAtTheEndStoresZero) {
  file.standAt(5000);
  EXPECT_EQ(VwBlockRead(file.vw(), buffer.data(), 4096, &delivered), 0);
  EXPECT_EQ(delivered, 0);
}

TEST_F(BlockAccess, FailedReadStillStoresTheCountDelivered) {
  file.fail(FileOp::Read, always());
  file.setFailedReadDelivers(10);
  EXPECT_EQ(VwBlockRead(file.vw(), buffer.data(), 4096, &delivered), -1);
  EXPECT_EQ(delivered, 10);
  EXPECT_THAT(disk.trace(), ElementsAre("read 4096 -> 10 fail"));
}

TEST_F(BlockAccess, ShortCountsPassThrough) {
  file.setMaxPerRead(7);
  EXPECT_EQ(VwBlockRead(file.vw(), buffer.data(), 4096, &delivered), 0);
  EXPECT_EQ(delivered, 7);
}

TEST_F(BlockAccess, ClaimBeyondTheCountAskedIsCappedAtTheCount) {
  // The host adds 3000 to what it delivered, so a read of 100 claims 3100, and the caller still
  // gets 100.
  file.setOverReport(3000);
  EXPECT_EQ(VwBlockRead(file.vw(), buffer.data(), 100, &delivered), 0);
  EXPECT_EQ(delivered, 100);
  EXPECT_THAT(disk.trace(), ElementsAre("read 100 -> 3100"));
}

TEST_F(BlockAccess, SeekPutsTheModeBeforeTheOffset) {
  EXPECT_EQ(VwBlockSeek(file.vw(), 100, 0), 0);
  EXPECT_EQ(VwBlockSeek(file.vw(), -20, 1), 0);
  EXPECT_EQ(VwBlockSeek(file.vw(), -1, 2), 0);
  // The three moves go to 100, then back 20 to 80, then to one before the end: 5000 - 1 = 4999.
  EXPECT_EQ(file.position(), 4999u);
  EXPECT_THAT(disk.trace(), ElementsAre("seek 0 100", "seek 1 -20", "seek 2 -1"));
}

TEST_F(BlockAccess, FailedSeekAndTellGiveMinusOne) {
  file.fail(FileOp::Seek, always());
  file.fail(FileOp::Tell, always());
  EXPECT_EQ(VwBlockSeek(file.vw(), 100, 0), -1);
  EXPECT_EQ(VwBlockTell(file.vw()), -1);
  EXPECT_THAT(disk.trace(), ElementsAre("seek 0 100 fail", "tell fail"));
}

TEST_F(BlockAccess, TellGivesThePosition) {
  file.standAt(1234);
  EXPECT_EQ(VwBlockTell(file.vw()), 1234);
  EXPECT_THAT(disk.trace(), ElementsAre("tell -> 1234"));
}

TEST_F(BlockAccess, CloseCallsTheHostOnceAndAlwaysAnswersZero) {
  file.fail(FileOp::Close, always());
  EXPECT_EQ(VwBlockClose(file.vw()), 0);
  EXPECT_EQ(file.closeCount(), 1u);
  EXPECT_THAT(disk.trace(), ElementsAre("close fail"));
}

TEST(BlockAccessInDecode, HostClaimingMoreThanAskedNeverMakesTheReaderOverrun) {
  // A host that claims far more bytes than any buffer holds, on every read.
  ImgCodes codes;
  // Forty lines of 100 bytes, at eight pixels a byte, match the 800 by 40 header below.
  for (int i = 0; i < 40; ++i) codes.bits(std::vector<uint8_t>(100, static_cast<uint8_t>(i)));
  const auto bytes = imgFile(ImgHeader{.width = 800, .height = 40}, codes);
  MemoryDisk disk;
  MemoryFile &file = disk.file(bytes);
  file.setOverReport(60000);
  const DecodeResult r = decode(file);
  ASSERT_EQ(r.openResult, 0);
  EXPECT_EQ(r.lines().size(), 40u);
  for (const FileCall &c : disk.calls()) {
    if (c.op == FileOp::Read) {
      EXPECT_LE(c.count, 4096u);
    }
  }
}

}  // namespace
}  // namespace duvoz::testhost
