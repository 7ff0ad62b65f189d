// SPDX-License-Identifier: MIT
// The libFuzzer entry of one fuzz target; DUVOZ_FUZZ_CASE names its case.
// A failed property aborts, so libFuzzer keeps the input as a crash.
#include "fuzz/fuzz_cases.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace duvoz::fuzz;
  const std::string failure = runCase(Case::DUVOZ_FUZZ_CASE, data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "property failed: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
