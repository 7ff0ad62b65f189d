// Real IMG files written by other programs: every one decodes to its last
// line as the model says, resumes after stops in fresh records without a
// difference, and two of them match renderings made elsewhere.
#include "tests/img/img_session.h"
#include "tests/img/reference_decoder.h"

#include <gtest/gtest.h>

namespace duvoz::imgtest {
namespace {

using testhost::readBytes;
using testhost::sampleFiles;
using testhost::samplesDir;

TEST(Samples, DecodeAsTheModelSaysAndResumeWithoutADifference) {
  const auto files = sampleFiles();
  if (files.empty()) GTEST_SKIP() << "no sample files in " << samplesDir();
  for (const auto &path : files) {
    SCOPED_TRACE(path.filename().string());
    const auto bytes = readBytes(path);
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

}  // namespace
}  // namespace duvoz::imgtest
