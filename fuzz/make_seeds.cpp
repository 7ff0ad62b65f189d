// SPDX-License-Identifier: MIT
// Writes the seed corpus: one folder per case under the folder given,
// one file per seed.  Usage: duvoz_fuzz_seeds OUT_DIR
#include "fuzz/fuzz_cases.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path out = argv[1];
  unsigned written = 0;
  for (const duvoz::fuzz::Seed &seed : duvoz::fuzz::makeSeeds()) {
    const fs::path dir = out / duvoz::fuzz::caseName(seed.target);
    fs::create_directories(dir);
    std::ofstream file(dir / seed.name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
    if (!file) {
      std::fprintf(stderr, "cannot write %s\n", (dir / seed.name).c_str());
      return 1;
    }
    ++written;
  }
  std::printf("%u seeds in %s\n", written, out.c_str());
  return 0;
}
