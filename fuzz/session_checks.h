// SPDX-License-Identifier: MIT
// What the decode and records cases check on every VwStreamRead, and the
// limits that keep one input cheap: a header can ask for 65535 lines of
// 196606 bytes from a 16-byte file, so a session stops at a line and byte
// budget (by answering stop at a break) and measures robustness, not patience.
// The module's own work stays linear in the lines delivered, so the budget
// bounds every execution.
#pragma once

#include "duvoz_oza.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace duvoz::fuzz {

// The budget of one session. Fuzzing keeps it small, so that a run makes
// millions of executions; every line form still fits (a repeat is at most 255
// lines, the widest line 196606 bytes gets one line). The robustness tests
// raise it to run whole images.
struct CaseLimits {
  unsigned lines = 256;           // lines delivered per session
  uint64_t lineBytes = 1u << 15;  // line bytes delivered per session
};
inline CaseLimits caseLimits;

// Bytes the host may read from lineBuf: width x bitsPerPixel bits, in whole
// bytes, one more whenever the width is not a multiple of 8.
inline uint32_t lineBytesOf(uint16_t width, uint16_t bitsPerPixel) {
  return (uint32_t{width} * bitsPerPixel >> 3) + (width % 8 != 0 ? 1u : 0u);
}

inline unsigned lineCap(uint32_t lineBytes) {
  const uint64_t byBytes = caseLimits.lineBytes / std::max<uint32_t>(lineBytes, 1);
  return static_cast<unsigned>(std::clamp<uint64_t>(byBytes, 1, caseLimits.lines));
}

// The record's ImgSave, which hosts may read at offset 0.
inline ImgSave saveIn(const ImgProc *proc) {
  ImgSave s;
  std::memcpy(&s, proc, sizeof s);
  return s;
}

// One output call as the session's routines saw it.
struct OutputEvent {
  int16_t id = 0;
  int16_t kind = 0;        // 13: break kind; 26: section kind
  int16_t zero = 0;        // 13: its second argument
  int answer = 0;          // 13: what the session answered
  uint16_t curLine = 0;    // 13: curLine as it stood at the break
  bool nullLine = false;   // 40: the line pointer was null
  uint64_t lineHash = 0;   // 40: hash of the line's lineBytes bytes, every one of them read
};

struct ReadOutcome {
  unsigned lines = 0;
  bool ended = false;    // SOBRK_END arrived
  bool stopped = false;  // the last break was answered with stop
};

// Checks the output calls one VwStreamRead made: scan line and break in
// pairs, curLine one up per line from where the read began, every break but
// the last answered 0, the last either a stop or SOBRK_END, SOBRK_END exactly
// when curLine reaches height, and no call at all when the read began at or
// past height.
inline std::string checkRead(const std::vector<OutputEvent> &calls, uint16_t startLine, uint16_t height,
                             ReadOutcome &outcome) {
  outcome = ReadOutcome{};
  const size_t n = calls.size();
  if (startLine >= height) return n == 0 ? "" : "a read at or past the last line made output calls";
  if (n == 0) return "a read before the last line delivered nothing";
  if (n % 2 != 0) return "scan lines and breaks are not in pairs";
  for (size_t i = 0; i < n; i += 2) {
    const OutputEvent &line = calls[i];
    const OutputEvent &brk = calls[i + 1];
    if (line.id != SORTN_SCAN_LINE || brk.id != SORTN_BREAK) return "a call other than scan line, break";
    if (line.nullLine) return "a null scan line";
    const uint16_t cur = brk.curLine;
    if (cur != startLine + i / 2 + 1) return "curLine did not go up by one per line";
    if (cur > height) return "curLine passed height";
    if (brk.zero != 0) return "break with a non-zero second argument";
    const bool last = i + 2 == n;
    if (brk.kind == SOBRK_END) {
      if (cur != height) return "SOBRK_END before the last line";
      if (!last) return "output calls after SOBRK_END";
      outcome.ended = true;
    } else if (brk.kind == SOBRK_LINE) {
      if (cur >= height) return "SOBRK_LINE after the last line";
      if (!last && brk.answer != 0) return "the read went on after a stop";
      if (last && brk.answer == 0) return "the read returned in the middle of the image";
      if (last) outcome.stopped = true;
    } else {
      return "a break of unknown kind";
    }
  }
  outcome.lines = static_cast<unsigned>(n / 2);
  return "";
}

}  // namespace duvoz::fuzz
