// SPDX-License-Identifier: MIT
// One open IMG file driven by hand through the public entry points, for the
// reader tests that need to look at single calls: the file's call log, the
// output calls, and the record's fields between calls.
//
//   ImgSession s(imgFile(ImgHeader{.width = 16, .height = 2}, codes));
//   ASSERT_EQ(s.open(), 0);
//   s.read();
//   EXPECT_THAT(s.out.ids(), ElementsAre(40, 13, 40, 13));
//
// The output of every session goes to the recorder made last, so while two
// sessions live, only the later one reads.
#pragma once

#include "frame/img_proc.h"
#include "tests/support/module_record.h"
#include "tests/support/test_host.h"

#include <cstdint>
#include <string>
#include <vector>

#include <ostream>

// Position records compare and print field by field.
inline bool operator==(const ImgSave &a, const ImgSave &b) {
  return a.seekPos == b.seekPos && a.curLine == b.curLine && a.repeatCount == b.repeatCount;
}

inline std::ostream &operator<<(std::ostream &os, const ImgSave &s) {
  return os << "{seekPos " << s.seekPos << ", curLine " << s.curLine << ", repeatCount " << s.repeatCount << "}";
}

namespace duvoz::imgtest {

using testhost::MemoryDisk;
using testhost::MemoryFile;
using testhost::OutputRecorder;

// Built on testhost::ModuleRecord, which makes the calls; the session adds
// the disk, the recorder and the checks the reader tests share.
class ImgSession {
 public:
  // Allocates the record, wraps the file and installs every recording routine;
  // does not open. The destruction closes and frees the record.
  explicit ImgSession(std::vector<uint8_t> bytes);
  ImgSession(const ImgSession &) = delete;
  ImgSession &operator=(const ImgSession &) = delete;

  // VwStreamOpen; after a successful open the recorder keeps lineBytes bytes of each line.
  int open(int16_t fileId = IMG_FILE_ID);
  int section() { return record.section(); }
  int read() { return record.read(); }
  void close() { record.close(); }
  int seek() { return record.seek(); }
  ImgSave tell();          // VwStreamTell, then VwGetData
  ImgSave saved() const;   // VwGetData alone
  int restore(const ImgSave &save);  // VwSetData, then VwStreamSeek

  // Reads on until SOBRK_END has been sent or a call delivers nothing.
  void readToEnd();
  bool ended() const;

  std::vector<std::string> trace() const { return disk.trace(); }
  std::vector<std::vector<uint8_t>> lines() const { return out.lines(); }

  MemoryDisk disk;
  MemoryFile &file;
  OutputRecorder out;
  testhost::ModuleRecord record;
  ImgProc *&proc = record.proc;
  VwCharFile *&handle = record.handle;
  ImgFileInfo info{};
};

// What the record holds at each break: curLine and repeatCount as the break
// routine finds them. The answers come from the script.
struct BreakProbe {
  std::vector<uint16_t> curLine;
  std::vector<uint16_t> repeatCount;
  std::vector<int16_t> kind;
};
void probeBreaks(ImgSession &s, BreakProbe &probe, testhost::BreakScript answers = testhost::goOn());

// The reading position as the input buffer defines it.
uint32_t readingPosition(const ImgProc *p);

// Whether the model (tests/img/reference_decoder) decodes a file's layout
// by its stored rules: one plane, 9-word headers, four planes, and the plane
// counts that take the four-plane path without being named, all of version
// 1 or 2. The layouts of 2-3 and 5-8 planes, chunky true colour, the TIMG
// and version-3 streams and the 9-word headers whose plane word does not fit
// their kind are checked against the module's own uninterrupted decode and
// hand-checked fixtures instead.
bool modelReadsLayout(const std::vector<uint8_t> &file);

// Lines as hex text ("0F F0"), for readable failures.
std::string hex(const std::vector<uint8_t> &bytes);
std::vector<std::string> hexLines(const std::vector<std::vector<uint8_t>> &lines);

}  // namespace duvoz::imgtest
