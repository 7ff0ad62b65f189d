// SPDX-License-Identifier: MIT
// Every real sample converts with duvoz convert and shows what FFmpeg's
// reader (-f gem_pipe) shows, wherever FFmpeg reads the file. Where the two
// readings differ for a known reason, the table names it and checks ours
// another way: the same pixel values under another palette, FFmpeg's ST
// scale, or the digest of a picture that was looked at. The two 9-word files
// FFmpeg refuses show the pixels of their data under an 8-word header, in
// colour and in grey. And FFmpeg reads the encoder's files back to their
// pixels.
#include "tests/encode/encode_fixtures.h"

#include "encode/pnm_reader.h"
#include "tests/img/reference_decoder.h"
#include "tests/support/samples.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace duvoz::encode::testing {
namespace {

namespace fs = std::filesystem;

struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<Rgb> pixels;
};

std::optional<Picture> readPicture(const fs::path &path) {
  const std::vector<uint8_t> bytes = testhost::readBytes(path);
  Result<Image> image = readPnm(bytes);
  if (!image) return std::nullopt;
  Picture p{image->width(), image->height(), {}};
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) p.pixels.push_back(image->pixel(x, y));
  return p;
}

std::string quoted(const fs::path &path) { return "'" + path.string() + "'"; }

int run(const std::string &command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string text(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ffmpegReadsGem() { return run("ffmpeg -hide_banner -demuxers 2>/dev/null | grep -q gem_pipe") == 0; }

std::string describe(Rgb c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// FNV-1a over the picture's R, G, B bytes, row by row.
uint64_t digest(const Picture &p) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const Rgb &c : p.pixels)
    for (uint8_t b : {c.r, c.g, c.b}) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

enum class Agreement {
  Exact,            // pixel for pixel
  SameValues,       // one colour of ours for each of FFmpeg's and back (but black): the same values, another palette
  StScale,          // FFmpeg scales ST components by 32 (7 -> 224), ours to 0-255 with rounding (7 -> 255)
  Differs,          // FFmpeg reads the codes otherwise: only the digest checks ours
};

struct Expectation {
  Agreement agreement = Agreement::Exact;
  const char *reason = "";
  uint64_t digest = 0;  // of our picture, looked at when it was taken; 0: none
};

// The files FFmpeg shows otherwise, and why.
const std::map<std::string, Expectation> &knownDifferences() {
  static const std::map<std::string, Expectation> table = {
      {"pc_condo.img", {Agreement::SameValues, "no palette: the four-plane palette stands; FFmpeg shows the VDI colours "
                                               "(its dark grey for value 8, 170-level dark colours)"}},
      {"pc_pc1512.img", {Agreement::SameValues, "no palette: the four-plane palette stands; FFmpeg shows the VDI colours "
                                                "(its dark grey for value 8, 170-level dark colours)"}},
      {"pc_house3.img", {Agreement::SameValues, "3 planes, no palette: the four-plane palette stands; FFmpeg shows the "
                                                "VDI colours"}},
      {"bg_pic.img", {Agreement::SameValues, "FFmpeg leaves the ST palette of this 25-word header unread for 2 planes "
                                             "(a landscape in reds, looked at)", 0xcf4a4da1a8c235afull}},
      {"xaaes_slide.img", {Agreement::SameValues, "8 planes, no palette: our grey default; FFmpeg shows other colours"}},
      {"stsorry.img", {Agreement::StScale, "ST palette words: FFmpeg scales 3-bit components by 32"}},
      {"teststtt.img", {Agreement::StScale, "ST palette words: FFmpeg scales 3-bit components by 32"}},
      {"vision.img", {Agreement::Differs, "FFmpeg carries codes that run past a plane line into the next plane line "
                                          "(pencils in a cup, looked at)", 0x5a277607792cd588ull}},
      {"new8.img", {Agreement::Differs, "FFmpeg carries codes that run past a plane line into the next plane line "
                                        "(an ellipse, looked at)", 0xdad2e697b2b7ca9full}},
      {"vramsnap.img", {Agreement::SameValues, "version 3, no palette: the four-plane palette stands; FFmpeg shows "
                                               "the VDI colours"}},
      {"mouse.img", {Agreement::Differs, "FFmpeg reads this version-1 file as one stream and carries its overlong "
                                         "pattern runs on (16 clean pointer frames, looked at)", 0x7820982fc25a3af3ull}},
      {"xaaes_dbox24.img", {Agreement::Differs, "FFmpeg pads 120-pixel 24-bit lines to 16 pixels and runs out of data "
                                                "(a grey texture to the last line, looked at)", 0x6ffbce7edc6b8251ull}},
  };
  return table;
}

::testing::AssertionResult agree(const Picture &ours, const Picture &theirs, const Expectation &e) {
  if (ours.width != theirs.width || ours.height != theirs.height)
    return ::testing::AssertionFailure() << "ours " << ours.width << " x " << ours.height << ", FFmpeg's "
                                         << theirs.width << " x " << theirs.height;
  std::map<uint32_t, Rgb> oursFor, theirsFor;
  auto key = [](Rgb c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; };
  auto fromSt = [](uint8_t v) { return v % 32 == 0 ? static_cast<int>((v / 32 * 255 + 3) / 7) : -1; };
  for (size_t i = 0; i < ours.pixels.size(); ++i) {
    const Rgb a = ours.pixels[i], b = theirs.pixels[i];
    bool fits = true;
    switch (e.agreement) {
      case Agreement::Exact: fits = a == b; break;
      case Agreement::SameValues:  // the four-plane palette has black twice (values 8 and 15)
        fits = oursFor.emplace(key(b), a).first->second == a &&
               (a == Rgb{0, 0, 0} || theirsFor.emplace(key(a), b).first->second == b);
        break;
      case Agreement::StScale: fits = a.r == fromSt(b.r) && a.g == fromSt(b.g) && a.b == fromSt(b.b); break;
      case Agreement::Differs: break;
    }
    if (!fits)
      return ::testing::AssertionFailure() << "pixel (" << i % ours.width << ", " << i / ours.width << "): ours "
                                           << describe(a) << ", FFmpeg's " << describe(b);
  }
  if (e.digest != 0 && digest(ours) != e.digest)
    return ::testing::AssertionFailure() << "our picture's digest is 0x" << std::hex << digest(ours) << ", not 0x"
                                         << e.digest;
  return ::testing::AssertionSuccess();
}

bool refusedByFfmpeg(const std::string &name) { return name == "16color.img" || name == "16gray.img"; }

std::optional<Picture> convertWithTool(const fs::path &in, const fs::path &out, std::string &message) {
  const fs::path err = out.parent_path() / "stderr";
  const int status =
      run(std::string(DUVOZ_TOOL) + " convert " + quoted(in) + " -o " + quoted(out) + " --format pnm 2> " + quoted(err));
  message = text(err);
  if (status != 0) return std::nullopt;
  return readPicture(out);
}

TEST(FfmpegSamples, EveryRealFileConvertsAndShowsWhatFfmpegShows) {
  const auto files = testhost::sampleFiles();
  if (files.empty()) GTEST_SKIP() << "no sample files in " << testhost::samplesDir();
  if (!ffmpegReadsGem()) GTEST_SKIP() << "no ffmpeg with the gem_pipe reader (scripts/setup-deps installs it)";
  const fs::path dir = freshTempDir();
  size_t compared = 0, refused = 0;
  for (const fs::path &path : files) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    const fs::path theirs = dir / (name + ".ppm"), err = dir / "stderr";
    std::string message;
    const std::optional<Picture> picture = convertWithTool(path, dir / (name + ".pnm"), message);
    if (!picture) {
      ADD_FAILURE() << "duvoz convert failed or wrote no PNM image: " << message;
      continue;
    }
    if (refusedByFfmpeg(name)) {  // checked by the next test
      ++refused;
      continue;
    }

    if (run("ffmpeg -nostdin -v error -y -f gem_pipe -i " + quoted(path) +
            " -frames:v 1 -pix_fmt rgb24 -f image2 -c:v ppm " + quoted(theirs) + " 2> " + quoted(err)) != 0) {
      ADD_FAILURE() << "FFmpeg does not read it: " << text(err);
      continue;
    }
    const std::optional<Picture> ffmpeg = readPicture(theirs);
    ASSERT_TRUE(ffmpeg) << "FFmpeg's output is not a PPM image";
    const auto known = knownDifferences().find(name);
    const Expectation e = known == knownDifferences().end() ? Expectation{} : known->second;
    EXPECT_TRUE(agree(*picture, *ffmpeg, e)) << e.reason;
    ++compared;
  }
  EXPECT_EQ(refused, 2u);
  EXPECT_EQ(compared, files.size() - refused);
}

// The reference decoder, written from the format's facts alone, reads the
// files of the second round of real layouts as FFmpeg does: the count-scaled
// 24-bit photograph and the version-3 snapshots.
TEST(FfmpegSamples, TheReferenceDecoderReadsTheNewLayoutsAsFfmpegDoes) {
  if (!ffmpegReadsGem()) GTEST_SKIP() << "no ffmpeg with the gem_pipe reader (scripts/setup-deps installs it)";
  const fs::path dir = freshTempDir();
  size_t compared = 0;
  for (const char *name : {"bild0005.img", "fsnap16.img", "fsnap32k.img"}) {
    SCOPED_TRACE(name);
    const fs::path path = testhost::samplesDir() / name, theirs = dir / "ffmpeg.ppm";
    if (!fs::exists(path)) continue;
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y -f gem_pipe -i " + quoted(path) +
                  " -frames:v 1 -pix_fmt rgb24 -f image2 -c:v ppm " + quoted(theirs)),
              0);
    const std::optional<Picture> ffmpeg = readPicture(theirs);
    ASSERT_TRUE(ffmpeg);
    const Decoded ours = decodeByReference(testhost::readBytes(path));
    Picture picture{ours.header.width, static_cast<uint32_t>(ours.rows.size()), {}};
    for (const auto &row : ours.rows) picture.pixels.insert(picture.pixels.end(), row.begin(), row.end());
    EXPECT_TRUE(agree(picture, *ffmpeg, Expectation{}));
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "none of the files in " << testhost::samplesDir();
}

// 16color.img and 16gray.img differ only in word 8 (0 and 1) of their
// 9-word header. Their data under an 8-word header is a plain four-plane
// file: 16color.img shows exactly its picture, and 16gray.img shows each
// pixel value v in grey, value 0 white and 15 black (255 - 17 v). The values
// come from the reference decoder's reading of that plain file.
TEST(FfmpegSamples, NineWordFourPlaneFilesShowTheirDataInColourAndInGrey) {
  const fs::path colourFile = testhost::samplesDir() / "16color.img", greyFile = testhost::samplesDir() / "16gray.img";
  if (!fs::exists(colourFile) || !fs::exists(greyFile)) GTEST_SKIP() << "no 16color.img and 16gray.img";
  const fs::path dir = freshTempDir();
  std::vector<uint8_t> plain = testhost::readBytes(colourFile);
  ASSERT_EQ(headerWord(plain, 1), 9);
  ASSERT_EQ(headerWord(plain, 8), 0);
  plain.erase(plain.begin() + 16, plain.begin() + 18);  // word 8 out, the data from byte 16
  plain[3] = 8;
  const fs::path plainFile = dir / "plain.img";
  std::ofstream(plainFile, std::ios::binary)
      .write(reinterpret_cast<const char *>(plain.data()), static_cast<std::streamsize>(plain.size()));

  std::string message;
  const std::optional<Picture> plainPicture = convertWithTool(plainFile, dir / "plain.pnm", message);
  ASSERT_TRUE(plainPicture) << message;
  const std::optional<Picture> colour = convertWithTool(colourFile, dir / "colour.pnm", message);
  ASSERT_TRUE(colour) << message;
  const std::optional<Picture> grey = convertWithTool(greyFile, dir / "grey.pnm", message);
  ASSERT_TRUE(grey) << message;
  EXPECT_TRUE(agree(*colour, *plainPicture, Expectation{}));

  const imgtest::RefImage values = imgtest::referenceDecode(plain);
  ASSERT_EQ(grey->width, values.header.width);
  ASSERT_EQ(grey->height, values.lines.size());
  for (uint32_t y = 0; y < grey->height; ++y)
    for (uint32_t x = 0; x < grey->width; ++x) {
      const uint8_t pair = values.lines[y].bytes[x / 2];
      const uint32_t delivered = x % 2 ? pair & 0x0F : pair >> 4;
      const auto g = static_cast<uint8_t>(255 - 17 * (15 - delivered));  // the pixel value is its complement
      const Rgb got = grey->pixels[size_t{y} * grey->width + x];
      ASSERT_EQ(got, (Rgb{g, g, g})) << "pixel (" << x << ", " << y << "): ours " << describe(got);
    }
}

// mouse.img is 16 frames of a 16 x 16 pointer, one below the other, that
// dissolves a few pixels a frame: the two last rows and columns of every
// frame are white, and each frame keeps only pixels of the one above, in
// their colours. Codes carried past a plane line (FFmpeg's reading) put
// pixels into those margins and back into later frames.
TEST(FfmpegSamples, MouseImgShowsSixteenCleanFrames) {
  const fs::path path = testhost::samplesDir() / "mouse.img";
  if (!fs::exists(path)) GTEST_SKIP() << "no mouse.img in " << testhost::samplesDir();
  const fs::path dir = freshTempDir();
  std::string message;
  const std::optional<Picture> picture = convertWithTool(path, dir / "mouse.pnm", message);
  ASSERT_TRUE(picture) << message;
  ASSERT_EQ(picture->width, 16u);
  ASSERT_EQ(picture->height, 16u * 16u);
  const Rgb white{255, 255, 255};
  auto at = [&](uint32_t x, uint32_t y) { return picture->pixels[size_t{y} * 16 + x]; };
  uint32_t previousCount = 16 * 16 + 1;
  for (uint32_t frame = 0; frame < 16; ++frame) {
    SCOPED_TRACE(::testing::Message() << "frame " << frame);
    uint32_t count = 0;
    for (uint32_t y = 16 * frame; y < 16 * frame + 16; ++y)
      for (uint32_t x = 0; x < 16; ++x) {
        const Rgb c = at(x, y);
        if (c == white) continue;
        ++count;
        ASSERT_TRUE(x < 14 && y % 16 < 14) << "pixel (" << x << ", " << y << ") in the margin: " << describe(c);
        if (frame > 0) {
          ASSERT_EQ(c, at(x, y - 16)) << "pixel (" << x << ", " << y << ") is not the frame above's";
        }
      }
    EXPECT_LT(count, previousCount) << "no pixel dissolved";
    previousCount = count;
  }
  EXPECT_EQ(previousCount, 0u) << "the last frame is empty";
}

// A BMP of jinnee4.img made elsewhere holds the XIMG palette and, per pixel,
// the plane value: colour for colour our picture.
TEST(FfmpegSamples, Jinnee4EqualsTheBmpMadeElsewhere) {
  const fs::path img = testhost::samplesDir() / "jinnee4.img";
  const std::vector<uint8_t> bmp = testhost::readBytes(testhost::samplesDir() / "ref" / "jinnee4.bmp");
  if (!fs::exists(img) || bmp.size() < 118) GTEST_SKIP() << "no jinnee4.img and ref/jinnee4.bmp in " << testhost::samplesDir();
  const fs::path ours = freshTempDir() / "jinnee4.pnm";
  ASSERT_EQ(run(std::string(DUVOZ_TOOL) + " convert " + quoted(img) + " -o " + quoted(ours) + " --format pnm"), 0);
  const std::optional<Picture> picture = readPicture(ours);
  ASSERT_TRUE(picture);

  auto le = [&](size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | bmp.at(at + static_cast<size_t>(i));
    return v;
  };
  ASSERT_EQ(le(28, 2), 4u) << "not a 4-bit BMP";
  const uint32_t width = le(18, 4), height = le(22, 4), offset = le(10, 4);
  const size_t palette = 14 + le(14, 4);
  ASSERT_EQ(picture->width, width);
  ASSERT_EQ(picture->height, height);
  const uint32_t stride = (width + 7) / 8 * 4;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t pair = bmp.at(offset + size_t{height - 1 - y} * stride + x / 2);  // stored bottom-up
      const uint32_t index = x % 2 ? pair & 0x0F : pair >> 4;
      const Rgb want{static_cast<uint8_t>(le(palette + 4 * index + 2, 1)), static_cast<uint8_t>(le(palette + 4 * index + 1, 1)),
                     static_cast<uint8_t>(le(palette + 4 * index, 1))};
      const Rgb got = picture->pixels[size_t{y} * width + x];
      ASSERT_EQ(got, want) << "pixel (" << x << ", " << y << "): ours " << describe(got) << ", the BMP's "
                           << describe(want);
    }
}

// FFmpeg reads the XIMG and TIMG files duvoz encode writes to exactly their
// pixels (of the planar ones, it reads 2, 4 and 8 planes only), and so the
// count-scaled 24-bit and the version-3 one-stream files.
// It pads chunky XIMG lines to 8 (16-bit) or 16 pixels (24-bit), so the
// widths of those are multiples of 16, where every padding is none; the
// version-3 lines have no padding, at any width. The count-scaled lines
// are as long as 24 plane lines, padded to 8 pixels, where FFmpeg reads 3
// bytes a pixel and no more: they agree at multiples of 8 only.
TEST(FfmpegSamples, FfmpegReadsTheFilesTheEncoderWrites) {
  if (!ffmpegReadsGem()) GTEST_SKIP() << "no ffmpeg with the gem_pipe reader (scripts/setup-deps installs it)";
  const fs::path dir = freshTempDir();
  struct Case {
    ImgKind kind;
    std::vector<Rgb> colours;
    uint32_t width = 48;
  };
  const Case cases[] = {
      {ImgKind::Ximg2, randomColours(4, 8, 1)},
      {ImgKind::Ximg4, randomColours(16, 8, 3)},
      {ImgKind::Ximg8, randomColours(256, 8, 5)}, {ImgKind::Ximg16, randomColours(500, 565, 6)},
      {ImgKind::Ximg24, {}},                      {ImgKind::Timg, randomColours(500, 5, 7)},
      {ImgKind::Rgb24x3, {}},                     {ImgKind::Ximg2V3, randomColours(4, 8, 11)},
      {ImgKind::Ximg4V3, randomColours(16, 8, 13)}, {ImgKind::Ximg8V3, randomColours(256, 8, 15)},
      {ImgKind::Rgb24x3, {}, 8},                  {ImgKind::Rgb24x3, {}, 24},
      {ImgKind::Ximg4V3, randomColours(16, 8, 17), 13},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << kindName(c.kind) << ", width " << c.width);
    const Image image = makeImage(c.width, 40, PixelFormat::Rgb8, runs(c.colours, 9, 30, 6, c.width, 40));
    const std::vector<uint8_t> file = encodeOrFail(image, {.kind = c.kind});
    const fs::path img = dir / "in.img", ppm = dir / "out.ppm";
    std::ofstream(img, std::ios::binary).write(reinterpret_cast<const char *>(file.data()),
                                               static_cast<std::streamsize>(file.size()));
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y -f gem_pipe -i " + quoted(img) +
                  " -frames:v 1 -pix_fmt rgb24 -f image2 -c:v ppm " + quoted(ppm)),
              0);
    const std::optional<Picture> theirs = readPicture(ppm);
    ASSERT_TRUE(theirs);
    ASSERT_EQ(theirs->width, image.width());
    ASSERT_EQ(theirs->height, image.height());
    for (uint32_t y = 0; y < image.height(); ++y)
      for (uint32_t x = 0; x < image.width(); ++x)
        ASSERT_EQ(theirs->pixels[size_t{y} * image.width() + x], image.pixel(x, y)) << "pixel (" << x << ", " << y << ")";
  }
}

}  // namespace
}  // namespace duvoz::encode::testing
