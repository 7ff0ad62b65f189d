// SPDX-License-Identifier: MIT
// The real IMG files beside the repository (../shared/samples/gem), which
// are never copied into it. DUVOZ_SAMPLES, when set, names another folder.
// Tests skip with a message when the folder is absent:
//
//   auto files = sampleFiles();
//   if (files.empty()) GTEST_SKIP() << "no sample files in " << samplesDir();
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace duvoz::testhost {

std::filesystem::path samplesDir();
std::vector<std::filesystem::path> sampleFiles();  // *.img in any case, sorted; empty when absent
std::vector<uint8_t> readBytes(const std::filesystem::path &path);  // empty when unreadable

}  // namespace duvoz::testhost
