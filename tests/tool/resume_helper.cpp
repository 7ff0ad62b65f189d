// SPDX-License-Identifier: MIT
// Stops a decode in one process and finishes it in another, the way a host
// that re-enters an image later does: all that passes between the two is a
// file with the 8-byte position record and the rows delivered so far.
//
//   resume_helper stop IN.img LINES STATE     decode LINES lines, save
//   resume_helper resume IN.img STATE OUT.png resume, write the whole PNG
#include "few_colours.h"
#include "image_writer.h"

#include "duvoz/host/decoder.h"
#include "duvoz/host/img_header.h"
#include "duvoz/host/image_kind.h"
#include "duvoz/host/picture.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

namespace {

using duvoz::host::Decoder;

struct Collect : duvoz::host::PictureListener {
  void onLine(std::span<const uint8_t> line, uint32_t) override {
    rows.insert(rows.end(), line.begin(), line.end());  // as delivered, as the writers take them
  }
  bool onBreak(int16_t kind, uint32_t done) override { return kind == SOBRK_LINE && done == stopAt; }
  std::vector<uint8_t> rows;
  uint32_t stopAt = 0;
};

int stop(const std::string &input, uint32_t lines, const std::string &statePath) {
  duvoz::host::Module module(DUVOZ_TEST_MODULE);
  Collect c;
  c.stopAt = lines;
  Decoder d(module, input, c);
  d.section();
  if (d.read() != duvoz::host::ReadOutcome::stopped) return 3;
  ImgSave saved = d.save();
  std::ofstream out(statePath, std::ios::binary);
  out.write(reinterpret_cast<const char *>(&saved), sizeof saved);
  out.write(reinterpret_cast<const char *>(c.rows.data()), static_cast<std::streamsize>(c.rows.size()));
  return out ? 0 : 4;
}

int resume(const std::string &input, const std::string &statePath, const std::string &pngPath) {
  std::ifstream in(statePath, std::ios::binary);
  std::vector<uint8_t> state((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (state.size() < sizeof(ImgSave)) return 5;
  ImgSave saved;
  std::memcpy(&saved, state.data(), sizeof saved);

  duvoz::host::Module module(DUVOZ_TEST_MODULE);
  Collect c;
  c.rows.assign(state.begin() + sizeof saved, state.end());
  Decoder d(module, input, c);  // a fresh record: nothing of the first process
  d.section();                  // for the palette; it changes no state
  d.restore(saved);
  if (d.read() != duvoz::host::ReadOutcome::finished) return 6;

  const ImgBitmapHeader &h = d.header();
  size_t rowBytes = duvoz::host::pixelBytesPerLine(h);
  if (c.rows.size() != rowBytes * h.height) return 7;
  FILE *out = std::fopen(pngPath.c_str(), "wb");
  if (out == nullptr) return 8;
  const auto raw = duvoz::host::readRawImgHeader(input);  // the pixel size, as convert writes it
  // The colours counted as convert counts them, for the same file.
  std::unique_ptr<duvoz::tool::FewColours> few;
  if (duvoz::tool::ColourCount::worthCounting(c.picture)) {
    duvoz::tool::ColourCount count;
    bool fewEnough = true;
    for (uint32_t y = 0; y < h.height && fewEnough; ++y)
      fewEnough = count.add(c.picture, {c.rows.data() + y * rowBytes, rowBytes});
    if (fewEnough) few = count.result(c.picture);
  }
  auto writer = duvoz::tool::makePngWriter(out, c.picture, {raw.pixelWidthUm, raw.pixelHeightUm}, few.get());
  for (uint32_t y = 0; y < h.height; ++y) writer->writeRow({c.rows.data() + y * rowBytes, rowBytes});
  writer->finish();
  return std::fclose(out) == 0 ? 0 : 9;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    if (argc == 5 && std::string(argv[1]) == "stop")
      return stop(argv[2], static_cast<uint32_t>(std::stoul(argv[3])), argv[4]);
    if (argc == 5 && std::string(argv[1]) == "resume") return resume(argv[2], argv[3], argv[4]);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "resume_helper: %s\n", e.what());
    return 10;
  }
  std::fprintf(stderr, "usage: resume_helper stop IN LINES STATE | resume IN STATE OUT.png\n");
  return 2;
}
