// SPDX-License-Identifier: MIT
// The filter module that a viewer plug-in drives, loaded once per process.
//
// Looked up in this order: $DUVOZ_MODULE when set (and then only there, as
// the duvoz tool does); the installed module at `relativeToPlugin` from the
// folder of the plug-in file itself, so an installed tree can move as a
// whole; then where Module::find() looks, the system library path last.
#pragma once

#include "duvoz/host/module.h"

namespace duvoz::viewer {

// Throws duvoz::host::HostError when no module can be loaded; a later call
// tries again. Safe to call from several threads.
const duvoz::host::Module &viewerModule(const char *relativeToPlugin);

}  // namespace duvoz::viewer
