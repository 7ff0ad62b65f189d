// SPDX-License-Identifier: MIT
#include "tests/support/decode_run.h"

#include "tests/support/module_record.h"

#include <optional>

namespace duvoz::testhost {

namespace {

// A record made and opened the way every session of a decode begins.
void begin(std::optional<ModuleRecord> &record, MemoryFile &file, const DecodeOptions &o, DecodeResult &r) {
  record.reset();
  record.emplace(file);
  for (int16_t id : o.routines) record->install(id, OutputRecorder::routineFor(id));
  record->setUser(o.user1, o.user2);
  r.openResult = record->open(o.fileId, r.info);
}

}  // namespace

std::vector<std::vector<uint8_t>> DecodeResult::lines() const {
  std::vector<std::vector<uint8_t>> out;
  for (const OutputCall &c : calls)
    if (c.id == SORTN_SCAN_LINE) out.push_back(c.line);
  return out;
}

std::vector<int> DecodeResult::ids() const {
  std::vector<int> out;
  for (const OutputCall &c : calls) out.push_back(c.id);
  return out;
}

// Each pass of the loop is one read. If the script stops 40 lines after every 7th, five reads end
// in a stop and the sixth delivers the last 5 lines and the end, so readCalls is 6; with
// resumeInFreshRecord there are also five saves and five seek results.
DecodeResult decode(MemoryFile &file, const DecodeOptions &o) {
  OutputRecorder out;
  out.setBreakScript(o.breaks);
  if (o.lineBytes != 0) out.setLineBytes(o.lineBytes);
  // Comes second so that copyLines = false wins over a lineBytes that is also given.
  if (!o.copyLines) out.setLineBytes(0);

  DecodeResult r;
  std::optional<ModuleRecord> record;
  begin(record, file, o, r);
  if (!record->made()) {
    r.openResult = -100;  // the module could not allocate: not an open result
    return r;
  }
  if (r.openResult == 0) {
    if (o.announceSection) record->section();
    while (r.readCalls < o.maxReadCalls) {
      // The recorder keeps the calls of all reads and records, so the search for the end starts
      // where this read began.
      const size_t before = out.calls().size();
      record->read();
      ++r.readCalls;
      for (size_t i = before; i < out.calls().size(); ++i)
        if (out.calls()[i].id == SORTN_BREAK && out.calls()[i].kind == SOBRK_END) r.ended = true;
      const bool stopped = out.calls().size() > before && out.calls().back().id == SORTN_BREAK &&
                           out.calls().back().kind == SOBRK_LINE && out.calls().back().answer != 0;
      if (r.ended || !stopped) break;  // the end, or a call that delivered nothing more
      if (o.resumeInFreshRecord) {
        record->tell();
        const ImgSave saved = record->saved();
        r.saves.push_back(saved);
        record.reset();  // the old record goes before the new one is made
        // A result of its own, so that openResult and info in r stay those of the first open.
        DecodeResult reopen;
        begin(record, file, o, reopen);
        if (!record->made() || reopen.openResult != 0) break;
        // The seek takes its target from the ImgSave inside the record, so the saved one must be
        // in place first.
        record->setData(saved);
        r.seekResults.push_back(record->seek());
      }
    }
    // A failed resume can leave the loop with a record that was never made, which has no ImgSave
    // to fetch.
    if (record->proc != nullptr) r.finalSave = record->saved();
  }
  r.calls = out.calls();
  record.reset();
  return r;
}

DecodeResult decodeBytes(const std::vector<uint8_t> &bytes, const DecodeOptions &options) {
  MemoryDisk disk;
  return decode(disk.file(bytes), options);
}

}  // namespace duvoz::testhost
