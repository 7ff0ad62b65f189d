// SPDX-License-Identifier: MIT
// The tool's output formats and inputs: PNG, PNM and TIFF by name or
// --format, the pixel size carried into the output, standard input and
// pipes, and the small commands (--version, trace's limits).
#include "host_test_support.h"

#include "tests/support/img_builder.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>

namespace duvoz::hosttest {
namespace {

namespace fs = std::filesystem;
using duvoz::testhost::ImgCodes;
using duvoz::testhost::ImgHeader;
using duvoz::testhost::imgFile;

bool contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }
std::string text(const fs::path &p) {
  auto bytes = readFile(p);
  return std::string(bytes.begin(), bytes.end());
}

// One picture of each kind the module delivers, 13 pixels wide (not a
// whole byte of mono or four-plane pixels), with 169 x 372 um pixels.
struct KindCase {
  const char *name;
  uint16_t planes;
  uint16_t headerLength;
  std::optional<uint16_t> word8;
  uint16_t tiffBits;
  uint16_t tiffSamples;
  uint16_t tiffCompression;
};
const KindCase kKinds[] = {
    {"mono", 1, 8, {}, 1, 1, COMPRESSION_CCITTFAX4},
    {"planar16", 4, 8, {}, 4, 1, COMPRESSION_ADOBE_DEFLATE},
    {"palette8", 8, 9, 1, 8, 1, COMPRESSION_ADOBE_DEFLATE},
    {"rgb24", 24, 9, 0, 8, 3, COMPRESSION_ADOBE_DEFLATE},
};

std::vector<uint8_t> pictureOf(const KindCase &k) {
  const uint16_t width = 13, height = 5;
  ImgCodes codes;
  const size_t planeBytes = 2;  // 13 pixels: two bytes a plane
  for (int y = 0; y < height; ++y)
    for (int p = 0; p < k.planes; ++p) {
      std::vector<uint8_t> row(planeBytes);
      for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(y * 37 + p * 11 + int(i) * 5 + 3);
      codes.bits(row);
    }
  return imgFile(ImgHeader{.headerLength = k.headerLength, .planes = k.planes, .pixelWidth = 169, .pixelHeight = 372,
                           .width = width, .height = height, .word8 = k.word8},
                 codes);
}

// The RGB pixels of a TIFF file, through libtiff's own reading.
std::vector<uint32_t> tiffPixels(const fs::path &file, uint32_t &width, uint32_t &height) {
  TIFF *tif = TIFFOpen(file.c_str(), "r");
  if (tif == nullptr) return {};
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  std::vector<uint32_t> raster(size_t{width} * height);
  if (!TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) raster.clear();
  TIFFClose(tif);
  return raster;
}

// The RGB pixels of a binary PBM or PPM file.
std::vector<uint32_t> pnmPixels(const std::string &pnm) {
  unsigned w = 0, h = 0;
  int consumed = 0;
  bool ppm = pnm.rfind("P6", 0) == 0;
  if (ppm ? std::sscanf(pnm.c_str(), "P6 %u %u 255%n", &w, &h, &consumed) != 2
          : std::sscanf(pnm.c_str(), "P4 %u %u%n", &w, &h, &consumed) != 2)
    return {};
  const auto *p = reinterpret_cast<const uint8_t *>(pnm.data()) + consumed + 1;
  std::vector<uint32_t> out;
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      if (ppm) {
        const uint8_t *px = p + 3 * (size_t{y} * w + x);
        out.push_back(0xff000000u | uint32_t{px[2]} << 16 | uint32_t{px[1]} << 8 | px[0]);
      } else {
        const bool black = p[y * ((w + 7) / 8) + x / 8] >> (7 - x % 8) & 1;
        out.push_back(black ? 0xff000000u : 0xffffffffu);
      }
    }
  return out;
}

// Every kind, written as TIFF: the same pixels as the PNM output, in the
// layout and compression archives expect, with the pixel size per cm.
TEST(ToolFormats, TiffHoldsThePixelsInTheExpectedLayout) {
  for (const KindCase &k : kKinds) {
    ScratchDir dir;
    writeFile(dir / "in.img", pictureOf(k));
    for (const std::vector<std::string> &how :
         {std::vector<std::string>{"-o", (dir / "a.tif").string()}, {"-o", (dir / "b.TIFF").string()},
          {"--format", "tiff", "-o", (dir / "c.out").string()}}) {
      std::vector<std::string> args = {"convert", (dir / "in.img").string()};
      args.insert(args.end(), how.begin(), how.end());
      RunResult r = runTool(args);
      ASSERT_EQ(r.exitCode, 0) << k.name << ": " << r.err;
    }
    RunResult pnm = runTool({"convert", (dir / "in.img").string(), "--format", "pnm", "-o", "-"});
    ASSERT_EQ(pnm.exitCode, 0) << pnm.err;
    for (const char *name : {"a.tif", "b.TIFF", "c.out"}) {
      uint32_t w = 0, h = 0;
      EXPECT_EQ(tiffPixels(dir / name, w, h), pnmPixels(pnm.out)) << k.name << " " << name;
      EXPECT_EQ(w, 13u);
      EXPECT_EQ(h, 5u);
    }
    TIFF *tif = TIFFOpen((dir / "a.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint16_t bits = 0, samples = 0, compression = 0, unit = 0;
    float xres = 0, yres = 0;
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
    TIFFClose(tif);
    EXPECT_EQ(bits, k.tiffBits) << k.name;
    EXPECT_EQ(samples, k.tiffSamples) << k.name;
    EXPECT_EQ(compression, k.tiffCompression) << k.name;
    EXPECT_EQ(unit, RESUNIT_CENTIMETER);
    EXPECT_NEAR(xres, 10000.0 / 169, 0.01) << k.name;
    EXPECT_NEAR(yres, 10000.0 / 372, 0.01) << k.name;
  }
}

// TIFF to a pipe, which cannot seek: the same file as written in place.
TEST(ToolFormats, TiffToStandardOutputIsTheSameFile) {
  ScratchDir dir;
  writeFile(dir / "in.img", pictureOf(kKinds[3]));
  ASSERT_EQ(runTool({"convert", (dir / "in.img").string(), "-o", (dir / "x.tif").string()}).exitCode, 0);
  RunResult piped = runTool({"convert", (dir / "in.img").string(), "--format", "tiff", "-o", "-"});
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.out, text(dir / "x.tif"));
}

// pHYs: pixels per metre, from the micrometres of the header.
TEST(ToolFormats, PngCarriesThePixelSize) {
  ScratchDir dir;
  writeFile(dir / "in.img", pictureOf(kKinds[0]));
  RunResult r = runTool({"convert", (dir / "in.img").string(), "-o", "-"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto at = r.out.find("pHYs");
  ASSERT_NE(at, std::string::npos);
  auto word = [&](size_t i) {
    const auto *b = reinterpret_cast<const uint8_t *>(r.out.data() + i);
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  };
  EXPECT_EQ(word(at + 4), 5917u);  // 1e6 / 169, rounded
  EXPECT_EQ(word(at + 8), 2688u);  // 1e6 / 372
  EXPECT_EQ(r.out[at + 12], 1);    // per metre
}

// The pixels of a PNG file as pnmPixels gives them, through libpng.
std::vector<uint32_t> pngPixels(const std::string &file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint32_t> pixels(size_t{image.width} * image.height);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  return pixels;  // bytes R, G, B, A: the same words as pnmPixels' on this machine's byte order
}

// A picture of at most 256 colours becomes a palette PNG with as few bits
// per pixel as its colours need, whatever kind the module delivers it as; a
// picture of more stays RGB.
TEST(ToolFormats, PngOfFewColoursIsAPaletteOfTheFewestBits) {
  struct Case {
    const char *kind;
    unsigned colours;
    int colourType, depth;  // of the PNG
  };
  const Case cases[] = {{"ximg8", 3, 3, 2}, {"ximg8", 200, 3, 8}, {"ximg24", 5, 3, 4}, {"ximg24", 300, 2, 8},
                        {"rgb24", 2, 3, 1}};
  ScratchDir dir;
  for (const Case &c : cases) {
    const uint32_t w = 37, h = 20;
    std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (uint32_t i = 0; i < w * h; ++i) {
      const uint32_t n = (i * 7 + i / w) % c.colours;
      ppm += static_cast<char>(n % 256);
      ppm += static_cast<char>(n * 37 % 256);
      ppm += static_cast<char>(n / 256 * 101);
    }
    writeFile(dir / "in.ppm", std::vector<uint8_t>(ppm.begin(), ppm.end()));
    const std::string img = (dir / "in.img").string();
    RunResult e = runTool({"encode", (dir / "in.ppm").string(), "-o", img, "--kind", c.kind});
    ASSERT_EQ(e.exitCode, 0) << e.err;
    RunResult png = runTool({"convert", img, "-o", "-"});
    ASSERT_EQ(png.exitCode, 0) << png.err;
    ASSERT_GT(png.out.size(), 26u);
    EXPECT_EQ(png.out[24], c.depth) << c.kind << " " << c.colours;
    EXPECT_EQ(png.out[25], c.colourType) << c.kind << " " << c.colours;
    RunResult pnm = runTool({"convert", img, "--format", "pnm", "-o", "-"});
    EXPECT_EQ(pngPixels(png.out), pnmPixels(pnm.out)) << c.kind << " " << c.colours;
  }
}

TEST(ToolFormats, AnUnknownExtensionIsRefusedNamingTheFormats) {
  ScratchDir dir;
  writeFile(dir / "in.img", pictureOf(kKinds[0]));
  RunResult r = runTool({"convert", (dir / "in.img").string(), "-o", (dir / "x.jpg").string()});
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
  EXPECT_TRUE(contains(r.err, "cannot tell the format of " + (dir / "x.jpg").string() +
                                  ": name it .png, .pnm/.pbm/.ppm or .tif/.tiff, or give --format png, pnm or tiff"))
      << r.err;
  EXPECT_EQ(dir.names(), std::vector<std::string>{"in.img"});
}

// Standard input, /dev/stdin and a pipe: read into memory, then decoded as
// a file is, within a byte limit.
TEST(ToolFormats, StandardInputAndPipesAreRead) {
  ScratchDir dir;
  writeFile(dir / "in.img", pictureOf(kKinds[1]));
  const std::string in = (dir / "in.img").string(), tool = toolPath();
  ASSERT_EQ(runTool({"convert", in, "-o", (dir / "ref.png").string()}).exitCode, 0);
  auto shell = [&](const std::string &line) { return run("sh", {"-c", line, "sh", tool, in}); };
  // $1 is the tool, $2 the input.
  RunResult redirected = shell("\"$1\" convert - -o - < \"$2\"");
  EXPECT_EQ(redirected.exitCode, 0) << redirected.err;
  EXPECT_EQ(redirected.out, text(dir / "ref.png"));
  RunResult piped = shell("cat \"$2\" | \"$1\" convert /dev/stdin -o -");
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.out, text(dir / "ref.png"));
  RunResult info = shell("cat \"$2\" | \"$1\" info --scan -");
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_TRUE(contains(info.out, "standard input\n  size:            ")) << info.out;
  EXPECT_TRUE(contains(info.out, "data ends early: no")) << info.out;
  RunResult trace = shell("cat \"$2\" | \"$1\" trace --stop-every 2 -");
  EXPECT_EQ(trace.exitCode, 0) << trace.err;
  EXPECT_TRUE(contains(trace.out, "# restore")) << trace.out;

  RunResult limited = shell("cat \"$2\" | \"$1\" convert --max-input-bytes 20 - -o -");
  EXPECT_EQ(limited.exitCode, 1);
  EXPECT_EQ(lines(limited.err),
            std::vector<std::string>{"duvoz: standard input: more than 20 bytes on standard input (see --max-input-bytes)"});
  RunResult unnamed = shell("\"$1\" convert - < \"$2\"");  // no name to put the output beside
  EXPECT_EQ(unnamed.exitCode, 1);
  EXPECT_EQ(lines(unnamed.err),
            std::vector<std::string>{"duvoz: standard input: give the output's name with -o (- for standard output)"});
  RunResult text = shell("echo 'just some text, nothing like a picture' | \"$1\" info -");
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_TRUE(contains(text.err, "duvoz: standard input: not a GEM IMG file")) << text.err;
  EXPECT_FALSE(contains(text.err, "--force")) << text.err;
}

// A header of 16 bytes claiming 65535 x 65535 pixels: trace and info --scan
// refuse it as convert does, before printing a line of it.
TEST(ToolFormats, TraceAndInfoScanKeepToTheLimit) {
  ScratchDir dir;
  writeFile(dir / "huge.img", {0, 1, 0, 8, 0, 1, 0, 2, 0, 85, 0, 85, 0xFF, 0xFF, 0xFF, 0xFF});
  const std::string huge = (dir / "huge.img").string();
  for (const std::vector<std::string> &args : {std::vector<std::string>{"trace", huge}, {"info", "--scan", huge},
                                               {"trace", "--max-pixels", "100", (dir / "huge.img").string()}}) {
    RunResult r = runTool(args);
    EXPECT_EQ(r.exitCode, 1) << args[0];
    EXPECT_TRUE(r.out.empty()) << args[0] << ": " << r.out.substr(0, 200);
    EXPECT_TRUE(contains(r.err, "image too large (65535 x 65535 = 4294836225 pixels")) << r.err;
    EXPECT_TRUE(contains(r.err, "see --max-pixels")) << r.err;
  }
  RunResult info = runTool({"info", huge});  // the header alone is cheap
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_TRUE(contains(info.out, "size:            65535 x 65535 pixels")) << info.out;
}

TEST(ToolFormats, TheSmallRefusals) {
  ScratchDir dir;
  writeFile(dir / "in.img", pictureOf(kKinds[0]));
  RunResult zero = runTool({"trace", "--stop-every", "0", (dir / "in.img").string()});
  EXPECT_EQ(zero.exitCode, 1);
  EXPECT_TRUE(contains(zero.err, "must be at least 1")) << zero.err;
  EXPECT_EQ(lines(zero.err).size(), 1u) << zero.err;
}

// Grey input to one plane: a threshold gives exactly the pixels below it
// black; Floyd-Steinberg keeps each grey as a density of black dots.
TEST(ToolFormats, EncodeMakesGreyBlackAndWhiteAndRecordsThePixelSize) {
  ScratchDir dir;
  const uint32_t w = 64, h = 64;
  std::string pgm = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) pgm += static_cast<char>(x < 32 ? 4 * x : 64);  // a ramp, then grey 64
  writeFile(dir / "grey.pgm", std::vector<uint8_t>(pgm.begin(), pgm.end()));
  auto blackCount = [&](const std::string &img, uint32_t fromX, uint32_t toX) {
    RunResult pbm = runTool({"convert", img, "--format", "pnm", "-o", "-"});
    std::vector<uint32_t> px = pnmPixels(pbm.out);
    int black = 0;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = fromX; x < toX; ++x) black += px.at(y * w + x) == 0xff000000u;
    return black;
  };

  const std::string thresholded = (dir / "t.img").string();
  RunResult t = runTool({"encode", (dir / "grey.pgm").string(), "-o", thresholded, "--threshold", "100",
                         "--pixel-size", "169,372"});
  ASSERT_EQ(t.exitCode, 0) << t.err;
  EXPECT_EQ(blackCount(thresholded, 0, 25), int(25 * h));  // 4x < 100
  EXPECT_EQ(blackCount(thresholded, 25, 32), 0);
  EXPECT_EQ(blackCount(thresholded, 32, 64), int(32 * h));  // 64 < 100
  EXPECT_TRUE(contains(runTool({"info", thresholded}).out, "pixel size:      169 x 372 µm")) << t.err;

  const std::string dithered = (dir / "d.img").string();
  RunResult d = runTool({"encode", (dir / "grey.pgm").string(), "-o", dithered, "--dither"});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  const double share = blackCount(dithered, 32, 64) / double(32 * h);
  EXPECT_NEAR(share, 1 - 64 / 255.0, 0.03);  // grey 64: three dots in four black
  EXPECT_TRUE(contains(runTool({"info", dithered}).out, "pixel size:      372 x 372 µm"));

  RunResult conflict = runTool({"encode", (dir / "grey.pgm").string(), "-o", (dir / "x.img").string(), "--dither",
                                "--kind", "rgb24"});
  EXPECT_EQ(conflict.exitCode, 1);
  EXPECT_TRUE(contains(conflict.err, "they go with --kind mono")) << conflict.err;
  EXPECT_FALSE(fs::exists(dir / "x.img"));
}

}  // namespace
}  // namespace duvoz::hosttest
