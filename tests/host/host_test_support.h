// SPDX-License-Identifier: MIT
// What the host tests share: a scratch directory, files written into it, the
// module as built, and running the duvoz tool (or another program) as a
// separate process without a shell.
#pragma once

#include "duvoz/host/module.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace duvoz::hosttest {

// A fresh directory under the system's temporary folder, removed at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  const std::filesystem::path &path() const { return path_; }
  std::filesystem::path operator/(const std::string &name) const { return path_ / name; }
  // The names in the directory, sorted (to show that nothing was left behind).
  std::vector<std::string> names() const;

 private:
  std::filesystem::path path_;
};

void writeFile(const std::filesystem::path &path, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> readFile(const std::filesystem::path &path);

struct RunResult {
  int exitCode = -1;  // 128 + signal when the program was killed
  std::string out;
  std::string err;
};
// Runs `program` with `args`; the environment is the test's, plus `env`
// ("NAME=value" entries). Standard input is empty.
RunResult run(const std::string &program, const std::vector<std::string> &args,
              const std::vector<std::string> &env = {});
RunResult runTool(const std::vector<std::string> &args, const std::vector<std::string> &env = {});

std::string modulePath();
std::string toolPath();
const duvoz::host::Module &builtModule();

// Lines of `text`, without their line ends.
std::vector<std::string> lines(const std::string &text);

}  // namespace duvoz::hosttest
