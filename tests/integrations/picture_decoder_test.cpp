// SPDX-License-Identifier: MIT
// The viewers' decoder over bytes that arrive in pieces: for any cutting of
// the input it hands out the rows that one uninterrupted decode of the whole
// file gives, and it hands them out as soon as their bytes are there.
#include "picture_decoder.h"

#include "duvoz/host/decoder.h"
#include "duvoz/host/memory_block_file.h"
#include "duvoz/host/picture.h"
#include "tests/support/img_builder.h"
#include "tests/support/samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using duvoz::host::Module;
using duvoz::testhost::ImgCodes;
using duvoz::testhost::ImgHeader;
using duvoz::testhost::imgFile;
using duvoz::host::ImageProblemKind;
using duvoz::host::ImageRefused;
using duvoz::host::Picture;
using duvoz::viewer::PictureDecoder;

using Rows = std::vector<std::vector<uint8_t>>;

const Module &module() {
  static Module m(DUVOZ_MODULE_PATH);
  return m;
}

// What one decode of the whole file, without a stop, delivers.
Rows wholeDecode(const std::vector<uint8_t> &bytes) {
  struct Collect : duvoz::host::PictureListener {
    Rows rows;
    void onLine(std::span<const uint8_t> line, uint32_t) override { rows.emplace_back(line.begin(), line.end()); }
  } collect;
  duvoz::host::Decoder decoder(module(), duvoz::host::openMemoryBlockFile(bytes), collect);
  decoder.section();
  decoder.read();
  return collect.rows;
}

struct RowSink : duvoz::viewer::PictureSink {
  Picture picture;
  int prepares = 0;
  std::map<uint32_t, std::vector<uint8_t>> rows;
  duvoz::host::ImageLimits limitsFor(uint32_t, uint32_t) override { return {}; }
  void prepare(const Picture &p) override {
    picture = p;
    ++prepares;
  }
  void row(uint32_t index, std::span<const uint8_t> pixels) override {
    std::vector<uint8_t> bytes(pixels.begin(), pixels.end());
    auto [at, fresh] = rows.emplace(index, bytes);
    // A row that comes again after a resume must not change.
    if (!fresh) {
      EXPECT_EQ(at->second, bytes) << "row " << index << " changed";
    }
  }
  Rows ordered() const {
    Rows out;
    for (const auto &[index, bytes] : rows) out.push_back(bytes);
    return out;
  }
};

RowSink decodeInPieces(const std::vector<uint8_t> &bytes, size_t piece) {
  RowSink sink;
  PictureDecoder decoder(module(), sink);
  for (size_t at = 0; at < bytes.size(); at += piece)
    decoder.append({bytes.data() + at, std::min(piece, bytes.size() - at)});
  decoder.finish();
  EXPECT_EQ(sink.prepares, 1);
  EXPECT_EQ(decoder.rowsDone(), sink.picture.height);
  return sink;
}

void expectSameForEveryCutting(const std::vector<uint8_t> &bytes) {
  Rows expected = wholeDecode(bytes);
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4095}, size_t{4096}, bytes.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
    EXPECT_EQ(decodeInPieces(bytes, piece).ordered(), expected);
  }
}

std::vector<uint8_t> bitLine(uint8_t seed, size_t length) {
  std::vector<uint8_t> line(length);
  for (size_t i = 0; i < length; ++i) line[i] = static_cast<uint8_t>(seed * 31 + i * 7);
  return line;
}

TEST(PictureDecoder, RepeatsPatternsAndSolidRunsCutAnywhere) {
  ImgCodes codes;
  codes.repeat(5).bits(bitLine(1, 4));                        // one line, five times
  codes.pattern({0xC3, 0x3C}, 2);                              // a pattern run fills a line
  codes.solid(true, 2).solid(false, 2);                        // two solid runs make a line
  codes.repeat(3).solid(true, 1).bits({0x55, 0xAA, 0x0F});     // a repeat of mixed codes
  for (uint8_t i = 0; i < 20; ++i) codes.bits(bitLine(i, 4));
  expectSameForEveryCutting(imgFile(ImgHeader{.width = 32, .height = 30}, codes));
}

TEST(PictureDecoder, FourPlaneLinesCutAnywhere) {
  ImgCodes codes;
  for (uint8_t line = 0; line < 12; ++line) {
    if (line == 4) codes.repeat(3);
    for (uint8_t plane = 0; plane < 4; ++plane) codes.bits(bitLine(static_cast<uint8_t>(line * 4 + plane), 3));
  }
  expectSameForEveryCutting(imgFile(ImgHeader{.planes = 4, .width = 24, .height = 14}, codes));
}

// The data ends with the codes of line 1360, exactly at the end of the
// first 4096-byte block, and the header promises 40 lines more: they are
// what the module makes of the end of the data, also when the last piece
// ends right there.
TEST(PictureDecoder, DataEndingOnABlockBoundaryBeforeTheLastLine) {
  ImgCodes codes;
  for (int line = 0; line < 1360; ++line) codes.bits({static_cast<uint8_t>(line)});
  auto bytes = imgFile(ImgHeader{.width = 8, .height = 1400}, codes);
  ASSERT_EQ(bytes.size(), 4096u);
  expectSameForEveryCutting(bytes);
}

// A resume waits for 64 new bytes at least (and a quarter of what it decodes
// again): rows come within that much of their last byte.
TEST(PictureDecoder, RowsComeSoonAfterTheirBytesArrive) {
  ImgCodes codes;
  for (uint8_t line = 0; line < 10; ++line) codes.bits(bitLine(line, 100));
  auto bytes = imgFile(ImgHeader{.width = 800, .height = 10}, codes);  // 102 bytes a line after 16
  const size_t line = 102;

  RowSink sink;
  PictureDecoder decoder(module(), sink);
  decoder.append({bytes.data(), 15});
  EXPECT_EQ(sink.prepares, 0) << "the header is not complete";
  decoder.append({bytes.data() + 15, 1 + 3 * line + 51});  // three lines and half of the fourth
  EXPECT_EQ(sink.prepares, 1);
  EXPECT_EQ(decoder.rowsDone(), 3u);
  size_t at = 16 + 3 * line + 51;
  decoder.append({bytes.data() + at, 51 + 13});  // the rest of the fourth line and 13 bytes more
  EXPECT_EQ(decoder.rowsDone(), 4u);
  at += 64;
  decoder.append({bytes.data() + at, bytes.size() - at});
  EXPECT_EQ(decoder.rowsDone(), 10u) << "every row is there before finish()";
  decoder.finish();
  EXPECT_EQ(sink.ordered(), wholeDecode(bytes));
}

// One line of half a million codes that write nothing: every try decodes
// the line again from its start, so tries must grow rarer as it grows.
TEST(PictureDecoder, TriesStayFewForOneLongLineInTinyPieces) {
  ImgCodes codes;
  std::vector<uint8_t> nothing;
  for (int i = 0; i < 500'000; ++i) nothing.insert(nothing.end(), {0x80, 0x00});
  auto bytes = imgFile(ImgHeader{.width = 16, .height = 1}, ImgCodes());
  bytes.insert(bytes.end(), nothing.begin(), nothing.end());
  auto tail = ImgCodes().bits({0x0F, 0xF0}).bytes();
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  for (size_t piece : {size_t{1}, size_t{16}, size_t{65536}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
    RowSink sink;
    PictureDecoder decoder(module(), sink);
    for (size_t at = 0; at < bytes.size(); at += piece)
      decoder.append({bytes.data() + at, std::min(piece, bytes.size() - at)});
    decoder.finish();
    EXPECT_EQ(sink.ordered(), wholeDecode(bytes));
    // Each try past the first decodes at most 5/4 of the bytes that came
    // before it: about log(1 MB) / log(5/4) = 60 tries.
    EXPECT_LE(decoder.tries(), 70u);
  }
}

TEST(PictureDecoder, PalettesAndLayoutFromTheModule) {
  auto planar = imgFile(ImgHeader{.planes = 4, .width = 8, .height = 1}, ImgCodes().solid(true, 4));
  RowSink sink = decodeInPieces(planar, planar.size());
  EXPECT_EQ(sink.picture.imageKind, KIND_PLANAR16);
  EXPECT_EQ(sink.picture.width, 8u);
  EXPECT_EQ(sink.picture.palette[8], (duvoz::host::PaletteEntry{192, 192, 192}));
  EXPECT_EQ(sink.picture.palette[200], (duvoz::host::PaletteEntry{200, 200, 200}));

  auto palette8 = imgFile(ImgHeader{.headerLength = 9, .planes = 8, .width = 8, .height = 1, .word8 = 1},
                          ImgCodes().bits(bitLine(3, 9)));
  sink = decodeInPieces(palette8, 1);
  EXPECT_EQ(sink.picture.imageKind, KIND_PALETTE8);
  EXPECT_EQ(sink.picture.palette[6], (duvoz::host::PaletteEntry{170, 85, 0}));
}

// The host library's rule, in its own words.
TEST(PictureDecoder, RefusesWhatTheViewersDoNotShow) {
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    const char *message;
  };
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R', 0, 0, 1, 0};
  const std::vector<Case> cases = {
      {"no header", {0x00, 0x01, 0x00, 0x08}, "not a GEM IMG file (4 bytes, too short for a header)"},
      {"a PNG", png, "not a GEM IMG file (version 35152, header length 20039 words, 3338 planes)"},
      {"header of 5 words", imgFile(ImgHeader{.headerLength = 5, .width = 8, .height = 1}, ImgCodes().solid(true, 1)),
       "not a GEM IMG file (version 1, header length 5 words, 1 planes)"},
      {"33 planes", imgFile(ImgHeader{.planes = 33, .width = 8, .height = 1}, ImgCodes()),
       "not a GEM IMG file (version 1, header length 8 words, 33 planes)"},
      {"no pixels", imgFile(ImgHeader{.width = 0, .height = 5}, ImgCodes()), "empty image (0 x 5 pixels)"},
      {"twelve planes", imgFile(ImgHeader{.planes = 12, .width = 8, .height = 1}, ImgCodes()),
       "this kind of IMG file is not shown: its colours would be wrong"},
      {"four planes, 9 words, word 8 = 2", imgFile(ImgHeader{.headerLength = 9, .planes = 4, .width = 8, .height = 1, .word8 = 2}, ImgCodes()),
       "this kind of IMG file is not shown: its colours would be wrong"},
      {"65535 x 65535", imgFile(ImgHeader{.width = 65535, .height = 65535}, ImgCodes()),
       "image too large (65535 x 65535 = 4294836225 pixels; the limit is 400000000)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t piece : {size_t{1}, c.bytes.size()}) {
      RowSink sink;
      PictureDecoder decoder(module(), sink);
      try {
        for (size_t at = 0; at < c.bytes.size(); at += piece)
          decoder.append({c.bytes.data() + at, std::min(piece, c.bytes.size() - at)});
        decoder.finish();
        ADD_FAILURE() << "accepted";
      } catch (const duvoz::host::HostError &e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      }
      EXPECT_EQ(sink.prepares, 0);
    }
  }
}

TEST(PictureDecoder, SamplesCutIntoPieces) {
  auto files = duvoz::testhost::sampleFiles();
  if (files.empty()) GTEST_SKIP() << "no sample files in " << duvoz::testhost::samplesDir();
  for (const auto &file : files) {
    SCOPED_TRACE(file.filename().string());
    auto bytes = duvoz::testhost::readBytes(file);
    Rows expected = wholeDecode(bytes);
    for (size_t piece : {size_t{4095}, bytes.size()}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece));
      try {
        EXPECT_EQ(decodeInPieces(bytes, piece).ordered(), expected);
      } catch (const ImageRefused &) {
        // Refused files are the viewers' tests' concern.
      }
    }
  }
}

}  // namespace
