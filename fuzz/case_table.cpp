// SPDX-License-Identifier: MIT
// The cases by name, for the fuzz targets, the seed writer and the tests.
#include "fuzz/fuzz_cases.h"

namespace duvoz::fuzz {

const char *caseName(Case c) {
  switch (c) {
    case Case::Decode: return "decode";
    case Case::Records: return "records";
    case Case::CharReader: return "char_reader";
  }
  return "";
}

std::string runCase(Case c, const uint8_t *data, size_t size) {
  switch (c) {
    case Case::Decode: return decodeCase(data, size);
    case Case::Records: return recordsCase(data, size);
    case Case::CharReader: return charReaderCase(data, size);
  }
  return "no such case";
}

}  // namespace duvoz::fuzz
