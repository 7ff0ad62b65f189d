// SPDX-License-Identifier: MIT
#include "tests/support/module_record.h"

namespace duvoz::testhost {

namespace {

// The host's view of the entry table.
struct Entries {
  // decltype takes each signature from the declared entry point, so these pointer types follow
  // when a prototype changes. The calls still go through the table, as a host's would.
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
    // Starts zeroed, so a slot that VwGetRtns does not fill reads as null.
    VwRtn table[19] = {};
    VwGetRtns(table, 19);
    streamOpen = reinterpret_cast<decltype(streamOpen)>(table[0]);
    streamSection = reinterpret_cast<decltype(streamSection)>(table[1]);
    streamRead = reinterpret_cast<decltype(streamRead)>(table[2]);
    streamTell = reinterpret_cast<decltype(streamTell)>(table[3]);
    streamSeek = reinterpret_cast<decltype(streamSeek)>(table[4]);
    // Slot 5 is skipped, so from here on the table index is one more than the field's place in the
    // struct: getData is the sixth field but sits in slot 6 counted from 0.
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

// The table is fetched once, at the first use, and shared by all records; C++ makes this
// initialization thread-safe.
const Entries &entries() {
  static const Entries table;
  return table;
}

}  // namespace

// Neither result is checked here, so a test that makes allocation fail should ask made() before
// driving the record.
ModuleRecord::ModuleRecord(MemoryFile &file) {
  proc = entries().allocProc();
  entries().localUp(file.vw(), &handle, proc);
}

void ModuleRecord::install(int16_t id, VwRtn routine) const { entries().setSoRtn(id, routine, proc); }
void ModuleRecord::setUser(VwUser user1, VwUser user2) const { entries().setUser(user1, user2, proc); }
int ModuleRecord::open(int16_t fileId, ImgFileInfo &info) const {
  return entries().streamOpen(handle, fileId, 0, &info, proc);
}
int ModuleRecord::section() const { return entries().streamSection(handle, proc); }
int ModuleRecord::read() const { return entries().streamRead(handle, proc); }
int ModuleRecord::tell() const { return entries().streamTell(handle, proc); }
int ModuleRecord::seek() const { return entries().streamSeek(handle, proc); }

// Zeroed first, so a field that VwGetData leaves alone reads as 0 and not as stack garbage.
ImgSave ModuleRecord::saved() const {
  ImgSave save{};
  entries().getData(&save, proc);
  return save;
}

void ModuleRecord::setData(const ImgSave &save) const { entries().setData(&save, proc); }
// release() calls VwStreamClose again afterwards, because proc is still set.
void ModuleRecord::close() const { entries().streamClose(handle, proc); }

// proc is freed last because the two calls before it take it as an argument. localDown also runs
// when only one of the two pointers was made. Setting both to null turns a second call, such as
// the destructor's after an explicit release, into a no-op.
void ModuleRecord::release() {
  if (proc != nullptr) entries().streamClose(handle, proc);
  // Only gives VwLocalDown a place to write; the value is not used afterwards.
  VwBlockFile *back = nullptr;
  if (proc != nullptr || handle != nullptr) entries().localDown(handle, &back, proc);
  if (proc != nullptr) entries().freeProc(proc);
  proc = nullptr;
  handle = nullptr;
}

}  // namespace duvoz::testhost
