// SPDX-License-Identifier: MIT
// Decode-only speed of the module, through its C entry points, on every
// file of the benchmark corpus; beside it the bound that no decoder can
// beat: copying the same number of output bytes through a line-sized buffer.
//
//   duvoz_bench_decode [--corpus=DIR] [Google Benchmark flags]
//
// The file is held in memory and read through an in-memory block file, so
// neither the disk nor the page cache takes part. The host takes each line
// and touches it cheaply (its first and last byte), as a viewer would hand
// it on. After the runs, a table gives decode speed / bound speed per file.
#include "duvoz/host/block_file.h"
#include "duvoz/host/image_kind.h"
#include "duvoz/host/memory_block_file.h"
#include "duvoz_oza.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#ifndef DUVOZ_BENCH_CORPUS
#define DUVOZ_BENCH_CORPUS "bench/corpus"
#endif

namespace {

struct CorpusFile {
  std::string name;
  std::vector<uint8_t> bytes;
  ImgBitmapHeader header{};
  uint32_t lineBytes = 0;  // pixel bytes per delivered line
};

// What the host does with each line: fold two of its bytes into a sum, so
// that the line is read but the host costs next to nothing.
struct LineSink {
  uint32_t lineBytes = 0;
  uint64_t lines = 0;
  uint64_t sum = 0;
};

void takeLine(const uint8_t *line, VwUser u1, VwUser) {
  auto *sink = reinterpret_cast<LineSink *>(u1);
  sink->sum += line[0] + line[sink->lineBytes - 1];
  ++sink->lines;
}

int neverStop(int16_t, int16_t, VwUser, VwUser) { return 0; }

void keepHeader(const ImgBitmapHeader *, VwUser, VwUser) {}

template <typename Routine>
VwRtn generic(Routine r) {
  return reinterpret_cast<VwRtn>(r);
}

// One whole decode, in the order a viewer host makes the calls. Returns the
// number of lines delivered.
uint64_t decodeOnce(const CorpusFile &file, LineSink &sink, ImgBitmapHeader *headerOut = nullptr) {
  duvoz::host::BlockFilePtr blockFile = duvoz::host::openMemoryBlockFile(file.bytes, file.name);
  ImgProc *proc = VwAllocProc();
  VwCharFile *handle = nullptr;
  VwLocalUp(blockFile.get(), &handle, proc);
  VwSetSoRtn(SORTN_BREAK, generic(&neverStop), proc);
  VwSetSoRtn(SORTN_BITMAP_HEADER, generic(&keepHeader), proc);
  VwSetSoRtn(SORTN_SCAN_LINE, generic(&takeLine), proc);
  VwSetUser(reinterpret_cast<VwUser>(&sink), 0, proc);
  ImgFileInfo info{};
  const uint64_t before = sink.lines;
  if (VwStreamOpen(handle, IMG_FILE_ID, 0, &info, proc) == 0) {
    // The header sits at offset 8 of the record, as the public header fixes.
    if (headerOut != nullptr)
      std::memcpy(headerOut, reinterpret_cast<const char *>(proc) + 8, sizeof *headerOut);
    VwStreamSection(handle, proc);
    VwStreamRead(handle, proc);
    VwStreamClose(handle, proc);
  }
  VwBlockFile *back = nullptr;
  VwLocalDown(handle, &back, proc);
  VwFreeProc(proc);
  return sink.lines - before;
}

void benchDecode(benchmark::State &state, const CorpusFile *file) {
  LineSink sink;
  sink.lineBytes = file->lineBytes;
  for (auto _ : state) {
    decodeOnce(*file, sink);
    benchmark::DoNotOptimize(sink.sum);
  }
  const auto outputBytes = uint64_t{file->lineBytes} * file->header.height;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(outputBytes));
  state.counters["lines"] = static_cast<double>(file->header.height);
}

// The bound: every output byte written once into a line buffer of the
// module's minimum size, and each line handed to the same host routine.
// Both buffers come from one block, the line half a page past the source
// modulo the page: where the destination lies just past the source modulo
// 4096 (as two buffers allocated one after the other can), glibc's copy of
// 2 KiB and more (rep movsb) runs at a twentieth of its speed, and the bound
// would say nothing about the decoder.
void benchCopyBound(benchmark::State &state, const CorpusFile *file) {
  constexpr size_t kPage = 4096;
  const uint32_t lineBytes = file->lineBytes;
  const size_t size = std::max<size_t>(lineBytes, 8192);
  const size_t lineOffset = (size + kPage - 1) / kPage * kPage + kPage / 2;
  std::vector<uint8_t> block(lineOffset + size + kPage);
  const auto start = reinterpret_cast<uintptr_t>(block.data());
  uint8_t *const base = block.data() + ((kPage - start % kPage) % kPage);
  const std::span<uint8_t> source(base, size), line(base + lineOffset, size);
  std::fill(source.begin(), source.end(), uint8_t{0x5A});
  LineSink sink;
  sink.lineBytes = lineBytes;
  // Through a pointer the compiler cannot see through, like the module's slot.
  SoScanLineRtn volatile deliver = &takeLine;
  for (auto _ : state) {
    for (uint32_t y = 0; y < file->header.height; ++y) {
      source[y % lineBytes] = static_cast<uint8_t>(y);  // a new line each time
      std::memcpy(line.data(), source.data(), lineBytes);
      benchmark::ClobberMemory();
      deliver(line.data(), reinterpret_cast<VwUser>(&sink), 0);
    }
    benchmark::DoNotOptimize(sink.sum);
  }
  const auto outputBytes = uint64_t{lineBytes} * file->header.height;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(outputBytes));
}

std::vector<CorpusFile> loadCorpus(const std::filesystem::path &dir) {
  std::vector<CorpusFile> files;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() != ".img") continue;
    CorpusFile file;
    file.name = entry.path().stem().string();
    std::ifstream in(entry.path(), std::ios::binary);
    file.bytes.assign(std::istreambuf_iterator<char>(in), {});
    LineSink probe;
    probe.lineBytes = 1;
    ImgBitmapHeader header{};
    decodeOnce(file, probe, &header);
    if (header.width == 0 || header.height == 0) {
      std::fprintf(stderr, "duvoz_bench_decode: %s: not an image the module decodes, skipped\n",
                   entry.path().c_str());
      continue;
    }
    file.header = header;
    file.lineBytes = duvoz::host::pixelBytesPerLine(header);
    files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(),
            [](const CorpusFile &a, const CorpusFile &b) { return a.name < b.name; });
  return files;
}

// Keeps the console output and remembers each run's time per byte for the
// closing table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.run_type != Run::RT_Iteration && run.aggregate_name != "median") continue;
      const auto bytes = run.counters.find("bytes_per_second");
      if (bytes == run.counters.end()) continue;
      std::string name = run.run_name.function_name;
      bytesPerSecond_[name] = bytes->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void printRatios(const std::vector<CorpusFile> &files) const {
    std::printf("\n%-22s %12s %12s %8s\n", "file", "decode MB/s", "bound MB/s", "ratio");
    for (const CorpusFile &file : files) {
      const auto decode = bytesPerSecond_.find("decode/" + file.name);
      const auto bound = bytesPerSecond_.find("copy_bound/" + file.name);
      if (decode == bytesPerSecond_.end() || bound == bytesPerSecond_.end()) continue;
      std::printf("%-22s %12.0f %12.0f %8.2f\n", file.name.c_str(), decode->second / 1e6,
                  bound->second / 1e6, bound->second / decode->second);
    }
    std::printf("ratio: time to decode / time to copy the same bytes through a line buffer\n");
  }

 private:
  std::map<std::string, double> bytesPerSecond_;
};

}  // namespace

int main(int argc, char **argv) {
  std::string corpus = DUVOZ_BENCH_CORPUS;
  std::vector<char *> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--corpus=", 9) == 0)
      corpus = argv[i] + 9;
    else
      rest.push_back(argv[i]);
  }
  int restCount = static_cast<int>(rest.size());
  rest.push_back(nullptr);
  benchmark::Initialize(&restCount, rest.data());

  const std::vector<CorpusFile> files = loadCorpus(corpus);
  if (files.empty()) {
    std::fprintf(stderr,
                 "duvoz_bench_decode: no .img files in %s (build the corpus first: ninja bench_corpus)\n",
                 corpus.c_str());
    return 1;
  }
  for (const CorpusFile &file : files) {
    benchmark::RegisterBenchmark(("decode/" + file.name).c_str(), benchDecode, &file)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("copy_bound/" + file.name).c_str(), benchCopyBound, &file)
        ->Unit(benchmark::kMillisecond);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios(files);
  benchmark::Shutdown();
  return 0;
}
