// SPDX-License-Identifier: MIT
// One record of the module on one host file, driven through the entry points
// VwGetRtns hands out: the call sequence that every test driver (ImgSession,
// decode / decodeBytes, the fuzz cases' HostSession) is built on.
//
//   ModuleRecord r(file);                      // VwAllocProc, VwLocalUp
//   r.install(SORTN_SCAN_LINE, routine);       // VwSetSoRtn; r.setUser(u1, u2): VwSetUser
//   r.open(IMG_FILE_ID, info);                 // VwStreamOpen
//   r.section(); r.read(); ...                 // VwStreamSection, VwStreamRead, Tell, Seek, GetData, SetData
//   r.release();                               // VwStreamClose, VwLocalDown, VwFreeProc (also at destruction)
//
// The drivers differ only in what they do around these calls: which output
// routines they install and what they record.
#pragma once

#include "tests/support/memory_file.h"

#include <cstdint>

namespace duvoz::testhost {

class ModuleRecord {
 public:
  // VwAllocProc, then VwLocalUp on file; made() tells whether both gave something.
  explicit ModuleRecord(MemoryFile &file);
  ~ModuleRecord() { release(); }
  ModuleRecord(const ModuleRecord &) = delete;
  ModuleRecord &operator=(const ModuleRecord &) = delete;

  bool made() const { return proc != nullptr && handle != nullptr; }

  void install(int16_t id, VwRtn routine) const;
  void setUser(VwUser user1, VwUser user2) const;
  int open(int16_t fileId, ImgFileInfo &info) const;
  int section() const;
  int read() const;
  int tell() const;
  int seek() const;
  ImgSave saved() const;                 // VwGetData
  void setData(const ImgSave &save) const;  // VwSetData
  void close() const;                    // VwStreamClose alone: the record stays allocated

  // VwStreamClose, VwLocalDown, VwFreeProc, each where there is something to
  // give back; afterwards proc and handle are null. Safe to call twice.
  void release();

  // Public so that a test can look into the record or hand it to an entry
  // point it calls itself.
  ImgProc *proc = nullptr;
  VwCharFile *handle = nullptr;
};

}  // namespace duvoz::testhost
