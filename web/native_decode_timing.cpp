// SPDX-License-Identifier: MIT
// duvoz_decode_timing FILE [MIN_MS]: the native side of the page's decode
// figures. Prints the milliseconds per decode of FILE (see decode_timing.h).
#include "decode_timing.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: duvoz_decode_timing FILE [MIN_MS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "duvoz_decode_timing: %s: cannot be read\n", argv[1]);
    return 1;
  }
  try {
    std::printf("%.6f\n", duvoz::web::timeDecode(bytes, argc == 3 ? std::atof(argv[2]) : 200.0));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "duvoz_decode_timing: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
