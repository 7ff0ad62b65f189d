// SPDX-License-Identifier: MIT
// The records case: position records are the host's to keep, and a host may
// hand back any 8 bytes. Between reads, and also into a fresh record, the
// control tail's records go to VwSetData + VwStreamSeek, and decoding goes on
// from wherever they point.
#include "fuzz/control_bytes.h"
#include "fuzz/fuzz_cases.h"
#include "fuzz/host_session.h"

#include <cstring>

namespace duvoz::fuzz {

namespace {

constexpr unsigned kMaxSteps = 8;

struct Step {
  ImgSave record{};
  uint8_t linesFirst = 0;  // lines to read before the record is given
  bool freshRecord = false;
};

}  // namespace

std::string recordsCase(const uint8_t *data, size_t size) {
  ControlBytes control(data, size);
  const unsigned steps = control.take<uint8_t>() % (kMaxSteps + 1);
  std::vector<Step> plan(steps);
  std::vector<uint8_t> aims(steps);
  for (size_t i = 0; i < steps; ++i) {
    Step &step = plan[i];
    const auto raw = control.take<uint64_t>();
    std::memcpy(&step.record, &raw, sizeof step.record);
    const auto how = control.take<uint8_t>();
    step.linesFirst = how & 0x7F;
    step.freshRecord = (how & 0x80) != 0;
    aims[i] = control.take<uint8_t>();
  }
  const std::vector<uint8_t> bytes = control.rest();
  // Random records almost never point into a small file; an aim byte folds
  // some fields into the ranges where they matter (a zero aim keeps the
  // record as it came).
  for (size_t i = 0; i < steps; ++i) {
    ImgSave &r = plan[i].record;
    if (aims[i] & 1) r.seekPos %= static_cast<uint32_t>(bytes.size() + 4097);
    if (aims[i] & 2) r.curLine = static_cast<uint16_t>(r.curLine % 300);
    if (aims[i] & 4) r.repeatCount = static_cast<uint16_t>(r.repeatCount % 258);
  }

  testhost::MemoryDisk disk;
  testhost::MemoryFile &file = disk.file(bytes);
  HostSession s(file);
  std::string failure;
  if (!(failure = s.openRecord()).empty() || !(failure = s.section()).empty()) return failure;

  unsigned linesLeft = 0;  // lines this read may deliver before the host stops it
  s.wantStop = [&] { return linesLeft == 0 || --linesLeft == 0; };

  for (const Step &step : plan) {
    if (step.linesFirst > 0) {
      linesLeft = step.linesFirst;
      ReadOutcome outcome;
      if (!(failure = s.read(outcome)).empty()) return failure;
      if (s.budgetSpent()) return "";
    }
    if (step.freshRecord && !(failure = s.openRecord()).empty()) return failure;
    VwSetData(&step.record, s.proc());
    const int sought = VwStreamSeek(s.handle(), s.proc());
    if (sought != 0 && sought != -1) return "VwStreamSeek answered " + std::to_string(sought);
    const ImgSave afterSeek = saveIn(s.proc());
    if (afterSeek.curLine != step.record.curLine || afterSeek.repeatCount != step.record.repeatCount)
      return "VwStreamSeek changed curLine or repeatCount";
    if (sought == 0) {
      // A seek that succeeded stands at the record's position, also inside a repeat.
      VwStreamTell(s.handle(), s.proc());
      if (saveIn(s.proc()).seekPos != step.record.seekPos) return "VwStreamTell after a seek moved seekPos";
    }
  }

  // Read on to the end of the image or of the budget.
  linesLeft = caseLimits.lines;
  ReadOutcome outcome;
  return s.read(outcome);
}

}  // namespace duvoz::fuzz
