// SPDX-License-Identifier: MIT
// Codes for one line (or one plane line): the shortest sequence of solid
// runs, pattern runs and bit strings that stands for its bytes.
#pragma once

#include "encode/window_min.h"

#include <cstdint>
#include <span>
#include <vector>

namespace duvoz::encode {

// Upper bounds of the counts in the codes. A count of 0 never goes out: in a
// pattern run the two decoder paths read it differently, and at the start of
// a line 00 00 is a scan-line run.
constexpr uint32_t kMaxSolidRun = 127;
constexpr uint32_t kMaxBitString = 255;
constexpr uint32_t kMaxPatternCount = 255;
constexpr uint32_t kMaxPatternLength = 255;
// 00 00 n keeps n + 1 bytes of the line above in a stream; n = FF is the
// scan-line run.
constexpr uint32_t kMaxKeep = 255;

class LineCoder {
 public:
  // patternLength 0: no pattern runs. At most kMaxPatternLength.
  // countScale: every count in a code stands for that many times as much
  // (a file whose header says so: its solid runs and bit strings cover
  // countScale bytes a count, its pattern runs countScale copies).
  explicit LineCoder(uint32_t patternLength, uint32_t countScale = 1);

  // Appends the codes for `bytes` (the bytes as the file means them, before
  // the decoder's complement) to `out`. The codes stand for exactly
  // bytes.size() bytes, which must be a multiple of the count scale. Bits of
  // the last byte outside lastMask are free: they lie past the image's
  // width, and the codes may give them any value.
  //
  // above: for a file coded as one stream, the line above as the decoder
  // holds it (the same size as bytes); keep codes then leave stretches of it
  // in place where that is shorter. Empty: no keep codes. Only unscaled.
  void encode(std::span<const uint8_t> bytes, uint8_t lastMask, std::vector<uint8_t> &out,
              std::span<const uint8_t> above = {});

 private:
  enum class Code : uint8_t { BitString, Zeros, Ones, Pattern, Keep };

  uint32_t patternLength_;
  uint32_t scale_;
  // Per position i (in units of scale_ bytes): the least number of code
  // bytes for the bytes from there on, the code that starts there and the
  // position after it.
  std::vector<uint32_t> cost_;
  std::vector<uint32_t> next_;
  std::vector<Code> code_;
  std::vector<uint32_t> periodic_;  // bytes from k on that repeat the byte patternLength before
  WindowMin bitStrings_, zeros_, ones_, keeps_;
  std::vector<WindowMin> patterns_;
};

}  // namespace duvoz::encode
