// SPDX-License-Identifier: MIT
// Saving and restoring the reading position: the record, the seeks and reads
// that rebuild the input buffer, failed seeks that do not stick, and
// resuming inside and outside a vertical repeat, also in a fresh record.
#include "img/byte_source.h"
#include "tests/img/img_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace duvoz::imgtest {
namespace {

using testhost::FileOp;
using testhost::ImgCodes;
using testhost::ImgHeader;
using testhost::imgFile;
using testhost::imgHeaderBytes;
using ::testing::ElementsAre;

// A one-plane header, then filler bytes that are never 0xFF.
std::vector<uint8_t> fileOfSize(size_t size) {
  std::vector<uint8_t> bytes = imgHeaderBytes(ImgHeader{.width = 8, .height = 1});
  bytes.resize(size);
  for (size_t i = 16; i < size; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  return bytes;
}

ImgSave at(uint32_t seekPos, uint16_t curLine = 0, uint16_t repeatCount = 0) {
  return ImgSave{seekPos, curLine, repeatCount};
}

TEST(Position, RecordGoesOutAndComesBackAsEightBytesUnchanged) {
  ImgSession s(fileOfSize(100));
  ASSERT_EQ(s.open(), 0);
  const uint8_t raw[8] = {0x78, 0x56, 0x34, 0x12, 7, 0, 9, 0};
  VwSetData(raw, s.proc);
  EXPECT_EQ(0, std::memcmp(s.proc, raw, 8));  // the record heads the per-file record
  uint8_t back[8] = {};
  VwGetData(back, s.proc);
  EXPECT_EQ(0, std::memcmp(back, raw, 8));
  EXPECT_EQ(s.saved(), at(0x12345678, 7, 9));
  VwSetData(back, s.proc);
  EXPECT_EQ(s.saved(), at(0x12345678, 7, 9));
  EXPECT_TRUE(s.trace().size() == 2u);  // the open's block only
}

TEST(Position, SeekInsideTheBufferedBlockReadsNothing) {
  const auto bytes = fileOfSize(1000);
  ImgSession s(bytes);
  ASSERT_EQ(s.open(), 0);
  s.disk.clearCalls();
  for (uint32_t target : {500u, 999u, 3u}) {
    EXPECT_EQ(s.restore(at(target)), 0);
    EXPECT_EQ(fetchByte(s.handle, s.proc), bytes[target]);
    EXPECT_EQ(readingPosition(s.proc), target + 1);
  }
  EXPECT_THAT(s.trace(), ElementsAre("seek 0 4096", "seek 0 4096", "seek 0 4096"));
}

TEST(Position, SeekOutsideTheBufferReadsTheBlockThatHoldsThePosition) {
  const auto bytes = fileOfSize(10000);
  ImgSession s(bytes);
  ASSERT_EQ(s.open(), 0);
  while (readingPosition(s.proc) < 5000) fetchByte(s.handle, s.proc);
  s.disk.clearCalls();
  EXPECT_EQ(s.restore(at(20)), 0);
  EXPECT_THAT(s.trace(), ElementsAre("seek 0 0", "read 4096 -> 4096"));
  EXPECT_EQ(s.proc->nextBlockPos, 4096u);
  EXPECT_EQ(s.proc->bytesLeft, 4096 - 20);
  EXPECT_EQ(fetchByte(s.handle, s.proc), bytes[20]);

  s.disk.clearCalls();
  EXPECT_EQ(s.restore(at(9999)), 0);
  EXPECT_THAT(s.trace(), ElementsAre("seek 0 8192", "read 4096 -> 1808"));
  EXPECT_EQ(fetchByte(s.handle, s.proc), bytes[9999]);
  EXPECT_EQ(fetchByte(s.handle, s.proc), 0xFF);
}

TEST(Position, SeekPastTheEndInsideTheLastBlockReadsAs0xFF) {
  ImgSession s(fileOfSize(5000));
  ASSERT_EQ(s.open(), 0);
  s.disk.clearCalls();
  EXPECT_EQ(s.restore(at(5010)), 0);
  EXPECT_THAT(s.trace(), ElementsAre("seek 0 4096", "read 4096 -> 904"));
  EXPECT_EQ(s.proc->bytesLeft, -10);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(fetchByte(s.handle, s.proc), 0xFF);
  EXPECT_EQ(s.trace().size(), 2u);
}

// A seek whose block holds nothing fails, hands out no bytes of the block
// that was buffered before, and does not stop a later seek from working.
TEST(Position, FailedSeekLeavesNoStaleBytesAndIsNotPermanent) {
  const auto bytes = fileOfSize(8192);
  ImgSession s(bytes);
  ASSERT_EQ(s.open(), 0);
  while (readingPosition(s.proc) < 100) fetchByte(s.handle, s.proc);
  s.disk.clearCalls();

  EXPECT_EQ(s.restore(at(8192)), -1);
  EXPECT_THAT(s.trace(), ElementsAre("seek 0 8192", "read 4096 -> 0"));
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(fetchByte(s.handle, s.proc), 0xFF) << "fetch " << i;
  EXPECT_EQ(s.trace().size(), 2u);

  EXPECT_EQ(s.restore(at(0)), 0);
  EXPECT_EQ(fetchWord(s.handle, s.proc), 0x0001);  // the header's first word again
  EXPECT_EQ(readingPosition(s.proc), 2u);

  // A read that fails without data: the same, and again not for good.
  s.file.fail(FileOp::Read, testhost::onCall(4));
  EXPECT_EQ(s.restore(at(5000)), -1);
  EXPECT_EQ(fetchByte(s.handle, s.proc), 0xFF);
  EXPECT_EQ(s.restore(at(4100)), 0);
  EXPECT_EQ(fetchByte(s.handle, s.proc), bytes[4100]);
  // Twice in a row, then back into the same block.
  EXPECT_EQ(s.restore(at(9000)), -1);
  EXPECT_EQ(s.restore(at(8200)), -1);
  EXPECT_EQ(s.restore(at(4101)), 0);
  EXPECT_EQ(fetchByte(s.handle, s.proc), bytes[4101]);
}

// 50 one-plane lines of 13 bytes, some with a scan-line run of count 1.
std::vector<uint8_t> fiftyLines() {
  std::mt19937 rng(50);
  ImgCodes codes;
  for (int line = 0; line < 50; ++line) {
    std::vector<uint8_t> bits(13);
    for (auto &b : bits) b = static_cast<uint8_t>(rng());
    if (line % 9 == 4) codes.repeat(1);
    codes.bits(bits);
  }
  return imgFile(ImgHeader{.width = 100, .height = 50}, codes);
}

TEST(Position, SaveAtLineTenThenDecodeOnAndComeBack) {
  const auto file = fiftyLines();
  ImgSession s(file);
  ASSERT_EQ(s.open(), 0);
  s.out.setBreakScript(testhost::stopAfterLine(10));
  s.read();
  const ImgSave saved = s.tell();
  EXPECT_EQ(saved.curLine, 10);
  EXPECT_EQ(saved.repeatCount, 0);
  s.read();
  ASSERT_TRUE(s.ended());
  const auto whole = s.lines();
  ASSERT_EQ(whole.size(), 50u);
  const std::vector<std::vector<uint8_t>> tail(whole.begin() + 10, whole.end());

  s.out.clear();
  EXPECT_EQ(s.restore(saved), 0);
  s.read();
  EXPECT_EQ(s.lines(), tail);

  ImgSession fresh(file);
  ASSERT_EQ(fresh.open(), 0);
  EXPECT_EQ(fresh.restore(saved), 0);
  fresh.read();
  EXPECT_EQ(fresh.lines(), tail);
}

// A failed seek does not keep a host from going back to the first line.
TEST(Position, BackToTheFirstLineAfterAFailedSeek) {
  const auto file = fiftyLines();
  ImgSession s(file);
  ASSERT_EQ(s.open(), 0);
  const ImgSave start = s.tell();
  s.read();
  const auto whole = s.lines();
  s.out.clear();
  EXPECT_EQ(s.restore(at(1u << 20, 3, 0)), -1);
  EXPECT_EQ(s.restore(start), 0);
  s.read();
  EXPECT_EQ(s.lines(), whole);
}

TEST(Position, RestoredLineCountAtTheHeightDeliversNothing) {
  const auto file = fiftyLines();
  ImgSession s(file);
  ASSERT_EQ(s.open(), 0);
  EXPECT_EQ(s.restore(at(16, 50, 0)), 0);
  const auto fileCalls = s.trace().size();
  EXPECT_EQ(s.read(), 0);
  EXPECT_TRUE(s.out.calls().empty());
  EXPECT_EQ(s.trace().size(), fileCalls);
}

// Seven lines: A, then B four times over (a scan-line run of count 4), C, D.
struct RepeatImage {
  std::vector<uint8_t> file;
  uint32_t repeatedCodes;  // where B's codes begin: its scan-line run
  uint32_t afterRepeated;  // where C's codes begin
  std::vector<std::string> lines = {"FE", "FD", "FD", "FD", "FD", "FC", "FB"};
};

RepeatImage oneLineRepeat() {
  RepeatImage r;
  r.file = imgFile(ImgHeader{.width = 8, .height = 7},
                   ImgCodes().bits({0x01}).repeat(4).bits({0x02}).bits({0x03}).bits({0x04}));
  r.repeatedCodes = 16 + 3;
  r.afterRepeated = 16 + 3 + 4 + 3;
  return r;
}

// Four planes, with the scan-line run at the start of plane 2 of B.
RepeatImage fourPlaneRepeat() {
  RepeatImage r;
  ImgCodes c;
  c.solid(false, 1).solid(false, 1).solid(false, 1).solid(false, 1);     // A: pixel value 15
  c.solid(false, 1).solid(true, 1).repeat(4).solid(false, 1).solid(true, 1);  // B: value 5
  c.solid(true, 1).solid(true, 1).solid(true, 1).solid(true, 1);         // C: value 0
  c.solid(false, 1).solid(true, 1).solid(true, 1).solid(true, 1);        // D: value 1
  r.file = imgFile(ImgHeader{.planes = 4, .width = 8, .height = 7}, c);
  r.repeatedCodes = 16 + 4;
  r.afterRepeated = 16 + 4 + 8;
  r.lines = {"FF FF FF FF", "55 55 55 55", "55 55 55 55", "55 55 55 55", "55 55 55 55", "00 00 00 00",
             "11 11 11 11"};
  return r;
}

class StopInsideARepeat : public ::testing::TestWithParam<RepeatImage (*)()> {};

TEST_P(StopInsideARepeat, LosesNothingAndSavesTheRepeatedLinesStart) {
  const RepeatImage r = GetParam()();
  // k: the copy of B after which the host stops (overall line k + 1).
  for (uint16_t k = 1; k <= 4; ++k) {
    SCOPED_TRACE(::testing::Message() << "stop after copy " << k);
    ImgSession s(r.file);
    ASSERT_EQ(s.open(), 0);
    s.out.setBreakScript(testhost::stopAfterLine(k + 1u));
    s.read();
    const ImgSave saved = s.tell();
    const uint16_t pending = static_cast<uint16_t>(4 - k + 1);
    EXPECT_EQ(saved, at(pending >= 2 ? r.repeatedCodes : r.afterRepeated, static_cast<uint16_t>(k + 1), pending));
    s.read();  // straight on
    EXPECT_THAT(hexLines(s.lines()), ::testing::ElementsAreArray(r.lines));

    {
      // Later, in a record opened afresh (its recorder takes the output while it lives).
      ImgSession fresh(r.file);
      ASSERT_EQ(fresh.open(), 0);
      EXPECT_EQ(fresh.restore(saved), 0);
      if (pending >= 2) {
        EXPECT_EQ(fresh.tell(), saved);  // right after the seek, still the same record
      }
      BreakProbe probe;
      probeBreaks(fresh, probe);
      fresh.read();
      EXPECT_THAT(hexLines(fresh.lines()), ::testing::ElementsAreArray(r.lines.begin() + k + 1, r.lines.end()));
      ASSERT_FALSE(probe.repeatCount.empty());
      if (pending >= 2) {
        EXPECT_EQ(probe.repeatCount.front(), pending - 1);
      } else {
        EXPECT_LE(probe.repeatCount.front(), 1);  // the unlowered 1 of the last copy may carry over
      }
    }

    // And again in the same record, after it had decoded to the end.
    s.out.clear();
    EXPECT_EQ(s.restore(saved), 0);
    s.read();
    EXPECT_THAT(hexLines(s.lines()), ::testing::ElementsAreArray(r.lines.begin() + k + 1, r.lines.end()));
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, StopInsideARepeat, ::testing::Values(&oneLineRepeat, &fourPlaneRepeat),
                         [](const auto &row) { return row.index == 0 ? std::string("BytePath") : "FourPlanePath"; });

// Saving inside a repeat from within the break routine, and going on: the
// save changes nothing in what follows.
TEST(Position, SavingAtEveryBreakChangesNothing) {
  const RepeatImage r = oneLineRepeat();
  ImgSession s(r.file);
  ASSERT_EQ(s.open(), 0);
  std::vector<ImgSave> saves;
  s.out.setBreakScript([&](int16_t, unsigned) {
    saves.push_back(s.tell());
    return 0;
  });
  s.read();
  EXPECT_THAT(hexLines(s.lines()), ::testing::ElementsAreArray(r.lines));
  ASSERT_EQ(saves.size(), 7u);
  EXPECT_EQ(saves[1], at(r.repeatedCodes, 2, 4));
  EXPECT_EQ(saves[3], at(r.repeatedCodes, 4, 2));
  EXPECT_EQ(saves[4], at(r.afterRepeated, 5, 1));
}

}  // namespace
}  // namespace duvoz::imgtest
