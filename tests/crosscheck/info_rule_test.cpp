// SPDX-License-Identifier: MIT
// `duvoz info` says what the module does with a file: the kind it delivers,
// where the colours come from and how the codes run. Its words come from the
// module's header rule; here they are held against the reference decoder's
// reading of the same header, which keeps its own rule, for every sample and
// for a few headers no sample has (an STTT palette on 8 planes among them,
// whose picture must then show the ST colours).
#include "host_test_support.h"

#include "tests/encode/encode_fixtures.h"
#include "tests/img/reference_decoder.h"
#include "tests/support/img_builder.h"
#include "tests/support/samples.h"

#include <gtest/gtest.h>

#include <string>

namespace duvoz::encode::testing {
namespace {

namespace fs = std::filesystem;
using imgtest::RefHeader;
using imgtest::RefLayout;
using imgtest::RefPaletteSource;
using imgtest::RefReading;

// The text after "  NAME: " in duvoz info's report, or "" when absent.
std::string field(const std::string &report, const std::string &name) {
  const std::string key = "  " + name + ":";
  const size_t at = report.find(key);
  if (at == std::string::npos) return "";
  const size_t start = report.find_first_not_of(' ', at + key.size());
  return report.substr(start, report.find('\n', start) - start);
}

bool startsWith(const std::string &s, const std::string &prefix) { return s.rfind(prefix, 0) == 0; }
bool contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

// What info must say the module delivers, from the reference's kind.
std::string deliveredWords(const RefHeader &ref) {
  switch (ref.imageKind) {
    case KIND_MONO: return "1 bit per pixel";
    case KIND_PLANAR16: return "4-bit palette indices";
    case KIND_PALETTE8: return "8-bit palette indices";
    case KIND_RGB24: return "24-bit RGB";
    default: return "?";
  }
}

// Where info must say the colours come from, from the reference's palette.
std::string colourWords(const RefHeader &ref) {
  if (ref.imageKind == KIND_MONO) return "black and white";
  switch (ref.paletteSource) {
    case RefPaletteSource::Ximg: return std::to_string(1u << ref.planes) + " colours from the header's XIMG palette";
    case RefPaletteSource::StHeader:
    case RefPaletteSource::Sttt: return "from the header's 16 Atari ST palette words";
    case RefPaletteSource::Grey: return "evenly spaced grey levels, value 0 white";
    case RefPaletteSource::None: break;
  }
  if (ref.imageKind == KIND_PLANAR16) return "colours from the module's four-plane palette";
  if (ref.imageKind == KIND_PALETTE8) return "16 colours from the module's 16-colour table";
  if (ref.layout == RefLayout::Planar) return "grey levels (none in the header)";
  return "true colour";
}

// TIMG and the count-scaled layout are always one stream, so info names the
// one-stream reading only for the layouts that also come plane line by
// plane line.
bool saysOneStream(const RefHeader &ref) {
  return ref.reading == RefReading::OneStream && ref.layout != RefLayout::Timg && !ref.chunkyBgr;
}

void expectInfoMatchesReference(const fs::path &path, const std::vector<uint8_t> &bytes) {
  const RefHeader ref = imgtest::referenceHeader(bytes, imgtest::RefRules::Variants);
  const hosttest::RunResult info = hosttest::runTool({"info", path.string()});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  SCOPED_TRACE(info.out);
  const std::string colours = field(info.out, "colours"), layout = field(info.out, "layout");
  EXPECT_TRUE(startsWith(field(info.out, "module delivers"), deliveredWords(ref)));
  EXPECT_TRUE(contains(colours, colourWords(ref)));
  EXPECT_EQ(contains(layout, "coded as one stream"), saysOneStream(ref));
  EXPECT_FALSE(contains(info.out, "not converted"));
}

TEST(InfoRule, EverySampleIsDescribedAsTheReferenceReadsIt) {
  const auto files = testhost::sampleFiles();
  if (files.empty()) GTEST_SKIP() << "no sample files in " << testhost::samplesDir();
  for (const fs::path &path : files) {
    SCOPED_TRACE(path.filename().string());
    expectInfoMatchesReference(path, testhost::readBytes(path));
  }
}

// Each plane line of a scan line as one bit string.
testhost::ImgCodes planeLines(const std::vector<std::vector<uint8_t>> &lines) {
  testhost::ImgCodes codes;
  for (const auto &line : lines) codes.bits(line);
  return codes;
}

struct Fixture {
  const char *name;
  std::vector<uint8_t> file;
};

std::vector<Fixture> fixtures() {
  using testhost::ImgHeader;
  using testhost::imgFile;
  // Values 0-15 in the first 8 pixels, 32 and more in the last 8.
  const std::vector<std::vector<uint8_t>> eightPlanes = {{0xF0, 0x0F}, {0xCC, 0x33}, {0xAA, 0x55}, {0x81, 0x42},
                                                         {0x00, 0x00}, {0x00, 0xFF}, {0x00, 0x0F}, {0x00, 0xF0}};
  // STTT, word 10, then 16 ST palette words.
  const std::vector<uint16_t> stttWords = {0x5354, 0x5454, 0,     0x000, 0x700, 0x070, 0x007, 0x770, 0x707,
                                           0x077,  0x777,  0x123, 0x321, 0x456, 0x654, 0x111, 0x222, 0x333, 0x444};
  std::vector<uint16_t> ximgChunky = {0x5849, 0x4D47, 0};  // XIMG, RGB
  std::vector<uint8_t> rgbLine;
  for (uint8_t i = 0; i < 24; ++i) rgbLine.push_back(static_cast<uint8_t>(i * 11));
  return {
      {"sttt8.img", imgFile(ImgHeader{.headerLength = 27, .planes = 8, .width = 16, .height = 1, .moreWords = stttWords},
                            planeLines(eightPlanes))},
      {"nine_grey3.img", imgFile(ImgHeader{.headerLength = 9, .planes = 3, .width = 16, .height = 1, .word8 = 1},
                                 planeLines({{0xF0, 0x0F}, {0xCC, 0x33}, {0xAA, 0x55}}))},
      {"mono_v3.img", imgFile(ImgHeader{.version = 3, .planes = 1, .width = 16, .height = 2},
                              planeLines({{0x81, 0x7E}, {0x3C, 0xC3}}))},
      {"chunky24_v3.img",
       imgFile(ImgHeader{.version = 3, .headerLength = 11, .planes = 24, .width = 8, .height = 1, .moreWords = ximgChunky},
               planeLines({rgbLine}))},
  };
}

TEST(InfoRule, HeadersNoSampleHasAreDescribedAsTheReferenceReadsThem) {
  hosttest::ScratchDir dir;
  for (const Fixture &f : fixtures()) {
    SCOPED_TRACE(f.name);
    hosttest::writeFile(dir / f.name, f.file);
    expectInfoMatchesReference(dir / f.name, f.file);
    // And the module shows the picture the description promises.
    const Decoded module = decodeToColours(f.file), reference = decodeByReference(f.file);
    ASSERT_FALSE(reference.rows.empty());
    EXPECT_EQ(module.rows, reference.rows);
  }
}

}  // namespace
}  // namespace duvoz::encode::testing
