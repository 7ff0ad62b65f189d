// SPDX-License-Identifier: MIT
// Built only when the whole project is compiled with clang's function-type
// check. It shows that the check is live in that build, so that the rest of
// the suite passing there means no routine was reached through a foreign
// function type: not the host's output routines, not its file routines, not
// the entry points through the table.
#include "duvoz_oza.h"

#include <gtest/gtest.h>

namespace {

void takesAnInt(int) {}

TEST(FunctionTypeCheck, CallThroughAForeignTypeIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const VwRtn slot = reinterpret_cast<VwRtn>(&takesAnInt);
  EXPECT_DEATH(reinterpret_cast<SoPaletteEndRtn>(slot)(1, 2), "incorrect function type");
  reinterpret_cast<void (*)(int)>(slot)(1);  // its own type: fine
}

}  // namespace
