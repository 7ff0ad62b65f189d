// SPDX-License-Identifier: MIT
// Pictures as `duvoz convert` makes them: the reference the viewers' pixels
// are compared with. Each sample is converted once per test process, into a
// scratch folder that goes away at exit.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace duvoz::integrationtest {

// The PNG that the tool wrote, or nothing when the tool refused the file.
std::optional<std::filesystem::path> convertedByTool(const std::filesystem::path &img);

// Runs `argv` (no shell) with `extraEnvironment` ("NAME=value") added, and
// answers its exit status; -1 when it could not run or did not exit (a
// crash, a sanitizer's abort). `errors`, when given, receives its stderr.
int runProgram(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnvironment = {},
               std::string *errors = nullptr);

// IMG files of every layout that `duvoz encode` writes (mono, planar16,
// palette8, rgb24, ximg2 to ximg8, ximg16, ximg24, timg), of one picture
// with 16 colours and an odd width; encoded once per process.
std::vector<std::filesystem::path> encodedVariants();

// A folder of this process for files the tests write.
const std::filesystem::path &scratchDir();

}  // namespace duvoz::integrationtest
