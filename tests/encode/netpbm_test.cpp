// SPDX-License-Identifier: MIT
// Against netpbm: pbmtogem, on one-plane images narrow enough for its
// one-byte counts (1016 pixels): never a larger file, and a smaller one on
// text and line art (both files decode to the same pixels); and gemtopnm,
// which must read our mono files as they are.
#include "tests/encode/encode_fixtures.h"

#include "encode/image_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace duvoz::encode::testing {
namespace {

namespace fs = std::filesystem;

bool haveTool(const char *name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::vector<uint8_t> readFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> rawPbm(const Image &image) {
  const std::string head = "P4\n" + std::to_string(image.width()) + " " + std::to_string(image.height()) + "\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  for (uint32_t y = 0; y < image.height(); ++y) out.insert(out.end(), image.row(y), image.row(y) + image.stride());
  return out;
}

class AgainstNetpbm : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTool("pbmtogem")) GTEST_SKIP() << "netpbm is not installed";
    dir_ = freshTempDir();
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // The size of pbmtogem's file, after checking that it decodes to the image.
  size_t pbmtogemSize(const Image &image) {
    writeFile(dir_ / "in.pbm", rawPbm(image));
    const std::string command = "pbmtogem '" + (dir_ / "in.pbm").string() + "' > '" + (dir_ / "out.img").string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const std::vector<uint8_t> theirs = readFile(dir_ / "out.img");
    EXPECT_TRUE(samePixels(image, decodeToColours(theirs))) << "pbmtogem's own file";
    return theirs.size();
  }

  Image pbmtext(const std::string &text) {
    writeFile(dir_ / "text.txt", std::vector<uint8_t>(text.begin(), text.end()));
    const std::string command =
        "pbmtext < '" + (dir_ / "text.txt").string() + "' > '" + (dir_ / "text.pbm").string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    Result<Image> image = readImage((dir_ / "text.pbm").string());
    EXPECT_TRUE(image) << image.error();
    return std::move(*image);
  }

  fs::path dir_;
};

struct Sized {
  size_t ours, theirs;
};

TEST_F(AgainstNetpbm, NeverLarger) {
  const std::vector<Rgb> bw = blackAndWhite();
  struct Case {
    const char *name;
    Image image;
  };
  const Case cases[] = {
      {"noise", makeImage(800, 60, PixelFormat::Bilevel, noise(bw, 1))},
      {"noise, odd width", makeImage(1015, 40, PixelFormat::Bilevel, noise(bw, 2))},
      {"white", makeImage(1016, 300, PixelFormat::Bilevel, [](uint32_t, uint32_t) { return Rgb{255, 255, 255}; })},
      {"black", makeImage(13, 9, PixelFormat::Bilevel, [](uint32_t, uint32_t) { return Rgb{0, 0, 0}; })},
      {"checkerboard", makeImage(640, 50, PixelFormat::Bilevel, stripes(bw, 2))},
      {"stripes of 3", makeImage(999, 50, PixelFormat::Bilevel, stripes(bw, 3))},
      {"narrow", makeImage(12, 30, PixelFormat::Bilevel, noise(bw, 3))},
      {"line art", makeImage(1000, 400, PixelFormat::Bilevel, runs(bw, 4, 200, 30, 1000, 400))},
  };
  for (const Case &c : cases) {
    const std::vector<uint8_t> ours = encodeOrFail(c.image);
    EXPECT_TRUE(samePixels(c.image, decodeToColours(ours))) << c.name;
    const size_t theirs = pbmtogemSize(c.image);
    EXPECT_LE(ours.size(), theirs) << c.name;
  }
}

// Within pbmtogem's reach its codes are already a fair choice, so the gain
// is some per cent: shortest codings of each line, runs across bytes that
// merge, pattern runs, and the free bits past the width.
TEST_F(AgainstNetpbm, SmallerOnTextAndLineArt) {
  if (!haveTool("pbmtext")) GTEST_SKIP() << "netpbm's pbmtext is not installed";
  std::string page;
  for (int line = 1; line <= 12; ++line)
    page += "Line " + std::to_string(line) + " of a page of text: lorem ipsum dolor sit amet, consectetur\n";
  struct Case {
    const char *name;
    Image image;
    double atMost;  // of pbmtogem's size
  };
  const Case cases[] = {
      {"text page", pbmtext(page), 0.96},
      {"text line", pbmtext("The quick brown fox jumps over the lazy dog. 0123456789 !?()[]{}"), 0.97},
      {"line art", makeImage(1000, 600, PixelFormat::Bilevel, runs(blackAndWhite(), 5, 400, 6, 1000, 600)), 0.98},
  };
  for (const Case &c : cases) {
    const std::vector<uint8_t> ours = encodeOrFail(c.image);
    EXPECT_TRUE(samePixels(c.image, decodeToColours(ours))) << c.name;
    const size_t theirs = pbmtogemSize(c.image);
    EXPECT_LE(double(ours.size()), c.atMost * double(theirs))
        << c.name << ": " << ours.size() << " bytes against pbmtogem's " << theirs;
  }
}

// Our mono files are plain GEM IMG to other readers as well, at widths
// where one-byte counts no longer cover a line.
TEST_F(AgainstNetpbm, GemtopnmReadsOurMonoFiles) {
  if (!haveTool("gemtopnm")) GTEST_SKIP() << "netpbm's gemtopnm is not installed";
  const Image images[] = {
      makeImage(1017, 300, PixelFormat::Bilevel, runs(blackAndWhite(), 6, 2000, 300, 1017, 300)),
      makeImage(20000, 20, PixelFormat::Bilevel, runs(blackAndWhite(), 7, 3000, 5, 20000, 20)),
      makeImage(2043, 30, PixelFormat::Bilevel, stripes(blackAndWhite(), 2)),
  };
  for (const Image &image : images) {
    writeFile(dir_ / "ours.img", encodeOrFail(image));
    const std::string command =
        "gemtopnm '" + (dir_ / "ours.img").string() + "' > '" + (dir_ / "back.pbm").string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Result<Image> back = readImage((dir_ / "back.pbm").string());
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->format(), PixelFormat::Bilevel);
    ASSERT_EQ(back->height(), image.height());
    for (uint32_t y = 0; y < image.height(); ++y)
      ASSERT_TRUE(std::equal(image.row(y), image.row(y) + image.stride(), back->row(y))) << "row " << y;
  }
}

}  // namespace
}  // namespace duvoz::encode::testing
