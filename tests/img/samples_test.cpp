// SPDX-License-Identifier: MIT
// Real IMG files written by other programs: every one decodes to its last
// line, to the picture checked against FFmpeg's and by eye; those of the
// plain layouts as the model says; every one resumes after stops in fresh
// records without a difference; and two of them match renderings made
// elsewhere.
#include "tests/img/img_session.h"
#include "tests/img/reference_decoder.h"

#include <gtest/gtest.h>

#include <array>

namespace duvoz::imgtest {
namespace {

using testhost::readBytes;
using testhost::sampleFiles;
using testhost::samplesDir;

uint16_t word(const std::vector<uint8_t> &bytes, size_t i) {
  return bytes.size() < 2 * i + 2 ? 0 : static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
}

TEST(Samples, DecodeAsTheModelSaysAndResumeWithoutADifference) {
  const auto files = sampleFiles();
  if (files.empty()) GTEST_SKIP() << "no sample files in " << samplesDir();
  for (const auto &path : files) {
    SCOPED_TRACE(path.filename().string());
    const auto bytes = readBytes(path);
    if (!modelReadsLayout(bytes)) continue;  // the next test checks these
    const RefImage want = referenceDecode(bytes);

    testhost::DecodeOptions whole;
    whole.lineBytes = want.header.lineBytes;
    const auto r = testhost::decodeBytes(bytes, whole);
    ASSERT_EQ(r.openResult, 0);
    ASSERT_TRUE(r.ended);
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), want.header.height);
    for (size_t i = 0; i < lines.size(); ++i) ASSERT_TRUE(lines[i] == want.lines[i].bytes) << "line " << i;

    testhost::DecodeOptions resumed = whole;
    resumed.breaks = testhost::stopEvery(7);
    resumed.resumeInFreshRecord = true;
    const auto again = testhost::decodeBytes(bytes, resumed);
    EXPECT_TRUE(again.lines() == lines);
    // Positions hold as long as every seek found its block: after a seek to a
    // block past the end of the file the reported position is not fixed.
    for (size_t k = 0; k < again.saves.size(); ++k) {
      if (k > 0 && again.seekResults[k - 1] != 0) break;
      const RefLine &at = want.lines[7 * k + 6];
      EXPECT_EQ(again.saves[k].seekPos, at.repeatAtBreak >= 2 ? at.codesStart : at.codesEnd) << "stop " << k;
    }
  }
}

// FNV-1a over every delivered line and every palette entry, in order.
uint64_t digest(const testhost::DecodeResult &r) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto add = [&h](uint8_t b) { h = (h ^ b) * 0x100000001b3ull; };
  for (const auto &call : r.calls) {
    if (call.id == SORTN_SCAN_LINE)
      for (uint8_t b : call.line) add(b);
    if (call.id == SORTN_PALETTE_ENTRY) add(call.red), add(call.green), add(call.blue);
  }
  return h;
}

// Every sample's picture as the module delivers it. Each was compared with
// FFmpeg's decode (ffmpeg -f gem_pipe) and is equal to it pixel for pixel,
// except where noted; the pictures were also looked at.
struct KnownPicture {
  const char *file;
  uint16_t imageKind;
  uint64_t digest;
  const char *note;
};

const KnownPicture kKnownPictures[] = {
#include "tests/img/sample_digests.inc"
};

TEST(Samples, EveryFileDecodesToItsKnownPictureAndResumesAlike) {
  const auto files = sampleFiles();
  if (files.empty()) GTEST_SKIP() << "no sample files in " << samplesDir();
  size_t checked = 0;
  for (const KnownPicture &k : kKnownPictures) {
    SCOPED_TRACE(k.file);
    const auto bytes = readBytes(samplesDir() / k.file);
    if (bytes.empty()) continue;
    const auto r = testhost::decodeBytes(bytes);
    ASSERT_EQ(r.openResult, 0);
    ASSERT_TRUE(r.ended);
    ASSERT_EQ(r.lines().size(), word(bytes, 7));
    EXPECT_EQ(r.calls[1].header.imageKind, k.imageKind);
    EXPECT_EQ(digest(r), k.digest) << std::hex << "0x" << digest(r);

    testhost::DecodeOptions resumed;
    resumed.breaks = testhost::stopEvery(5);
    resumed.resumeInFreshRecord = true;
    EXPECT_TRUE(testhost::decodeBytes(bytes, resumed).lines() == r.lines());
    ++checked;
  }
  EXPECT_EQ(checked, files.size());
}

// A BMP file's rows, top row first, each cut to rowBytes.
std::vector<std::vector<uint8_t>> bmpRows(const std::vector<uint8_t> &bmp, uint32_t rowBytes) {
  auto le32 = [&](size_t at) {
    return uint32_t{bmp[at]} | uint32_t{bmp[at + 1]} << 8 | uint32_t{bmp[at + 2]} << 16 | uint32_t{bmp[at + 3]} << 24;
  };
  const uint32_t offset = le32(10);
  const auto height = static_cast<int32_t>(le32(22));
  const uint32_t stride = (rowBytes + 3) & ~3u;
  std::vector<std::vector<uint8_t>> rows;
  for (int32_t y = height - 1; y >= 0; --y) {  // stored bottom-up
    const size_t start = offset + static_cast<size_t>(y) * stride;
    rows.emplace_back(bmp.begin() + static_cast<long>(start), bmp.begin() + static_cast<long>(start + rowBytes));
  }
  return rows;
}

// fifth.img, one plane: its rendering shows set bits as palette entry 0
// (black), so its rows are the complemented lines the filter hands out.
// jinnee4.img, four planes behind a 59-word header: the rendering's pixel
// values are the plane values, the filter's their complement.
TEST(Samples, MatchRenderingsMadeElsewhere) {
  struct Case {
    const char *img, *bmp;
    uint32_t rowBytes;
    bool complemented;
  };
  for (const Case c : {Case{"fifth.img", "ref/fifth.bmp", 80, false}, Case{"jinnee4.img", "ref/jinnee4.bmp", 94, true}}) {
    SCOPED_TRACE(c.img);
    const auto img = readBytes(samplesDir() / c.img);
    const auto bmp = readBytes(samplesDir() / c.bmp);
    if (img.empty() || bmp.size() < 54) GTEST_SKIP() << "no " << c.img << " and " << c.bmp << " in " << samplesDir();
    testhost::DecodeOptions o;
    o.lineBytes = c.rowBytes;
    const auto lines = testhost::decodeBytes(img, o).lines();
    auto rows = bmpRows(bmp, c.rowBytes);
    if (c.complemented)
      for (auto &row : rows)
        for (auto &b : row) b = static_cast<uint8_t>(~b);
    ASSERT_EQ(lines.size(), rows.size());
    for (size_t y = 0; y < rows.size(); ++y) ASSERT_TRUE(lines[y] == rows[y]) << "row " << y;
  }
}

// jinnee4.img's rendering takes its colours from the XIMG palette: the
// module sends the colour of pixel value v at the index it delivers for v.
TEST(Samples, XimgPaletteIsTheRenderingsColourForColour) {
  const auto img = readBytes(samplesDir() / "jinnee4.img");
  const auto bmp = readBytes(samplesDir() / "ref/jinnee4.bmp");
  if (img.empty() || bmp.size() < 54 + 64) GTEST_SKIP() << "no jinnee4.img and its rendering in " << samplesDir();
  const auto r = testhost::decodeBytes(img);
  std::vector<std::array<uint8_t, 3>> sent;
  for (const auto &call : r.calls)
    if (call.id == SORTN_PALETTE_ENTRY) sent.push_back({call.red, call.green, call.blue});
  ASSERT_EQ(sent.size(), 16u);
  const size_t table = 14 + (size_t{bmp[14]} | size_t{bmp[15]} << 8);  // after the file and info headers
  for (size_t v = 0; v < 16; ++v) {
    const uint8_t *bgr = bmp.data() + table + 4 * v;
    EXPECT_EQ(sent[15 - v], (std::array<uint8_t, 3>{bgr[2], bgr[1], bgr[0]})) << "pixel value " << v;
  }
}

}  // namespace
}  // namespace duvoz::imgtest
