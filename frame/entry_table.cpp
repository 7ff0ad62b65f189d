// SPDX-License-Identifier: MIT
// The table of entry points the host obtains, and the entry points that
// exist only so that the host finds something in their place.
#include "duvoz_oza.h"

namespace {

template <typename Fn>
VwRtn entry(Fn *fn) {
  // The host casts each entry back to its own type before calling it.
  return reinterpret_cast<VwRtn>(fn);
}

constexpr uint16_t kFixedEntries = 18;  // 0..17, always offered
constexpr uint16_t kDoSpecialIndex = 18;

}  // namespace

extern "C" {

void VwGetRtns(VwRtn *table, uint16_t count) {
  if (table == nullptr) return;
  const VwRtn fixed[kFixedEntries] = {
      entry(&VwStreamOpen), entry(&VwStreamSection), entry(&VwStreamRead),
      entry(&VwStreamTell), entry(&VwStreamSeek),    entry(&VwGetInfo),
      entry(&VwGetData),    entry(&VwSetData),       entry(&VwLocalUp),
      entry(&VwLocalDown),  entry(&VwAllocProc),     entry(&VwFreeProc),
      entry(&VwSetUser),    entry(&VwSetSoRtn),      entry(&VwStreamClose),
      nullptr,              nullptr,                 entry(&VwStreamReadRecord),
  };
  // Never write at or past count: a short table must not be overrun.
  const uint16_t n = count < kFixedEntries ? count : kFixedEntries;
  for (uint16_t i = 0; i < n; ++i) table[i] = fixed[i];
  if (count > kDoSpecialIndex) table[kDoSpecialIndex] = entry(&VwDoSpecial);
}

// Entry points the host may call that this filter has no use for.
void VwStreamReadRecord(intptr_t, intptr_t, intptr_t) {}
void VwDoSpecial(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {}
void VwGetSectionData(intptr_t, intptr_t) {}
void VwSetSectionData(intptr_t, intptr_t) {}

// Marks an output slot the host has not filled. It is never called: the
// output helpers recognise it and skip the call.
void noOutput(void) {}

}  // extern "C"
