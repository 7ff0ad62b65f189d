// SPDX-License-Identifier: MIT
// Loading the filter module with dlopen and taking its entry points from
// the table that VwGetRtns fills. The host calls the module only through
// this table, as a viewer host does. A host that has the module's code
// linked into itself (the WebAssembly page) takes the table the same way.
#pragma once

#include "duvoz_oza.h"

#include <string>
#include <vector>

namespace duvoz::host {

// The entry points the host drives, typed.
struct EntryPoints {
  int (*streamOpen)(VwCharFile *, int16_t, intptr_t, ImgFileInfo *, ImgProc *);
  int (*streamSection)(VwCharFile *, ImgProc *);
  int (*streamRead)(VwCharFile *, ImgProc *);
  int (*streamTell)(VwCharFile *, ImgProc *);
  int (*streamSeek)(VwCharFile *, ImgProc *);
  uint16_t (*getInfo)(void *, uint16_t, intptr_t);
  void (*getData)(void *, ImgProc *);
  void (*setData)(const void *, ImgProc *);
  void (*localUp)(VwBlockFile *, VwCharFile **, ImgProc *);
  void (*localDown)(VwCharFile *, VwBlockFile **, ImgProc *);
  ImgProc *(*allocProc)(void);
  void (*freeProc)(ImgProc *);
  void (*setUser)(VwUser, VwUser, ImgProc *);
  void (*setSoRtn)(int16_t, VwRtn, ImgProc *);
  void (*streamClose)(VwCharFile *, ImgProc *);
};

// The folder of the file whose code holds `code` (a function of a plug-in
// or an extension: the plug-in's file, not the program that loaded it),
// resolved through symbolic links; empty when it cannot be told.
std::string folderOfCode(const void *code);

// The function a module exports to fill a host's table of entry points.
using GetRtns = void (*)(VwRtn *table, uint16_t count);

class Module {
 public:
  // Loads the module at `path`; throws HostError ("module not loadable: ...").
  explicit Module(const std::string &path);
  // Loads the module from the first place that has one: `explicitPath` when
  // not empty; else $DUVOZ_MODULE when set (and then only there); else each
  // of `firstPlaces`, the module next to the running executable, the library
  // folder of the installed tree relative to it, and the system library path.
  // Throws HostError ("module not found: ...") when none of these holds one.
  static Module find(const std::string &explicitPath = {}, const std::vector<std::string> &firstPlaces = {});
  // The module whose code is linked into the program: `getRtns` is its
  // VwGetRtns. Throws HostError as the constructor does.
  static Module linked(GetRtns getRtns, const std::string &name);

  Module(Module &&other) noexcept;
  Module &operator=(Module &&other) noexcept;
  Module(const Module &) = delete;
  Module &operator=(const Module &) = delete;
  ~Module();

  const EntryPoints &entry() const { return entry_; }
  const std::string &path() const { return path_; }

 private:
  Module() = default;
  void takeTable(GetRtns getRtns);

  void *handle_ = nullptr;
  std::string path_;
  EntryPoints entry_{};
};

}  // namespace duvoz::host
