// SPDX-License-Identifier: MIT
// The decoder session over the module as built: calling order, callbacks,
// stop and resume in a fresh record, and the end of the data.
#include "host_test_support.h"

#include "duvoz/host/decoder.h"
#include "duvoz/host/error.h"
#include "tests/support/img_builder.h"
#include "tests/support/samples.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace duvoz::hosttest {
namespace {

using duvoz::host::Decoder;
using duvoz::host::PaletteEntry;
using duvoz::host::ReadOutcome;
using duvoz::testhost::ImgCodes;
using duvoz::testhost::ImgHeader;
using duvoz::testhost::imgFile;

// Records every call as text, and every line's bytes.
class Recorder : public duvoz::host::DecodeListener {
 public:
  void onSectionKind(int16_t kind) override { calls.push_back("26:" + std::to_string(kind)); }
  void onHeader(const ImgBitmapHeader &h) override {
    calls.push_back("36:" + std::to_string(h.imageKind) + "," + std::to_string(h.width) + "x" +
                    std::to_string(h.height));
  }
  void onPaletteBegin() override { calls.push_back("37"); }
  void onPaletteEntry(PaletteEntry e) override { palette.push_back(e); }
  void onPaletteEnd() override { calls.push_back("39"); }
  void onLine(std::span<const uint8_t> line, uint32_t number) override {
    calls.push_back("40:" + std::to_string(number));
    lines.emplace_back(line.begin(), line.end());
  }
  bool onBreak(int16_t kind, uint32_t done) override {
    calls.push_back("13:" + std::to_string(kind));
    return stopEvery != 0 && kind == SOBRK_LINE && done % stopEvery == 0;
  }

  std::vector<std::string> calls;
  std::vector<PaletteEntry> palette;
  std::vector<std::vector<uint8_t>> lines;
  uint32_t stopEvery = 0;
};

std::vector<std::vector<uint8_t>> straightLines(const std::string &path) {
  Recorder r;
  Decoder d(builtModule(), path, r);
  d.section();
  EXPECT_EQ(d.read(), ReadOutcome::finished);
  return r.lines;
}

// Stops every `every` lines, saves, throws the record away and resumes in a
// new one: all that survives is the 8-byte record and the file's name.
std::vector<std::vector<uint8_t>> resumedLines(const std::string &path, uint32_t every) {
  Recorder r;
  r.stopEvery = every;
  auto d = std::make_unique<Decoder>(builtModule(), path, r);
  d->section();
  while (d->read() == ReadOutcome::stopped) {
    ImgSave saved = d->save();
    d = std::make_unique<Decoder>(builtModule(), path, r);
    d->restore(saved);
  }
  return r.lines;
}

TEST(Decoder, DrivesTheCallsInOrderAndHandsOutComplementedLines) {
  ScratchDir dir;
  writeFile(dir / "a.img", imgFile(ImgHeader{.planes = 1, .width = 16, .height = 3},
                                   ImgCodes().bits({0x0F, 0xF0}).repeat(2).bits({0xAA, 0x55})));
  Recorder r;
  Decoder d(builtModule(), (dir / "a.img").string(), r);
  EXPECT_EQ(d.header().imageKind, KIND_MONO);
  EXPECT_EQ(std::string(d.fileInfo().formatName), "GEM Bitmap (IMG)");
  d.section();
  EXPECT_EQ(d.read(), ReadOutcome::finished);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"26:4", "36:4,16x3", "40:1", "13:8", "40:2", "13:8", "40:3", "13:2"}));
  EXPECT_EQ(r.lines, (std::vector<std::vector<uint8_t>>{{0xF0, 0x0F}, {0x55, 0xAA}, {0x55, 0xAA}}));
  EXPECT_FALSE(d.dataEndLine());
  EXPECT_EQ(d.read(), ReadOutcome::finished);  // after the end: nothing more
  EXPECT_EQ(r.lines.size(), 3u);
}

TEST(Decoder, FourPlaneImagesComeWithTheModulesPalette) {
  ScratchDir dir;
  ImgCodes codes;
  for (int plane = 0; plane < 4; ++plane) codes.bits({0x0F});
  writeFile(dir / "p.img", imgFile(ImgHeader{.planes = 4, .width = 8, .height = 1}, codes));
  Recorder r;
  Decoder d(builtModule(), (dir / "p.img").string(), r);
  d.section();
  ASSERT_EQ(r.palette.size(), 16u);
  EXPECT_EQ(r.palette[8], (PaletteEntry{192, 192, 192}));
  EXPECT_EQ(r.calls, (std::vector<std::string>{"26:4", "36:8,8x1", "37", "39"}));
  d.read();
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0].size(), 4u);  // 8 pixels, two to a byte
}

// A file large enough that a resume has to read another block, a vertical
// repeat that a stop falls into, and every real sample.
TEST(Decoder, StopSaveAndResumeInAFreshRecordGivesTheSameLines) {
  ScratchDir dir;
  ImgCodes codes;
  for (size_t line = 0; line < 600; ++line) {
    if (line % 50 == 0) codes.repeat(5);
    std::vector<uint8_t> bytes(40);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(line * 31 + i * 7);
    codes.bits(bytes);
  }
  writeFile(dir / "big.img", imgFile(ImgHeader{.planes = 1, .width = 320, .height = 800}, codes));
  std::vector<std::string> files{(dir / "big.img").string()};
  for (const auto &sample : duvoz::testhost::sampleFiles()) files.push_back(sample.string());

  for (const auto &file : files) {
    auto straight = straightLines(file);
    for (uint32_t every : {1u, 7u, 64u}) {
      EXPECT_EQ(resumedLines(file, every), straight) << file << ", stopping every " << every << " lines";
    }
  }
}

TEST(Decoder, TellsInWhichLineTheDataEnded) {
  ScratchDir dir;
  ImgCodes codes;
  for (int line = 0; line < 4; ++line) codes.bits({0x12, 0x34});
  auto whole = imgFile(ImgHeader{.planes = 1, .width = 16, .height = 10}, codes);
  writeFile(dir / "short.img", whole);
  auto cut = whole;
  cut.resize(cut.size() - 6);  // inside line 3
  writeFile(dir / "cut.img", cut);

  struct Case {
    const char *file;
    uint32_t expected;
  };
  for (Case c : {Case{"short.img", 5}, Case{"cut.img", 3}}) {
    Recorder r;
    Decoder d(builtModule(), (dir / c.file).string(), r);
    d.section();
    d.read();
    ASSERT_TRUE(d.dataEndLine()) << c.file;
    EXPECT_EQ(*d.dataEndLine(), c.expected) << c.file;
    EXPECT_EQ(r.lines.size(), 10u);  // the module still delivers every line
  }
}

// A sparse file: `head` at the start and `codes` at `offset`, `size` bytes
// in all; the holes read as zeros and take no room on disk.
void writeSparse(const std::filesystem::path &path, const std::vector<uint8_t> &head, uint64_t offset,
                 const std::vector<uint8_t> &codes, uint64_t size) {
  writeFile(path, head);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, codes.data(), codes.size(), static_cast<off_t>(offset)),
            static_cast<ssize_t>(codes.size()));
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

// Positions are 32-bit: past 2 GiB a resume still reaches its lines, and
// where the file goes on past 4 GiB decoding stops with the reason instead
// of wrapping to the header and reading it again as pixels.
TEST(Decoder, ReachesLinesPast2GiBAndStopsAtThe4GiBPositionLimit) {
  ScratchDir dir;
  const auto header = imgFile(ImgHeader{.planes = 1, .width = 16, .height = 3}, ImgCodes());
  ImgCodes codes;
  for (int line = 0; line < 3; ++line) codes.bits({0x12, static_cast<uint8_t>(line)});
  const std::vector<uint8_t> lineCodes = codes.bytes();
  struct Case {
    uint64_t codesAt;
    bool reachable;
  };
  for (Case c : {Case{0x80001000u, true}, Case{0xFFFFFFF8u, false}}) {
    const auto path = dir / "huge.img";
    writeSparse(path, header, c.codesAt, lineCodes, (4ull << 30) + 16384);
    Recorder r;
    Decoder d(builtModule(), path.string(), r);
    d.section();
    ASSERT_TRUE(d.restore(ImgSave{static_cast<uint32_t>(c.codesAt), 0, 0})) << c.codesAt;
    if (c.reachable) {
      EXPECT_EQ(d.read(), ReadOutcome::finished);
      ASSERT_EQ(r.lines.size(), 3u);
      EXPECT_EQ(r.lines[2], (std::vector<uint8_t>{0xED, 0xFD}));
      EXPECT_FALSE(d.dataEndLine());
      continue;
    }
    try {
      d.read();
      FAIL() << "decoded past the position limit";
    } catch (const duvoz::host::HostError &e) {
      EXPECT_STREQ(e.what(), "its data goes on past 4 GiB, where the module's 32-bit file positions end "
                             "(stopped at line 1)");
    }
    EXPECT_EQ(r.lines.size(), 1u);
  }
}

TEST(Decoder, AListenerExceptionStopsTheModuleAndComesOutOfRead) {
  ScratchDir dir;
  ImgCodes codes;
  for (int line = 0; line < 20; ++line) codes.solid(true, 2);
  writeFile(dir / "a.img", imgFile(ImgHeader{.planes = 1, .width = 16, .height = 20}, codes));
  struct Throwing : duvoz::host::DecodeListener {
    void onLine(std::span<const uint8_t>, uint32_t number) override {
      ++seen;
      if (number == 3) throw duvoz::host::HostError("disk full");
    }
    int seen = 0;
  } listener;
  Decoder d(builtModule(), (dir / "a.img").string(), listener);
  d.section();
  EXPECT_THROW(d.read(), duvoz::host::HostError);
  EXPECT_EQ(listener.seen, 3);  // no line went to the listener after the failure
}

TEST(Module, ReportsWhyItCannotLoad) {
  ScratchDir dir;
  writeFile(dir / "text.so", {'h', 'i'});
  struct Case {
    std::string path;
    std::string expected;
  };
  for (const Case &c : {Case{(dir / "missing.so").string(), "module not found: "},
                        Case{(dir / "text.so").string(), "module not loadable: "},
                        Case{DUVOZ_TEST_NO_ENTRY_MODULE, "no entry point VwGetRtns"}}) {
    try {
      duvoz::host::Module::find(c.path);
      ADD_FAILURE() << "loaded " << c.path;
    } catch (const duvoz::host::HostError &e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
  ::setenv("DUVOZ_MODULE", (dir / "missing.so").c_str(), 1);
  EXPECT_THROW(duvoz::host::Module::find(), duvoz::host::HostError);
  ::setenv("DUVOZ_MODULE", modulePath().c_str(), 1);
  EXPECT_EQ(duvoz::host::Module::find().path(), modulePath());
  ::unsetenv("DUVOZ_MODULE");
}

// A linked-in module's table is checked as a loaded one's: an entry left
// empty is refused before any call could go through it.
void tableWithoutClose(VwRtn *table, uint16_t count) {
  for (uint16_t i = 0; i < count && i < 14; ++i) table[i] = reinterpret_cast<VwRtn>(&tableWithoutClose);
}

TEST(Module, RefusesALinkedTableWithAnEmptyEntry) {
  try {
    duvoz::host::Module::linked(&tableWithoutClose, "linked");
    ADD_FAILURE() << "took a table without entry 14";
  } catch (const duvoz::host::HostError &e) {
    EXPECT_STREQ(e.what(), "module not loadable: linked: entry 14 of its table is empty");
  }
}

}  // namespace
}  // namespace duvoz::hosttest
