#include "tests/support/decode_run.h"

#include <cstring>

namespace duvoz::testhost {

namespace {

// The host's view of the entry table.
struct Entries {
  decltype(&VwStreamOpen) streamOpen;
  decltype(&VwStreamSection) streamSection;
  decltype(&VwStreamRead) streamRead;
  decltype(&VwStreamTell) streamTell;
  decltype(&VwStreamSeek) streamSeek;
  decltype(&VwGetData) getData;
  decltype(&VwSetData) setData;
  decltype(&VwLocalUp) localUp;
  decltype(&VwLocalDown) localDown;
  decltype(&VwAllocProc) allocProc;
  decltype(&VwFreeProc) freeProc;
  decltype(&VwSetUser) setUser;
  decltype(&VwSetSoRtn) setSoRtn;
  decltype(&VwStreamClose) streamClose;

  Entries() {
    VwRtn table[19] = {};
    VwGetRtns(table, 19);
    streamOpen = reinterpret_cast<decltype(streamOpen)>(table[0]);
    streamSection = reinterpret_cast<decltype(streamSection)>(table[1]);
    streamRead = reinterpret_cast<decltype(streamRead)>(table[2]);
    streamTell = reinterpret_cast<decltype(streamTell)>(table[3]);
    streamSeek = reinterpret_cast<decltype(streamSeek)>(table[4]);
    getData = reinterpret_cast<decltype(getData)>(table[6]);
    setData = reinterpret_cast<decltype(setData)>(table[7]);
    localUp = reinterpret_cast<decltype(localUp)>(table[8]);
    localDown = reinterpret_cast<decltype(localDown)>(table[9]);
    allocProc = reinterpret_cast<decltype(allocProc)>(table[10]);
    freeProc = reinterpret_cast<decltype(freeProc)>(table[11]);
    setUser = reinterpret_cast<decltype(setUser)>(table[12]);
    setSoRtn = reinterpret_cast<decltype(setSoRtn)>(table[13]);
    streamClose = reinterpret_cast<decltype(streamClose)>(table[14]);
  }
};

struct Session {
  ImgProc *proc = nullptr;
  VwCharFile *handle = nullptr;
};

Session begin(const Entries &e, MemoryFile &file, const DecodeOptions &o, DecodeResult &r) {
  Session s;
  s.proc = e.allocProc();
  e.localUp(file.vw(), &s.handle, s.proc);
  for (int16_t id : o.routines) e.setSoRtn(id, OutputRecorder::routineFor(id), s.proc);
  e.setUser(o.user1, o.user2, s.proc);
  r.openResult = e.streamOpen(s.handle, o.fileId, 0, &r.info, s.proc);
  return s;
}

void end(const Entries &e, Session &s) {
  if (s.proc != nullptr) e.streamClose(s.handle, s.proc);
  VwBlockFile *back = nullptr;
  e.localDown(s.handle, &back, s.proc);
  e.freeProc(s.proc);
  s = Session{};
}

ImgSave saveOf(const Entries &e, ImgProc *proc) {
  ImgSave save{};
  e.getData(&save, proc);
  return save;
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

DecodeResult decode(MemoryFile &file, const DecodeOptions &o) {
  const Entries e;
  OutputRecorder out;
  out.setBreakScript(o.breaks);
  if (o.lineBytes != 0) out.setLineBytes(o.lineBytes);
  if (!o.copyLines) out.setLineBytes(0);

  DecodeResult r;
  Session s = begin(e, file, o, r);
  if (s.proc == nullptr || s.handle == nullptr) {
    if (s.proc != nullptr) end(e, s);
    r.openResult = -100;  // the module could not allocate: not an open result
    return r;
  }
  if (r.openResult == 0) {
    if (o.announceSection) e.streamSection(s.handle, s.proc);
    while (r.readCalls < o.maxReadCalls) {
      const size_t before = out.calls().size();
      e.streamRead(s.handle, s.proc);
      ++r.readCalls;
      for (size_t i = before; i < out.calls().size(); ++i)
        if (out.calls()[i].id == SORTN_BREAK && out.calls()[i].kind == SOBRK_END) r.ended = true;
      const bool stopped = out.calls().size() > before && out.calls().back().id == SORTN_BREAK &&
                           out.calls().back().kind == SOBRK_LINE && out.calls().back().answer != 0;
      if (r.ended || !stopped) break;  // the end, or a call that delivered nothing more
      if (o.resumeInFreshRecord) {
        e.streamTell(s.handle, s.proc);
        const ImgSave saved = saveOf(e, s.proc);
        r.saves.push_back(saved);
        end(e, s);
        DecodeResult reopen;
        s = begin(e, file, o, reopen);
        if (s.proc == nullptr || s.handle == nullptr || reopen.openResult != 0) break;
        e.setData(&saved, s.proc);
        r.seekResults.push_back(e.streamSeek(s.handle, s.proc));
      }
    }
    if (s.proc != nullptr) r.finalSave = saveOf(e, s.proc);
  }
  r.calls = out.calls();
  end(e, s);
  return r;
}

DecodeResult decodeBytes(const std::vector<uint8_t> &bytes, const DecodeOptions &options) {
  MemoryDisk disk;
  return decode(disk.file(bytes), options);
}

}  // namespace duvoz::testhost
