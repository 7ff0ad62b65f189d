// SPDX-License-Identifier: MIT
// Hosts that fail: seeks that find nothing, block reads and seeks that fail
// throughout a decode, and opens of further files that fail. Each must end
// in its documented result with every line still delivered and nothing
// leaked; CI runs this program under valgrind for the paths' memory use.
#include "tests/support/test_host.h"

#include <gtest/gtest.h>

namespace duvoz::testhost {
namespace {

constexpr uint32_t kLineBytes = 128;

// 40 lines of 128 bytes, each its own bit string, with a repeat in the
// middle: 4960 bytes, so the codes cross from the first block into the second.
std::vector<uint8_t> fortyLines() {
  ImgCodes c;
  for (unsigned i = 0; i < 38; ++i) {
    if (i == 20) c.repeat(3);
    std::vector<uint8_t> line(kLineBytes);
    for (unsigned j = 0; j < kLineBytes; ++j) line[j] = static_cast<uint8_t>(i * 31 + j);
    c.bits(line);
  }
  return imgFile(ImgHeader{.planes = 1, .width = 1024, .height = 40}, c);
}

struct Open {
  MemoryDisk disk;
  MemoryFile &file;
  OutputRecorder out;
  ImgProc *proc = VwAllocProc();
  VwCharFile *h = nullptr;

  explicit Open(std::vector<uint8_t> bytes) : file(disk.file(std::move(bytes))) {
    VwLocalUp(file.vw(), &h, proc);
    out.install(proc);
    out.setLineBytes(kLineBytes);
    ImgFileInfo info{};
    EXPECT_EQ(VwStreamOpen(h, IMG_FILE_ID, 0, &info, proc), 0);
    VwStreamSection(h, proc);
    out.clear();
  }
  ~Open() {
    VwStreamClose(h, proc);
    VwBlockFile *back = nullptr;
    VwLocalDown(h, &back, proc);
    VwFreeProc(proc);
  }
  ImgSave save() {
    VwStreamTell(h, proc);
    ImgSave s;
    VwGetData(&s, proc);
    return s;
  }
  int seekTo(const ImgSave &s) {
    VwSetData(&s, proc);
    return VwStreamSeek(h, proc);
  }
};

TEST(FailingHost, SeekThatFindsNothingGivesZeroLinesThenASeekBackResumes) {
  const auto whole = decodeBytes(fortyLines(), {.lineBytes = kLineBytes}).lines();
  ASSERT_EQ(whole.size(), 40u);
  Open o(fortyLines());
  o.out.setBreakScript(stopAfterLine(10));
  VwStreamRead(o.h, o.proc);
  const ImgSave atTen = o.save();

  EXPECT_EQ(o.seekTo(ImgSave{1u << 20, 10, 0}), -1);  // a block wholly past the end
  o.out.clear();
  VwStreamRead(o.h, o.proc);
  const auto lost = o.out.lines();
  ASSERT_EQ(lost.size(), 30u);  // every line is still delivered, all of them 0xFF codes
  for (const auto &line : lost) EXPECT_EQ(line, std::vector<uint8_t>(kLineBytes, 0x00));

  EXPECT_EQ(o.seekTo(atTen), 0);  // no permanent failure
  o.out.clear();
  VwStreamRead(o.h, o.proc);
  EXPECT_EQ(o.out.lines(), std::vector<std::vector<uint8_t>>(whole.begin() + 10, whole.end()));
}

TEST(FailingHost, ReadsAndSeeksThatFailThroughoutStillGiveEveryLine) {
  struct Case {
    const char *name;
    void (*arrange)(MemoryFile &);
  };
  const Case cases[] = {
      {"reads fail from the second on", [](MemoryFile &f) { f.fail(FileOp::Read, fromCall(2)); }},
      {"the second read fails after 7 bytes",
       [](MemoryFile &f) {
         f.fail(FileOp::Read, onCall(2));
         f.setFailedReadDelivers(7);
       }},
      {"every seek fails", [](MemoryFile &f) { f.fail(FileOp::Seek, always()); }},
      {"reads of 100 bytes", [](MemoryFile &f) { f.setMaxPerRead(100); }},
      {"the second read over-reports", [](MemoryFile &f) { f.setOverReport(1000, onCall(2)); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDisk disk;
    MemoryFile &file = disk.file(fortyLines());
    c.arrange(file);
    const DecodeResult r = decode(file, {.breaks = stopEvery(7), .lineBytes = kLineBytes});
    EXPECT_EQ(r.openResult, 0);
    EXPECT_EQ(r.lines().size(), 40u);
    EXPECT_TRUE(r.ended);
  }
}

TEST(FailingHost, OpensOfFurtherFilesThatFail) {
  MemoryDisk disk;
  MemoryFile &main = disk.file({1, 2, 3});
  VwCharFile *h = VwBlockToChar(main.vw());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(VwCharBlockOpen(h, "", 0), VW_CHAR_OPEN_FAILED);            // no host call
  EXPECT_EQ(VwCharBlockOpen(h, "dir/none.img", 0), VW_CHAR_OPEN_FAILED);  // both attempts fail
  const std::string longBase = "dir/" + std::string(256, 'x');
  EXPECT_EQ(VwCharBlockOpen(h, longBase.c_str(), 0), VW_CHAR_OPEN_FAILED);  // base name too long
  EXPECT_EQ(disk.trace(), (std::vector<std::string>{"open 1 dir/none.img fail", "open 9 none.img fail",
                                                    "open 1 " + longBase + " fail"}));
  disk.store("pic.img", {9, 9});
  VwCharFile *other = VwCharBlockOpen(h, "far/away/pic.img", 0);
  ASSERT_NE(other, VW_CHAR_OPEN_FAILED);
  EXPECT_EQ(VwCharBlockClose(other), 0);
  EXPECT_EQ(disk.opened().at(0)->closeCount(), 1u);
  EXPECT_EQ(VwCharToBlock(h), main.vw());
}

}  // namespace
}  // namespace duvoz::testhost
