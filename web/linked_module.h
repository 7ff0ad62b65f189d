// SPDX-License-Identifier: MIT
// The module whose code is linked into the program, taken through its
// VwGetRtns like a loaded one.
#pragma once

#include "duvoz/host/module.h"
#include "duvoz_oza.h"

namespace duvoz::web {

inline const duvoz::host::Module &linkedModule() {
  static const duvoz::host::Module module = duvoz::host::Module::linked(&VwGetRtns, "linked module");
  return module;
}

}  // namespace duvoz::web
