// SPDX-License-Identifier: MIT
// libFuzzer target of the viewers' piecewise decoder, over the module's code
// linked into the program.
#include "fuzz/viewer_pieces_case.h"

#include "duvoz_oza.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const duvoz::host::Module module = duvoz::host::Module::linked(&VwGetRtns, "the linked module");
  const std::string failure = duvoz::fuzz::viewerPiecesCase(module, data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "property failed: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
