// SPDX-License-Identifier: MIT
#include "tests/support/samples.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace duvoz::testhost {

// Locates the sample images, lists them and loads their bytes; a DUVOZ_SAMPLES that is set but
// empty counts as unset.
std::filesystem::path samplesDir() {
  if (const char *dir = std::getenv("DUVOZ_SAMPLES"); dir != nullptr && dir[0] != '\0') return dir;
  return std::filesystem::path(DUVOZ_SOURCE_DIR) / ".." / "shared" / "samples" / "gem";
}

std::vector<std::filesystem::path> sampleFiles() {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // With the error code, a missing folder gives an end iterator instead of an exception, so the
  // loop does not run.
  for (const auto &entry : std::filesystem::directory_iterator(samplesDir(), ec)) {
    std::string ext = entry.path().extension().string();
    // tolower is undefined for negative values, hence the unsigned char parameter.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".img" && entry.is_regular_file(ec)) files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting keeps test runs repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> readBytes(const std::filesystem::path &path) {
  // If opening fails, the iterators meet at once, so an unreadable file looks like an empty one.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace duvoz::testhost
