// SPDX-License-Identifier: MIT
// duvoz encode as a process: input from a file or standard input, the file
// written whole or not at all, one line on stderr for each failure.
#include "tests/encode/encode_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

namespace duvoz::encode::testing {
namespace {

namespace fs = std::filesystem;

// Each test works in its own folder, made before it and removed after it, so the listing from
// files() holds only what that test wrote or the tool left behind.
class EncodeCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = freshTempDir();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the tool with its arguments (already quoted where needed); stderr is kept.
  int run(const std::string &arguments) {
    // The arguments reach the shell as they stand, so a test can redirect standard input with "<";
    // names must therefore come quoted from path(). The redirection truncates the stderr file, so
    // stderrText() shows the latest run only.
    const std::string command = std::string("'") + DUVOZ_TOOL + "' " + arguments + " 2> '" + (dir_ / "stderr").string() + "'";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code. -1 stands for a shell that did not exit
    // normally and matches no status the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string stderrText() const { return text(dir_ / "stderr"); }
  static std::string text(const fs::path &path) {
    // A file that cannot be opened reads as an empty string, so a missing file shows up as a
    // failed comparison.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Quoted for the shell only; direct file access goes through dir_ / name.
  std::string path(const char *name) const { return "'" + (dir_ / name).string() + "'"; }
  void write(const char *name, const std::string &bytes) const {
    // The temporary stream closes at the end of the statement, so the bytes are written before the
    // tool runs.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  // Everything in the folder but stderr.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto &entry : fs::directory_iterator(dir_))
      if (entry.path().filename() != "stderr") out.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
};

// Black, red and (192, 192, 192). The length 9 is needed because the pixel data starts with zero
// bytes, where a plain C string would end.
const std::string kPpm = std::string("P6 3 1 255\n") + std::string("\x00\x00\x00\xFF\x00\x00\xC0\xC0\xC0", 9);

TEST_F(EncodeCommand, ReadsStandardInputAndWritesTheFile) {
  write("in.ppm", kPpm);
  ASSERT_EQ(run("encode - -o " + path("out.img") + " < " + path("in.ppm")), 0) << stderrText();
  EXPECT_EQ(stderrText(), "");
  const std::string img = text(dir_ / "out.img");
  const Decoded decoded = decodeToColours({img.begin(), img.end()});
  // With no --kind given, these three colours come out as the four-plane kind.
  ASSERT_EQ(decoded.header.imageKind, KIND_PLANAR16);
  ASSERT_EQ(decoded.rows.size(), 1u);
  EXPECT_EQ(decoded.rows[0], (std::vector<Rgb>{{0, 0, 0}, {255, 0, 0}, {192, 192, 192}}));
}

TEST_F(EncodeCommand, KindAndPatternLengthAsAsked) {
  write("in.ppm", kPpm);
  ASSERT_EQ(run("encode " + path("in.ppm") + " -o " + path("out.img") + " --kind rgb24 --pattern-length 5"), 0)
      << stderrText();
  const std::string img = text(dir_ / "out.img");
  const std::vector<uint8_t> bytes(img.begin(), img.end());
  // Word 2 holds the plane count and word 3 the pattern length.
  EXPECT_EQ(headerWord(bytes, 2), 24);
  EXPECT_EQ(headerWord(bytes, 3), 5);
  EXPECT_EQ(decodeToColours(bytes).rows.at(0).at(2), (Rgb{192, 192, 192}));
}

TEST_F(EncodeCommand, WritesTheXimgAndTimgLayouts) {
  write("in.ppm", kPpm);
  struct Case {
    const char *kind;
    uint16_t headerWords, planes;
  };
  // Header words are 8 fixed, 3 for XIMG and its following word, then 3 for each palette entry: 8
  // + 3 + 3 * 4 = 23 for 2 planes, 8 + 3 + 3 * 256 = 779 for 8. With 24 planes there is no
  // palette, which leaves 11.
  for (const Case c : {Case{"ximg2", 23, 2}, Case{"ximg8", 779, 8}, Case{"ximg24", 11, 24}}) {
    ASSERT_EQ(run("encode " + path("in.ppm") + " -o " + path("out.img") + " --kind " + c.kind), 0) << stderrText();
    const std::string img = text(dir_ / "out.img");
    const std::vector<uint8_t> bytes(img.begin(), img.end());
    EXPECT_EQ(headerWord(bytes, 1), c.headerWords) << c.kind;
    EXPECT_EQ(headerWord(bytes, 2), c.planes) << c.kind;
    // Byte 16 is word 8, the first after the fixed header.
    EXPECT_EQ(img.substr(16, 4), "XIMG") << c.kind;
    EXPECT_EQ(decodeByReference(bytes).rows.at(0), (std::vector<Rgb>{{0, 0, 0}, {255, 0, 0}, {192, 192, 192}}));
  }
}

// The 9-word layout of counts three times as large and a version-3 file
// coded as one stream, named by --kind.
TEST_F(EncodeCommand, WritesTheCountScaledAndVersionThreeLayouts) {
  write("in.ppm", kPpm);
  struct Case {
    const char *kind;
    uint16_t version, headerWords, planes;
  };
  // The 4-plane palette gives 8 + 3 + 3 * 16 = 59 words. rgb24x3 states one plane although its
  // pixels are 24-bit, so the plane word alone does not tell the kind.
  for (const Case c : {Case{"rgb24x3", 1, 9, 1}, Case{"ximg4-v3", 3, 59, 4}, Case{"planar16-v3", 3, 8, 4}}) {
    ASSERT_EQ(run("encode " + path("in.ppm") + " -o " + path("out.img") + " --kind " + c.kind), 0) << stderrText();
    const std::string img = text(dir_ / "out.img");
    const std::vector<uint8_t> bytes(img.begin(), img.end());
    EXPECT_EQ(headerWord(bytes, 0), c.version) << c.kind;
    EXPECT_EQ(headerWord(bytes, 1), c.headerWords) << c.kind;
    EXPECT_EQ(headerWord(bytes, 2), c.planes) << c.kind;
    EXPECT_EQ(decodeByReference(bytes).rows.at(0), (std::vector<Rgb>{{0, 0, 0}, {255, 0, 0}, {192, 192, 192}}));
  }
}

TEST_F(EncodeCommand, FailuresLeaveNoFileAndSayWhyInOneLine) {
  write("in.ppm", kPpm);
  // Three pixels need 9 bytes; one follows the header.
  write("broken.ppm", "P6 3 1 255\n\x01");
  // An output that already exists shows whether a failed run touches it.
  write("old.img", "old");
  struct Case {
    std::string arguments;
    int status;
    std::string message;  // the start of the line
  };
  // Mono stops at the red pixel, x = 1. Timg accepts red but not 192: its top five bits are 24,
  // which widen to 24 * 8 + 24 / 4 = 198. A bare "duvoz: " leaves the rest of the wording open.
  const Case cases[] = {
      {"encode " + path("in.ppm") + " -o " + path("old.img") + " --kind mono", 1,
       "duvoz: " + (dir_ / "in.ppm").string() + ": kind mono takes only black and white, but the pixel at (1, 0) is (255, 0, 0)\n"},
      {"encode " + path("broken.ppm") + " -o " + path("old.img"), 1,
       "duvoz: " + (dir_ / "broken.ppm").string() + ": PPM: the pixel data is shorter than the header says\n"},
      {"encode " + path("missing.ppm") + " -o " + path("old.img"), 1,
       "duvoz: " + (dir_ / "missing.ppm").string() + ": No such file or directory\n"},
      {"encode " + path("in.ppm") + " -o " + path("no/such/dir.img"), 1, "duvoz: " + (dir_ / "no/such/dir.img").string() + ": cannot write"},
      {"encode " + path("in.ppm") + " -o " + path("old.img") + " --pattern-length 256", 1, "duvoz: "},
      {"encode " + path("in.ppm") + " -o " + path("old.img") + " --kind grey", 1, "duvoz: "},
      {"encode " + path("in.ppm") + " -o " + path("old.img") + " --kind timg", 1,
       "duvoz: " + (dir_ / "in.ppm").string() + ": kind timg takes only colours of 5 bits a component (its top bits repeated below), but the pixel at (2, 0) is (192, 192, 192)\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(c.arguments), c.status) << c.arguments;
    const std::string err = stderrText();
    // rfind from position 0 matches at the start only.
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // The exact list also catches a partial or temporary file left in the folder.
    EXPECT_EQ(files(), (std::vector<std::string>{"broken.ppm", "in.ppm", "old.img"})) << c.arguments;
    EXPECT_EQ(text(dir_ / "old.img"), "old");
  }
}

}  // namespace
}  // namespace duvoz::encode::testing
