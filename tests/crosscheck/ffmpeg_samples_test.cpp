// Every real sample converts with duvoz convert (but the two 9-word headers
// whose plane count does not fit their kind) and shows what FFmpeg's reader
// (-f gem_pipe) shows, wherever FFmpeg reads the file. Where the two readings
// differ for a known reason, the table names it and checks ours another way:
// the same pixel values under another palette, FFmpeg's ST scale, or the
// digest of a picture that was looked at. And FFmpeg reads the encoder's
// XIMG and TIMG files back to their pixels.
#include "tests/encode/encode_fixtures.h"

#include "encode/pnm_reader.h"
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

TEST(FfmpegSamples, EveryRealFileConvertsAndShowsWhatFfmpegShows) {
  const auto files = testhost::sampleFiles();
  if (files.empty()) GTEST_SKIP() << "no sample files in " << testhost::samplesDir();
  if (!ffmpegReadsGem()) GTEST_SKIP() << "no ffmpeg with the gem_pipe reader (scripts/setup-deps installs it)";
  const fs::path dir = freshTempDir();
  size_t compared = 0;
  for (const fs::path &path : files) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    const fs::path ours = dir / (name + ".pnm"), theirs = dir / (name + ".ppm"), err = dir / "stderr";
    const int status = run(std::string(DUVOZ_TOOL) + " convert " + quoted(path) + " -o " + quoted(ours) +
                           " --format pnm 2> " + quoted(err));
    const std::string message = text(err);
    if (name == "16color.img" || name == "16gray.img") {  // 9-word headers whose planes do not fit the kind
      EXPECT_NE(status, 0);
      EXPECT_EQ(message.rfind("duvoz: " + path.string() + ": has 4 planes, which the module delivers as ", 0), 0u)
          << message;
      EXPECT_FALSE(fs::exists(ours));
      continue;
    }
    ASSERT_EQ(status, 0) << message;
    const std::optional<Picture> picture = readPicture(ours);
    ASSERT_TRUE(picture) << "our output is not a PNM image";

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
  EXPECT_EQ(compared, files.size() - 2);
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
// pixels (of the planar ones, it reads 2, 4 and 8 planes only).
// It pads chunky lines to 8 (16-bit) or 16 pixels (24-bit), so the
// widths here are multiples of 16, where every padding is none.
TEST(FfmpegSamples, FfmpegReadsTheFilesTheEncoderWrites) {
  if (!ffmpegReadsGem()) GTEST_SKIP() << "no ffmpeg with the gem_pipe reader (scripts/setup-deps installs it)";
  const fs::path dir = freshTempDir();
  struct Case {
    ImgKind kind;
    std::vector<Rgb> colours;
  };
  const Case cases[] = {
      {ImgKind::Ximg2, randomColours(4, 8, 1)},
      {ImgKind::Ximg4, randomColours(16, 8, 3)},
      {ImgKind::Ximg8, randomColours(256, 8, 5)}, {ImgKind::Ximg16, randomColours(500, 565, 6)},
      {ImgKind::Ximg24, {}},                      {ImgKind::Timg, randomColours(500, 5, 7)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(kindName(c.kind));
    const Image image = makeImage(48, 40, PixelFormat::Rgb8, runs(c.colours, 9, 30, 6, 48, 40));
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
