// SPDX-License-Identifier: MIT
// The image input buffer: whole 4096-byte blocks at multiples of 4096, the
// reading position, and 0xFF for ever once the data has ended.
#include "img/byte_source.h"
#include "tests/img/img_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace duvoz::imgtest {
namespace {

using testhost::FileOp;
using testhost::ImgHeader;
using testhost::imgHeaderBytes;
using ::testing::ElementsAre;

// A one-plane header followed by filler bytes up to size, byte i holding a
// value that differs from its neighbours and from 0xFF.
std::vector<uint8_t> fileOfSize(size_t size) {
  std::vector<uint8_t> bytes = imgHeaderBytes(ImgHeader{.width = 8, .height = 1});
  bytes.resize(std::max(size, bytes.size()));
  for (size_t i = 16; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  bytes.resize(size);
  return bytes;
}

// The input buffer as an open leaves it before the header is read: nothing
// buffered, and the previous block counted as full.
void makeUnfilled(ImgSession &s) {
  s.proc->bufCount = 4096;
  s.proc->nextBlockPos = 0;
  s.proc->bytesLeft = 0;
  s.proc->readPtr = s.proc->buffer;
  s.disk.clearCalls();
}

TEST(InputBuffer, EmptyFileReadsOnceAndThenYields0xFFWithoutReading) {
  ImgSession s({});
  ASSERT_EQ(s.open(), 0);
  EXPECT_THAT(s.trace(), ElementsAre("seek 0 0", "read 4096 -> 0"));
  makeUnfilled(s);
  EXPECT_EQ(fetchByte(s.handle, s.proc), 0xFF);
  EXPECT_THAT(s.trace(), ElementsAre("seek 0 0", "read 4096 -> 0"));
  EXPECT_EQ(readingPosition(s.proc), 1u);
  EXPECT_EQ(fetchWord(s.handle, s.proc), 0xFFFF);
  EXPECT_EQ(fetchByte(s.handle, s.proc), 0xFF);
  EXPECT_EQ(readingPosition(s.proc), 4u);
  EXPECT_EQ(s.trace().size(), 2u);
  EXPECT_EQ(s.proc->nextBlockPos, 4096u);
}

TEST(InputBuffer, WholeBlockFileReadsTwiceThenNoMore) {
  const auto bytes = fileOfSize(4096);
  ImgSession s(bytes);
  ASSERT_EQ(s.open(), 0);
  for (size_t i = 16; i < 4096; ++i) ASSERT_EQ(fetchByte(s.handle, s.proc), bytes[i]) << "byte " << i;
  EXPECT_THAT(s.trace(), ElementsAre("seek 0 0", "read 4096 -> 4096"));
  EXPECT_EQ(fetchByte(s.handle, s.proc), 0xFF);
  EXPECT_THAT(s.trace(), ElementsAre("seek 0 0", "read 4096 -> 4096", "seek 0 4096", "read 4096 -> 0"));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(fetchByte(s.handle, s.proc), 0xFF);
  EXPECT_EQ(s.trace().size(), 4u);
  EXPECT_EQ(s.proc->nextBlockPos, 8192u);
  EXPECT_EQ(readingPosition(s.proc), 4096u + 101u);
}

TEST(InputBuffer, ShortLastBlockEndsTheDataWithoutAThirdRead) {
  const auto bytes = fileOfSize(5000);
  ImgSession s(bytes);
  ASSERT_EQ(s.open(), 0);
  for (size_t i = 16; i < 5000; ++i) ASSERT_EQ(fetchByte(s.handle, s.proc), bytes[i]) << "byte " << i;
  EXPECT_THAT(s.trace(), ElementsAre("seek 0 0", "read 4096 -> 4096", "seek 0 4096", "read 4096 -> 904"));
  for (int i = 0; i < 10; ++i) ASSERT_EQ(fetchByte(s.handle, s.proc), 0xFF);
  EXPECT_EQ(s.trace().size(), 4u);
  EXPECT_EQ(readingPosition(s.proc), 5010u);
}

TEST(InputBuffer, WordSpanningABlockBoundaryIsBigEndian) {
  auto bytes = fileOfSize(4200);
  bytes[4095] = 0x12;
  bytes[4096] = 0x34;
  ImgSession s(bytes);
  ASSERT_EQ(s.open(), 0);
  while (readingPosition(s.proc) < 4095) fetchByte(s.handle, s.proc);
  EXPECT_EQ(fetchWord(s.handle, s.proc), 0x1234);
  // The data ending between the two bytes: the low byte reads 0xFF.
  auto odd = fileOfSize(21);
  odd[20] = 0x56;
  ImgSession t(odd);
  ASSERT_EQ(t.open(), 0);
  fetchWord(t.handle, t.proc);
  fetchWord(t.handle, t.proc);
  EXPECT_EQ(fetchWord(t.handle, t.proc), 0x56FF);
  EXPECT_EQ(fetchWord(t.handle, t.proc), 0xFFFF);
}

// Far past the end the count of fetches stops at its floor instead of
// wrapping back into the buffer, and every fetch still yields 0xFF.
TEST(InputBuffer, FortyThousandFetchesPastTheEndAllYield0xFF) {
  struct Case {
    size_t size;
    size_t fileCalls;  // seeks and reads in all
  };
  for (const Case c : {Case{0, 2}, Case{5000, 4}, Case{8192, 6}}) {
    SCOPED_TRACE(c.size);
    ImgSession s(fileOfSize(c.size));
    ASSERT_EQ(s.open(), 0);
    makeUnfilled(s);
    while (readingPosition(s.proc) < c.size) fetchByte(s.handle, s.proc);
    const uint32_t end = readingPosition(s.proc);
    for (uint32_t i = 1; i <= 40000; ++i) {
      ASSERT_EQ(fetchByte(s.handle, s.proc), 0xFF) << "fetch " << i;
      ASSERT_GE(s.proc->bytesLeft, kBytesLeftFloor);
      ASSERT_LT(s.proc->bytesLeft, 0);
      if (i <= 32768) {
        ASSERT_EQ(readingPosition(s.proc), end + i);
      }
    }
    EXPECT_EQ(s.proc->bytesLeft, kBytesLeftFloor);
    EXPECT_EQ(s.trace().size(), c.fileCalls);
  }
}

TEST(InputBuffer, PositionCountsEveryFetchAcrossRefills) {
  const auto bytes = fileOfSize(3 * 4096 + 77);
  ImgSession s(bytes);
  ASSERT_EQ(s.open(), 0);
  for (uint32_t k = 17; k <= bytes.size() + 300; ++k) {
    fetchByte(s.handle, s.proc);
    ASSERT_EQ(readingPosition(s.proc), k);
  }
  EXPECT_THAT(s.trace(), ElementsAre("seek 0 0", "read 4096 -> 4096", "seek 0 4096", "read 4096 -> 4096",
                                     "seek 0 8192", "read 4096 -> 4096", "seek 0 12288", "read 4096 -> 77"));
}

// A host that delivers less than a whole block says that the data ends there.
TEST(InputBuffer, ShortCountFromTheHostEndsTheData) {
  const auto bytes = fileOfSize(9000);
  ImgSession s(bytes);
  s.file.setMaxPerRead(1000);
  ASSERT_EQ(s.open(), 0);
  for (size_t i = 16; i < 1000; ++i) ASSERT_EQ(fetchByte(s.handle, s.proc), bytes[i]);
  EXPECT_EQ(fetchByte(s.handle, s.proc), 0xFF);
  EXPECT_THAT(s.trace(), ElementsAre("seek 0 0", "read 4096 -> 1000"));
}

// Only the count decides: a failing read's bytes are data, a seek failure is
// ignored and the read takes place wherever the file stands.
TEST(InputBuffer, ResultsOfTheBlockRoutinesAreNotExamined) {
  const auto bytes = fileOfSize(6000);
  ImgSession s(bytes);
  s.file.fail(FileOp::Read, testhost::onCall(1));
  s.file.setFailedReadDelivers(4096);
  ASSERT_EQ(s.open(), 0);
  for (size_t i = 16; i < 6000; ++i) ASSERT_EQ(fetchByte(s.handle, s.proc), bytes[i]);
  EXPECT_EQ(fetchByte(s.handle, s.proc), 0xFF);

  // The file stands at 1000, where a second header begins.
  auto shifted = bytes;
  const auto header = imgHeaderBytes(ImgHeader{.width = 16, .height = 1});
  std::copy(header.begin(), header.end(), shifted.begin() + 1000);
  ImgSession t(shifted);
  t.file.fail(FileOp::Seek, testhost::always());
  t.file.standAt(1000);
  ASSERT_EQ(t.open(), 0);
  EXPECT_EQ(t.proc->header.width, 16);
  EXPECT_EQ(fetchByte(t.handle, t.proc), shifted[1016]);
  EXPECT_THAT(t.trace(), ElementsAre("seek 0 0 fail", "read 4096 -> 4096"));
}

// A host that claims more than it was asked for never makes a fetch go past
// the buffer: a block still holds 4096 bytes at most.
TEST(InputBuffer, OverReportedCountIsHeldToTheBlock) {
  const auto bytes = fileOfSize(4096 + 10);
  ImgSession s(bytes);
  s.file.setOverReport(500);
  ASSERT_EQ(s.open(), 0);
  for (size_t i = 16; i < 4096; ++i) ASSERT_EQ(fetchByte(s.handle, s.proc), bytes[i]);
  EXPECT_EQ(fetchByte(s.handle, s.proc), bytes[4096]);
  EXPECT_THAT(s.trace(), ElementsAre("seek 0 0", "read 4096 -> 4596", "seek 0 4096", "read 4096 -> 4596"));
  EXPECT_LE(s.proc->bufCount, 4096);
}

// The last block a 32-bit position reaches ends the data, also from a host
// whose reads never run short: the next block would lie at offset 0, and
// reading the file again from its start would never end.
TEST(InputBuffer, DataEndsAtTheLastPositionInsteadOfWrappingToTheStart) {
  ImgSession s(fileOfSize(64));
  s.file.setOverReport(1);
  ASSERT_EQ(s.open(), 0);
  s.proc->nextBlockPos = 0xFFFFF000u;
  s.proc->bytesLeft = 0;
  s.disk.clearCalls();
  for (int i = 0; i < 4095; ++i) fetchByte(s.handle, s.proc);
  EXPECT_EQ(readingPosition(s.proc), 0xFFFFFFFFu);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(fetchByte(s.handle, s.proc), 0xFF);
  EXPECT_THAT(s.trace(), ElementsAre("seek 0 -4096 fail", "read 4096 -> 4097"));
}

}  // namespace
}  // namespace duvoz::imgtest
