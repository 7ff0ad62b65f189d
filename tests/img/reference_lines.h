// SPDX-License-Identifier: MIT
// What the wide-line decoder tests share: random codes for whole lines, and
// the check that the first lines of an opened session, delivered with the
// whole line buffer (past the line's end too, where codes that run over the
// line land), are byte for byte the reference's.
#pragma once

#include "tests/img/img_session.h"
#include "tests/img/reference_decoder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace duvoz::imgtest {

// Codes for `passes` passes of passBytes bytes each (a line on the byte
// path, a plane line on the four-plane path): bit strings, solid runs and
// pattern runs at random, the last code of a pass often reaching past it.
inline std::vector<uint8_t> randomLineCodes(std::mt19937 &rng, uint32_t passBytes, uint16_t patternLength,
                                            int passes) {
  std::vector<uint8_t> codes;
  for (int pass = 0; pass < passes; ++pass) {
    uint64_t done = 0;
    while (done < passBytes) {
      const auto form = rng() % 3;
      if (form == 0) {
        const auto n = static_cast<uint8_t>(rng());
        codes.insert(codes.end(), {0x80, n});
        for (int i = 0; i < n; ++i) codes.push_back(static_cast<uint8_t>(rng()));
        done += n;
      } else if (form == 1) {
        const auto code = static_cast<uint8_t>(1 + rng() % 255);
        if (code == 0x80) continue;
        codes.push_back(code);
        done += code & 0x7F;
      } else {
        // Long patterns are repeated at most twice: each one already runs
        // far past the line, and the file stays small.
        const auto n = static_cast<uint8_t>(1 + rng() % (patternLength > 600 ? 2 : 255));
        codes.insert(codes.end(), {0x00, n});
        for (int i = 0; i < patternLength; ++i) codes.push_back(static_cast<uint8_t>(rng()));
        done += uint64_t{n} * patternLength;
        if (patternLength == 0) codes.push_back(0x01);  // keep the pass moving
        done += patternLength == 0 ? 1 : 0;
      }
    }
  }
  return codes;
}

// s is open on file and nothing has been read yet.
inline void expectWholeBuffersAsReference(ImgSession &s, const std::vector<uint8_t> &file, size_t lineCount) {
  s.out.setLineBytes(s.proc->lineBufSize);
  const RefImage want = referenceDecode(file, s.proc->lineBufSize);
  s.read();
  ASSERT_EQ(s.lines().size(), lineCount);
  ASSERT_GE(want.lines.size(), lineCount);
  for (size_t i = 0; i < lineCount; ++i) EXPECT_TRUE(s.lines()[i] == want.lines[i].bytes) << "line " << i;
}

}  // namespace duvoz::imgtest
