// SPDX-License-Identifier: MIT
// The fuzz cases as tests: every seed (small files of every image kind and
// code form, with host schedules) and every minimised input that fuzzing
// ever turned up, in fuzz/crashers/CASE/. Each must hold every property.
// The seeds run with a budget large enough for whole images; the crash
// inputs with the fuzzers' own budget, under which they were found.
#include "fuzz/fuzz_cases.h"
#include "fuzz/session_checks.h"
#include "tests/support/samples.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace duvoz::fuzz {

// gtest prints a parameter's bytes otherwise, padding included.
void PrintTo(const Seed &seed, std::ostream *os) { *os << caseName(seed.target) << "/" << seed.name; }

namespace {

class FuzzSeed : public ::testing::TestWithParam<Seed> {};

TEST_P(FuzzSeed, HoldsEveryProperty) {
  const CaseLimits fuzzing = caseLimits;
  caseLimits = CaseLimits{.lines = 4096, .lineBytes = 8u << 20};
  const Seed &seed = GetParam();
  EXPECT_EQ(runCase(seed.target, seed.bytes.data(), seed.bytes.size()), "");
  caseLimits = fuzzing;
}

INSTANTIATE_TEST_SUITE_P(Seeds, FuzzSeed, ::testing::ValuesIn(makeSeeds()), [](const auto &p) {
  return std::string(caseName(p.param.target)) + "_" + p.param.name;
});

TEST(FuzzCrashers, EveryMinimisedInputHoldsEveryProperty) {
  namespace fs = std::filesystem;
  unsigned inputs = 0;
  for (Case c : {Case::Decode, Case::Records, Case::CharReader}) {
    const fs::path dir = fs::path(DUVOZ_CRASHERS_DIR) / caseName(c);
    if (!fs::is_directory(dir)) continue;
    for (const auto &entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      const std::vector<uint8_t> bytes = testhost::readBytes(entry.path());
      SCOPED_TRACE(entry.path().string());
      EXPECT_EQ(runCase(c, bytes.data(), bytes.size()), "");
      ++inputs;
    }
  }
  EXPECT_GT(inputs, 0u) << "no inputs in " << DUVOZ_CRASHERS_DIR;
}

// Real files with an 11-byte schedule appended: zeros decode straight; 0xFF
// bytes stop at every break, save in the break routine, restore, and fail
// seeks, and give the records case three records.
TEST(FuzzSamples, RealFilesHoldEveryProperty) {
  const auto files = testhost::sampleFiles();
  if (files.empty()) GTEST_SKIP() << "no sample files in " << testhost::samplesDir();
  for (const auto &path : files) {
    SCOPED_TRACE(path.string());
    std::vector<uint8_t> bytes = testhost::readBytes(path);
    for (const uint8_t tail : {uint8_t{0x00}, uint8_t{0xFF}}) {
      std::vector<uint8_t> input = bytes;
      input.insert(input.end(), 11, tail);  // 0x00: straight; 0xFF: faults and every stop
      EXPECT_EQ(decodeCase(input.data(), input.size()), "");
      EXPECT_EQ(recordsCase(input.data(), input.size()), "");
    }
  }
}

}  // namespace
}  // namespace duvoz::fuzz
