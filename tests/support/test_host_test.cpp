// SPDX-License-Identifier: MIT
// The test host itself: the behaviours that other tests rely on.
#include "tests/support/test_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace duvoz::testhost {
namespace {

using ::testing::ElementsAre;

// Walks one five-byte file through every routine but open and close, and checks that the log
// matches the answers.
TEST(TestHostFile, ReadsSeeksTellsAndLogsEachCall) {
  MemoryDisk disk;
  MemoryFile &f = disk.file({1, 2, 3, 4, 5});
  VwBlockFile *vw = f.vw();
  uint8_t buf[8] = {};
  uint32_t got = 99;
  uint32_t pos = 0;
  EXPECT_EQ(vw->seek(vw, 0, 1), 0);
  // From position 1 only 4 of the 8 bytes asked for remain. The 99 placed in got beforehand shows
  // that the count was really written.
  EXPECT_EQ(vw->read(vw, buf, 8, &got), 0);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(buf[0], 2);
  EXPECT_EQ(vw->tell(vw, &pos), 0);
  EXPECT_EQ(pos, 5u);
  // The end is 5, and 5 - 6 = -1 lies before the start.
  EXPECT_EQ(vw->seek(vw, 2, -6), -1);  // before the start
  EXPECT_THAT(disk.trace(), ElementsAre("seek 0 1", "read 8 -> 4", "tell -> 5", "seek 2 -6 fail"));
}

TEST(TestHostFile, FaultsShortCountsAndOverReports) {
  MemoryDisk disk;
  MemoryFile &f = disk.file(std::vector<uint8_t>(100, 7));
  VwBlockFile *vw = f.vw();
  uint8_t buf[100];
  uint32_t got = 0;
  f.setMaxPerRead(30);
  f.fail(FileOp::Read, onCall(2));
  f.setFailedReadDelivers(10);
  EXPECT_EQ(vw->read(vw, buf, 100, &got), 0);
  EXPECT_EQ(got, 30u);
  // The limit of 30 applies first, then the failure cuts the read to 10.
  EXPECT_EQ(vw->read(vw, buf, 100, &got), -1);
  EXPECT_EQ(got, 10u);
  f.setOverReport(5);
  EXPECT_EQ(vw->read(vw, buf, 20, &got), 0);
  EXPECT_EQ(got, 25u);
  // 30 + 10 + 20 bytes were delivered; the 5 over-reported ones do not move the position.
  EXPECT_EQ(f.position(), 60u);
  uint32_t pos = 1234;
  f.fail(FileOp::Tell, always());
  EXPECT_EQ(vw->tell(vw, &pos), -1);
  // By default a failed tell leaves the caller's variable alone.
  EXPECT_EQ(pos, 1234u);
  f.setFailedTellStores(60);
  vw->tell(vw, &pos);
  EXPECT_EQ(pos, 60u);
}

TEST(TestHostFile, OpenFindsStoredFilesByNameAndBaseName) {
  MemoryDisk disk;
  MemoryFile &f = disk.file({});
  disk.store("pic.img", {9, 8});
  VwBlockFile *opened = nullptr;
  // The directory part is not stripped, so this name does not match the stored one.
  EXPECT_EQ(f.vw()->open(&opened, OPEN_KIND_NAME, "dir/pic.img", 1), -1);
  VwBaseNameRequest request{f.vw(), "pic.img"};
  EXPECT_EQ(f.vw()->open(&opened, OPEN_KIND_BASE_NAME, &request, 1), 0);
  ASSERT_EQ(disk.opened().size(), 1u);
  EXPECT_EQ(opened, disk.opened()[0]->vw());
  EXPECT_EQ(disk.opened()[0]->bytes(), (std::vector<uint8_t>{9, 8}));
  opened->close(opened);
  // Open lines carry no file prefix; the close has one because the opened file takes the name it
  // was stored under.
  EXPECT_THAT(disk.trace(), ElementsAre("open 1 dir/pic.img fail", "open 9 pic.img", "pic.img: close"));
  EXPECT_EQ(disk.calls()[1].parent, f.vw());
}

TEST(TestHostDecode, BuildsAndDecodesAOnePlaneImage) {
  // 16 pixels, 3 lines: a repeated line of set-bit bytes, then a bit string.
  const auto file = imgFile(ImgHeader{.width = 16, .height = 3},
                            ImgCodes().repeat(2).solid(true, 2).bits({0x0F, 0xF0}));
  const DecodeResult r = decodeBytes(file, {.user1 = 5, .user2 = 6});
  EXPECT_EQ(r.openResult, 0);
  EXPECT_TRUE(r.ended);
  // Set bits in the codes come out as 0 bits: the solid run of ones gives 0x00 bytes, shown twice
  // by the repeat, and 0x0F 0xF0 turns into 0xF0 0x0F.
  EXPECT_THAT(r.lines(), ElementsAre(std::vector<uint8_t>{0x00, 0x00}, std::vector<uint8_t>{0x00, 0x00},
                                     std::vector<uint8_t>{0xF0, 0x0F}));
  // Section kind and header come first, then each of the three lines is followed by its break; no
  // palette calls appear for this image.
  EXPECT_THAT(r.ids(), ElementsAre(26, 36, 40, 13, 40, 13, 40, 13));
  EXPECT_EQ(r.calls.back().kind, SOBRK_END);
}

TEST(TestHostDecode, ResumesInAFreshRecordAfterEveryStop) {
  ImgCodes codes;
  // Six one-byte lines with different contents, so a lost or repeated line after a resume would
  // show up in the comparison.
  for (uint8_t i = 0; i < 6; ++i) codes.bits({i});
  const auto file = imgFile(ImgHeader{.width = 8, .height = 6}, codes);
  const DecodeResult straight = decodeBytes(file);
  const DecodeResult resumed = decodeBytes(file, {.breaks = stopEvery(2), .resumeInFreshRecord = true});
  EXPECT_EQ(resumed.lines(), straight.lines());
  // Six lines stopped at every second one give two saves, not three: the break after the last line
  // is of kind SOBRK_END, which stopEvery answers with 0.
  EXPECT_EQ(resumed.saves.size(), 2u);
  EXPECT_THAT(resumed.seekResults, ElementsAre(0, 0));
}

}  // namespace
}  // namespace duvoz::testhost
