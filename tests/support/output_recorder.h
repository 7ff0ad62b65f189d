// SPDX-License-Identifier: MIT
// Recording output routines for tests, fuzzers and property tests.
//
// An OutputRecorder is this thread's active recorder from its construction
// to its destruction; the recording routines (which are told nothing but
// their arguments and the user values) write into it. Each call is kept
// with its arguments as they were at call time: the header is copied, and
// so are the first lineBytes bytes of every scan line.
//
//   OutputRecorder out;
//   out.install(proc);                          // all seven ids, or install(proc, {40})
//   out.setBreakScript(stopAfterLine(10));      // answers of the break routine
//   out.setLineBytes(13);                       // else (width * bitsPerPixel + 7) / 8 of the last header
//   ... VwStreamSection / VwStreamRead ...
//   out.ids();    // {26, 36, 40, 13, 40, 13, ...}
//   out.lines();  // the bytes of every scan line, in order
#pragma once

#include "duvoz_oza.h"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

namespace duvoz::testhost {

inline constexpr std::array<int16_t, 7> kAllOutputIds = {
    SORTN_BREAK, SORTN_SECTION_KIND, SORTN_BITMAP_HEADER, SORTN_PALETTE_BEGIN,
    SORTN_PALETTE_ENTRY, SORTN_PALETTE_END, SORTN_SCAN_LINE};

struct OutputCall {
  int id = 0;
  int16_t kind = 0;                // 13: break kind; 26: section kind
  int16_t zero = 0;                // 13: its second argument
  ImgBitmapHeader header{};        // 36: copied at call time
  const void *pointer = nullptr;   // 36: the header pointer; 40: the line pointer
  uint8_t red = 0, green = 0, blue = 0;  // 38
  std::vector<uint8_t> line;       // 40: the first lineBytes bytes, copied at call time
  VwUser user1 = 0, user2 = 0;
  int answer = 0;                  // 13: what the break routine answered
};

// The break routine's answer; linesSoFar counts the scan lines this recorder has seen.
using BreakScript = std::function<int(int16_t kind, unsigned linesSoFar)>;
BreakScript goOn();                                  // always 0
BreakScript stopAfterLine(unsigned n);               // 1 at the break after line n, else 0
BreakScript stopEvery(unsigned n);                   // 1 after every n-th line
BreakScript answers(std::vector<int> inOrder);       // one answer per break, then 0

class OutputRecorder {
 public:
  OutputRecorder();
  ~OutputRecorder();
  OutputRecorder(const OutputRecorder &) = delete;
  OutputRecorder &operator=(const OutputRecorder &) = delete;

  static VwRtn routineFor(int16_t id);  // the recording routine for one of kAllOutputIds, else null
  void install(ImgProc *proc) const;
  void install(ImgProc *proc, std::initializer_list<int16_t> ids) const;

  void setBreakScript(BreakScript script) { script_ = std::move(script); }
  void setLineBytes(uint32_t n) { lineBytes_ = n; }

  const std::vector<OutputCall> &calls() const { return calls_; }
  std::vector<int> ids() const;
  std::vector<std::vector<uint8_t>> lines() const;
  std::vector<std::array<uint8_t, 3>> palette() const;  // entries of 38, in order
  std::optional<ImgBitmapHeader> header() const;         // the last one received
  unsigned linesSeen() const { return linesSeen_; }
  void clear();  // forgets the calls; the script and the line count carry on

  static OutputRecorder &active();  // aborts when there is none

 private:
  friend struct OutputRoutines;
  uint32_t bytesPerLine() const;

  std::vector<OutputCall> calls_;
  BreakScript script_ = goOn();
  std::optional<uint32_t> lineBytes_;
  std::optional<ImgBitmapHeader> lastHeader_;
  unsigned linesSeen_ = 0;
  OutputRecorder *previous_;
};

}  // namespace duvoz::testhost
