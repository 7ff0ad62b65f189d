// SPDX-License-Identifier: MIT
// One file's session as a host drives it, for the decode and records cases:
// a record opened on a test-host file, output routines of the session's own
// that check and hash every line (reading each of its lineBytes bytes), reads
// checked call by call, a budget on the lines delivered, and a hook that
// decides the answer at each break.
//
// The calls themselves go through testhost::ModuleRecord, as in every test
// driver. The routines are the session's own, not the test host's recorder:
// they keep one small event per call, not copies of the lines, so a fuzz run
// spends its time in the module rather than in bookkeeping.
#pragma once

#include "fuzz/session_checks.h"
#include "tests/support/memory_file.h"
#include "tests/support/module_record.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace duvoz::fuzz {

class HostSession {
 public:
  explicit HostSession(testhost::MemoryFile &file) : file_(file) {}
  ~HostSession() { closeRecord(); }
  HostSession(const HostSession &) = delete;
  HostSession &operator=(const HostSession &) = delete;

  // AllocProc, LocalUp, the routines, StreamOpen: "" when the record is open.
  // Takes lineBytes and the budget from the header the open filled in.
  std::string openRecord();
  // StreamSection, with its calls checked.
  std::string section();
  // StreamClose, LocalDown, FreeProc of the open record, if any.
  void closeRecord();

  // One VwStreamRead, checked by checkRead; every line goes to onLine.
  std::string read(ReadOutcome &outcome);

  ImgProc *proc() const { return record_ ? record_->proc : nullptr; }
  VwCharFile *handle() const { return record_ ? record_->handle : nullptr; }
  const ImgBitmapHeader &header() const { return header_; }
  bool budgetSpent() const { return budgetSpent_; }

  // Asked at every SOBRK_LINE break the budget allows: true answers stop.
  std::function<bool()> wantStop = [] { return false; };
  // Every line delivered: curLine at its break and the hash of its bytes.
  std::function<void(uint16_t curLine, uint64_t lineHash)> onLine;

 private:
  friend struct SessionRoutines;

  testhost::MemoryFile &file_;
  std::optional<testhost::ModuleRecord> record_;
  ImgBitmapHeader header_{};
  bool sawHeader_ = false;
  uint32_t lineBytes_ = 0;
  unsigned cap_ = 1;
  unsigned linesTotal_ = 0;
  bool budgetSpent_ = false;
  std::vector<OutputEvent> events_;
  std::vector<uint8_t> lineCopy_;
};

}  // namespace duvoz::fuzz
