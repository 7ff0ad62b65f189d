// The entry table the host obtains: what each entry holds, and that a table
// is never written at or past the count the host gives.
#include "duvoz_oza.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

void sentinel() {}
const VwRtn kSentinel = &sentinel;

template <typename Fn>
VwRtn as(Fn *fn) {
  return reinterpret_cast<VwRtn>(fn);
}

std::vector<VwRtn> expectedEntries() {
  return {as(&VwStreamOpen), as(&VwStreamSection), as(&VwStreamRead), as(&VwStreamTell),
          as(&VwStreamSeek), as(&VwGetInfo),       as(&VwGetData),    as(&VwSetData),
          as(&VwLocalUp),    as(&VwLocalDown),     as(&VwAllocProc),  as(&VwFreeProc),
          as(&VwSetUser),    as(&VwSetSoRtn),      as(&VwStreamClose), nullptr,
          nullptr,           as(&VwStreamReadRecord), as(&VwDoSpecial)};
}

class EntryTableCount : public ::testing::TestWithParam<uint16_t> {};

TEST_P(EntryTableCount, WritesOnlyBelowCountAndNothingPast19) {
  const uint16_t count = GetParam();
  // Room for every count tried, plus sentinels the filter must not touch.
  std::vector<VwRtn> table(count + 8u, kSentinel);
  VwGetRtns(table.data(), count);

  const std::vector<VwRtn> expected = expectedEntries();
  for (size_t i = 0; i < table.size(); ++i) {
    const bool written = i < count && i < expected.size();
    EXPECT_EQ(table[i], written ? expected[i] : kSentinel) << "entry " << i << " with count " << count;
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, EntryTableCount,
                         ::testing::Values(uint16_t{0}, uint16_t{1}, uint16_t{15}, uint16_t{17}, uint16_t{18},
                                           uint16_t{19}, uint16_t{20}, uint16_t{65535}),
                         [](const auto &row) { return "count" + std::to_string(row.param); });

TEST(EntryTable, DoNothingEntriesLeaveMemoryAlone) {
  unsigned char bytes[64];
  for (unsigned i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(i);
  const auto p = reinterpret_cast<intptr_t>(bytes);
  VwStreamReadRecord(p, p, p);
  VwDoSpecial(p, p, p, p, p, p);
  VwGetSectionData(p, p);
  VwSetSectionData(p, p);
  for (unsigned i = 0; i < sizeof bytes; ++i) EXPECT_EQ(bytes[i], i);
}

}  // namespace
