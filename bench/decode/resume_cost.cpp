// SPDX-License-Identifier: MIT
// The work of one resume, for counting instructions under callgrind:
//
//   duvoz_bench_resume straight LINE FILE   decode up to LINE, then stop
//   duvoz_bench_resume forged LINE FILE     a fresh record told to stand at
//                                           LINE (seekPos nonsense), seek,
//                                           then deliver one line and stop
//   duvoz_bench_resume open LINE FILE       open and section only: the cost
//                                           both others share
//
// The file is read into memory first. Prints the lines delivered.
#include "duvoz/host/block_file.h"
#include "duvoz/host/memory_block_file.h"
#include "duvoz_oza.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Host {
  uint32_t stopAt = 0;  // lines to deliver before answering stop
  uint32_t lines = 0;
};

void takeLine(const uint8_t *, VwUser u1, VwUser) { ++reinterpret_cast<Host *>(u1)->lines; }

int stopWhenDone(int16_t, int16_t, VwUser u1, VwUser) {
  const auto *host = reinterpret_cast<const Host *>(u1);
  return host->lines >= host->stopAt ? 1 : 0;
}

template <typename Routine>
VwRtn generic(Routine r) {
  return reinterpret_cast<VwRtn>(r);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: duvoz_bench_resume straight|forged|open LINE FILE\n");
    return 2;
  }
  const std::string mode = argv[1];
  const auto line = static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 10));
  std::ifstream in(argv[3], std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(in ? static_cast<size_t>(in.tellg()) : 0);
  in.seekg(0);
  if (!in || bytes.empty() || !in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    std::fprintf(stderr, "duvoz_bench_resume: %s: cannot read the file\n", argv[3]);
    return 1;
  }

  duvoz::host::BlockFilePtr file = duvoz::host::openMemoryBlockFile(bytes, argv[3]);
  Host host;
  ImgProc *proc = VwAllocProc();
  VwCharFile *handle = nullptr;
  VwLocalUp(file.get(), &handle, proc);
  VwSetSoRtn(SORTN_BREAK, generic(&stopWhenDone), proc);
  VwSetSoRtn(SORTN_SCAN_LINE, generic(&takeLine), proc);
  VwSetUser(reinterpret_cast<VwUser>(&host), 0, proc);
  ImgFileInfo info{};
  if (VwStreamOpen(handle, IMG_FILE_ID, 0, &info, proc) != 0) {
    std::fprintf(stderr, "duvoz_bench_resume: %s: the module does not open it\n", argv[3]);
    return 1;
  }
  VwStreamSection(handle, proc);
  if (mode == "straight") {
    host.stopAt = line;
    if (line != 0) VwStreamRead(handle, proc);
  } else if (mode == "forged") {
    const ImgSave forged{0x7FFFFFF0u, line, 3};
    VwSetData(&forged, proc);
    if (VwStreamSeek(handle, proc) != 0) std::fprintf(stderr, "duvoz_bench_resume: the seek answered -1\n");
    host.stopAt = 1;
    VwStreamRead(handle, proc);
  }
  VwStreamClose(handle, proc);
  VwBlockFile *back = nullptr;
  VwLocalDown(handle, &back, proc);
  VwFreeProc(proc);
  std::printf("%u\n", host.lines);
  return 0;
}
