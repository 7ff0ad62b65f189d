// SPDX-License-Identifier: MIT
// The gdk-pixbuf loader as GTK programs meet it: found through a loader
// cache made by gdk-pixbuf-query-loaders and the image/x-gem MIME entry, it
// reads the samples with the pixels of `duvoz convert`, incrementally for
// any cutting of the input, through gdk-pixbuf-thumbnailer too, and answers
// broken files with a GError.
#include "tool_reference.h"

#include "tests/support/img_builder.h"
#include "tests/support/samples.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

using duvoz::integrationtest::convertedByTool;
using duvoz::integrationtest::runProgram;
using duvoz::integrationtest::scratchDir;
using duvoz::testhost::ImgCodes;
using duvoz::testhost::ImgHeader;
using duvoz::testhost::imgFile;

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, Unref>;
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, Unref>;

struct ErrorHolder {
  GError *error = nullptr;
  ~ErrorHolder() { g_clear_error(&error); }
  std::string text() const { return error != nullptr ? error->message : "no error"; }
};

// Width, height and 8-bit RGB of a picture, whatever its channels.
struct Rgb {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  bool operator==(const Rgb &) const = default;
};

Rgb rgbOf(GdkPixbuf *pixbuf) {
  Rgb out;
  if (pixbuf == nullptr) return out;
  out.width = gdk_pixbuf_get_width(pixbuf);
  out.height = gdk_pixbuf_get_height(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar *base = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int c = 0; c < 3; ++c) out.pixels.push_back(base[y * stride + x * channels + c]);
  return out;
}

Rgb loadRgb(const std::filesystem::path &path) {
  ErrorHolder e;
  PixbufPtr pixbuf(gdk_pixbuf_new_from_file(path.c_str(), &e.error));
  EXPECT_TRUE(pixbuf) << path << ": " << e.text();
  return rgbOf(pixbuf.get());
}

struct Sample {
  std::filesystem::path img;
  std::optional<std::filesystem::path> reference;
};

std::vector<Sample> samples() {
  std::vector<Sample> out;
  for (const auto &img : duvoz::testhost::sampleFiles()) out.push_back({img, convertedByTool(img)});
  return out;
}

// The environment the system's thumbnailer needs to load this build's
// loader: a sanitized loader needs the sanitizer's runtime loaded first.
std::vector<std::string> thumbnailerEnvironment(std::vector<std::string> more = {}) {
#ifdef DUVOZ_SANITIZER_PRELOAD
  more.push_back("LD_PRELOAD=" DUVOZ_SANITIZER_PRELOAD);
  more.push_back("ASAN_OPTIONS=detect_leaks=0");  // the thumbnailer's own, not the loader's
#endif
  return more;
}

#if !defined(DUVOZ_THUMBNAILER)
#define DUVOZ_THUMBNAILER ""
#define SKIP_WITHOUT_THUMBNAILER() \
  GTEST_SKIP() << "gdk-pixbuf-thumbnailer not found (Debian: libgdk-pixbuf2.0-bin)"
#elif defined(DUVOZ_SANITIZED) && !defined(DUVOZ_SANITIZER_PRELOAD)
#define SKIP_WITHOUT_THUMBNAILER() \
  GTEST_SKIP() << "no sanitizer runtime to preload into the system's gdk-pixbuf-thumbnailer"
#else
#define SKIP_WITHOUT_THUMBNAILER() (void)0
#endif

#define SKIP_WITHOUT_SAMPLES(list) \
  if ((list).empty()) GTEST_SKIP() << "no sample files in " << duvoz::testhost::samplesDir()

TEST(GdkPixbufLoader, ReadsTheSamplesWithTheToolsPixels) {
  auto list = samples();
  SKIP_WITHOUT_SAMPLES(list);
  int compared = 0;
  for (const auto &s : list) {
    SCOPED_TRACE(s.img.filename().string());
    ErrorHolder e;
    PixbufPtr pixbuf(gdk_pixbuf_new_from_file(s.img.c_str(), &e.error));
    if (!s.reference) {
      EXPECT_FALSE(pixbuf) << "the tool refuses this file";
      ASSERT_NE(e.error, nullptr);
      EXPECT_EQ(e.error->domain, GDK_PIXBUF_ERROR);
      continue;
    }
    ASSERT_TRUE(pixbuf) << e.text();
    GdkPixbufFormat *format = gdk_pixbuf_get_file_info(s.img.c_str(), nullptr, nullptr);
    ASSERT_NE(format, nullptr);
    gchar *name = gdk_pixbuf_format_get_name(format);
    EXPECT_STREQ(name, "gemimg");
    g_free(name);
    EXPECT_TRUE(rgbOf(pixbuf.get()) == loadRgb(*s.reference)) << "pixels differ from duvoz convert";
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

// Every layout that `duvoz encode` writes, each of which the tool converts:
// shown with the tool's pixels.
TEST(GdkPixbufLoader, ReadsEveryEncodedLayoutWithTheToolsPixels) {
  auto files = duvoz::integrationtest::encodedVariants();
  ASSERT_GE(files.size(), 14u) << "duvoz encode wrote " << files.size() << " of 14 layouts";
  for (const auto &img : files) {
    SCOPED_TRACE(img.filename().string());
    auto reference = convertedByTool(img);
    ASSERT_TRUE(reference) << "the tool refuses it";
    ErrorHolder e;
    PixbufPtr pixbuf(gdk_pixbuf_new_from_file(img.c_str(), &e.error));
    ASSERT_TRUE(pixbuf) << e.text();
    EXPECT_TRUE(rgbOf(pixbuf.get()) == loadRgb(*reference)) << "pixels differ from duvoz convert";
  }
}

struct IncrementalLoad {
  Rgb picture;
  int updatesBeforeClose = 0;
  std::vector<bool> rowsUpdated;
  std::string error;
};

void onAreaUpdated(GdkPixbufLoader *, gint, gint y, gint, gint height, gpointer data) {
  auto *load = static_cast<IncrementalLoad *>(data);
  for (int row = y; row < y + height; ++row)
    if (row >= 0 && static_cast<size_t>(row) < load->rowsUpdated.size()) load->rowsUpdated[static_cast<size_t>(row)] = true;
  ++load->updatesBeforeClose;
}

void onSizePrepared(GdkPixbufLoader *, gint, gint height, gpointer data) {
  static_cast<IncrementalLoad *>(data)->rowsUpdated.assign(static_cast<size_t>(height), false);
}

IncrementalLoad loadInPieces(const std::vector<uint8_t> &bytes, size_t piece) {
  IncrementalLoad load;
  ErrorHolder e;
  LoaderPtr loader(gdk_pixbuf_loader_new_with_type("gemimg", &e.error));
  if (!loader) {
    load.error = e.text();
    return load;
  }
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(onSizePrepared), &load);
  g_signal_connect(loader.get(), "area-updated", G_CALLBACK(onAreaUpdated), &load);
  bool ok = true;
  for (size_t at = 0; ok && at < bytes.size(); at += piece)
    ok = gdk_pixbuf_loader_write(loader.get(), bytes.data() + at, std::min(piece, bytes.size() - at), &e.error);
  int before = load.updatesBeforeClose;
  ok = gdk_pixbuf_loader_close(loader.get(), ok ? &e.error : nullptr) && ok;
  load.updatesBeforeClose = before;
  if (!ok) load.error = e.text();
  if (ok) load.picture = rgbOf(gdk_pixbuf_loader_get_pixbuf(loader.get()));
  return load;
}

TEST(GdkPixbufLoader, IncrementalLoadEqualsTheWholeFileForEveryCutting) {
  auto list = samples();
  SKIP_WITHOUT_SAMPLES(list);
  for (const auto &s : list) {
    if (!s.reference) continue;
    SCOPED_TRACE(s.img.filename().string());
    auto bytes = duvoz::testhost::readBytes(s.img);
    Rgb whole = loadRgb(s.img);
    for (size_t piece : {size_t{1}, size_t{4095}, bytes.size()}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
      IncrementalLoad load = loadInPieces(bytes, piece);
      ASSERT_EQ(load.error, "");
      EXPECT_TRUE(load.picture == whole) << "pixels differ from the whole-file load";
      EXPECT_TRUE(std::all_of(load.rowsUpdated.begin(), load.rowsUpdated.end(), [](bool b) { return b; }))
          << "a row was never announced";
      // Lines come while the data arrives, not all at the close (a resume
      // waits for 64 new bytes at least); except for chunky true colour,
      // whose line padding the module picks from the codes of the first
      // lines, so the loader waits for the whole file.
      const uint16_t planes = bytes.size() >= 6 ? static_cast<uint16_t>(bytes[4] << 8 | bytes[5]) : 0;
      const bool chunky = planes == 16 || planes == 24 || planes == 32;
      if (piece == 1 && bytes.size() > 1024 && !chunky) {
        EXPECT_GT(load.updatesBeforeClose, 0);
      }
    }
  }
}

// Asked for a smaller picture, the loader averages the rows into it as they
// arrive: black above; below, each byte four black pixels and four white.
// At a quarter of the width the target columns alternate; at a sixteenth
// (the byte-at-once path) they are the mean grey.
TEST(GdkPixbufLoader, SmallerSizeAveragesTheRowsWhileTheyArrive) {
  ImgCodes codes;
  codes.repeat(128).bits(std::vector<uint8_t>(32, 0xFF));
  codes.repeat(128).bits(std::vector<uint8_t>(32, 0xF0));
  auto bytes = imgFile(ImgHeader{.width = 256, .height = 256}, codes);
  struct Size {
    int width, height;
    std::vector<uint8_t> lowerRow;  // one RGB row of the lower half
  };
  std::vector<uint8_t> alternating;
  for (int x = 0; x < 64; ++x) alternating.insert(alternating.end(), 3, x % 2 == 0 ? 0 : 255);
  for (const Size &size : {Size{64, 32, alternating}, Size{16, 8, std::vector<uint8_t>(3 * 16, 128)}}) {
    for (size_t piece : {size_t{1}, bytes.size()}) {
      SCOPED_TRACE(std::to_string(size.width) + " pixels wide, pieces of " + std::to_string(piece) + " bytes");
      ErrorHolder e;
      LoaderPtr loader(gdk_pixbuf_loader_new_with_type("gemimg", &e.error));
      ASSERT_TRUE(loader) << e.text();
      gdk_pixbuf_loader_set_size(loader.get(), size.width, size.height);
      bool ok = true;
      for (size_t at = 0; ok && at < bytes.size(); at += piece)
        ok = gdk_pixbuf_loader_write(loader.get(), bytes.data() + at, std::min(piece, bytes.size() - at), &e.error);
      ok = gdk_pixbuf_loader_close(loader.get(), ok ? &e.error : nullptr) && ok;
      ASSERT_TRUE(ok) << e.text();
      Rgb picture = rgbOf(gdk_pixbuf_loader_get_pixbuf(loader.get()));
      ASSERT_EQ(picture.width, size.width);
      ASSERT_EQ(picture.height, size.height);
      const size_t rowBytes = 3 * static_cast<size_t>(size.width);
      for (int y = 0; y < size.height; ++y) {
        std::vector<uint8_t> row(picture.pixels.begin() + static_cast<std::ptrdiff_t>(rowBytes) * y,
                                 picture.pixels.begin() + static_cast<std::ptrdiff_t>(rowBytes) * (y + 1));
        EXPECT_EQ(row, y < size.height / 2 ? std::vector<uint8_t>(rowBytes, 0) : size.lowerRow) << "row " << y;
      }
    }
  }
}

// A header that claims 20000 x 20000 pixels: more than a viewer shows at
// full size, but a 128-pixel thumbnail needs only the thumbnail.
TEST(GdkPixbufLoader, ThumbnailOfAHeaderBombAndNoFullSizeLoad) {
  auto bytes = imgFile(ImgHeader{.width = 20000, .height = 20000}, ImgCodes());
  auto path = scratchDir() / "bomb.img";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ErrorHolder full;
  PixbufPtr whole(gdk_pixbuf_new_from_file(path.c_str(), &full.error));
  EXPECT_FALSE(whole);
  EXPECT_NE(full.text().find("image too large (20000 x 20000 = 400000000 pixels; the limit is 16777216)"),
            std::string::npos) << full.text();
  ErrorHolder small;
  PixbufPtr thumbnail(gdk_pixbuf_new_from_file_at_size(path.c_str(), 128, 128, &small.error));
  ASSERT_TRUE(thumbnail) << small.text();
  EXPECT_EQ(gdk_pixbuf_get_width(thumbnail.get()), 128);
  EXPECT_EQ(gdk_pixbuf_get_height(thumbnail.get()), 128);
}

// The work of an incremental load is linear in the bytes received, whatever
// the size of the pieces: one line of half a million codes that write
// nothing (1 MB) takes about as long in pieces of 1, 16 and 65536 bytes.
// Timed as a ratio, the best of three each; a resume from the line's start
// after every piece made the one-byte load some 10000 times slower.
TEST(GdkPixbufLoader, IncrementalLoadIsLinearWhateverThePieceSize) {
  auto bytes = imgFile(ImgHeader{.width = 16, .height = 1}, ImgCodes());
  for (int i = 0; i < 500'000; ++i) bytes.insert(bytes.end(), {0x80, 0x00});
  auto tail = ImgCodes().bits({0x0F, 0xF0}).bytes();
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  auto best = [&bytes](size_t piece) {
    double fastest = 1e9;
    for (int run = 0; run < 3; ++run) {
      auto start = std::chrono::steady_clock::now();
      IncrementalLoad load = loadInPieces(bytes, piece);
      std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      EXPECT_EQ(load.error, "");
      fastest = std::min(fastest, took.count());
    }
    return fastest;
  };
  double large = best(65536), sixteen = best(16), one = best(1);
  RecordProperty("seconds_65536", std::to_string(large));
  RecordProperty("seconds_16", std::to_string(sixteen));
  RecordProperty("seconds_1", std::to_string(one));
  std::printf("1 MB in pieces of 65536, 16 and 1 bytes: %.4f s, %.4f s, %.4f s\n", large, sixteen, one);
  EXPECT_LT(sixteen / large, 50.0);
  EXPECT_LT(one / large, 50.0);
}

TEST(GdkPixbufLoader, ThumbnailerShowsTheSamples) {
  SKIP_WITHOUT_THUMBNAILER();
  auto list = samples();
  SKIP_WITHOUT_SAMPLES(list);
  for (const auto &s : list) {
    SCOPED_TRACE(s.img.filename().string());
    auto thumbnail = scratchDir() / (s.img.stem().string() + ".thumbnail.png");
    if (!s.reference) {
      std::string errors;
      EXPECT_GT(runProgram({DUVOZ_THUMBNAILER, "-s", "128", s.img.string(), thumbnail.string()},
                           thumbnailerEnvironment(), &errors),
                0);
      EXPECT_NE(errors.find("GEM IMG file: has "), std::string::npos) << "the refusal's own message: " << errors;
      continue;
    }
    Rgb reference = loadRgb(*s.reference);
    // At the picture's own size the thumbnail is the picture, unscaled.
    std::string size = std::to_string(std::max(reference.width, reference.height));
    ASSERT_EQ(runProgram({DUVOZ_THUMBNAILER, "-s", size, s.img.string(), thumbnail.string()},
                         thumbnailerEnvironment()),
              0);
    EXPECT_TRUE(loadRgb(thumbnail) == reference) << "thumbnail differs from duvoz convert";
  }
}

TEST(GdkPixbufLoader, ThumbnailerWithoutTheModuleFailsCleanly) {
  SKIP_WITHOUT_THUMBNAILER();
  auto img = scratchDir() / "no-module.img";
  auto bytes = imgFile(ImgHeader{.width = 8, .height = 1}, ImgCodes().solid(true, 1));
  std::ofstream(img, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::string errors;
  int status = runProgram({DUVOZ_THUMBNAILER, "-s", "8", img.string(), (scratchDir() / "no-module.png").string()},
                          thumbnailerEnvironment({"DUVOZ_MODULE=" + (scratchDir() / "missing" / "libduvoz_oza.so").string()}),
                          &errors);
  EXPECT_GT(status, 0) << "exits with a failure, not a crash";
  EXPECT_NE(errors.find("GEM IMG file: module not found: "), std::string::npos) << errors;
}

struct BrokenCase {
  const char *what;
  std::vector<uint8_t> bytes;
  const char *message;  // of the GError
};

std::vector<BrokenCase> brokenFiles() {
  const std::string text = "A text file is not a picture.\n";
  return {
      {"header cut short", {0x00, 0x01, 0x00, 0x08, 0x00, 0x01, 0x00, 0x02, 0x00},
       "GEM IMG file: not a GEM IMG file (9 bytes, too short for a header)"},
      {"a text file", {text.begin(), text.end()},
       "GEM IMG file: not a GEM IMG file (version 16672, header length 29797 words, 30836 planes)"},
      {"header of 5 words", imgFile(ImgHeader{.headerLength = 5, .width = 8, .height = 1}, ImgCodes().solid(true, 1)),
       "GEM IMG file: not a GEM IMG file (version 1, header length 5 words, 1 planes)"},
      {"no pixels", imgFile(ImgHeader{.width = 0, .height = 4}, ImgCodes().solid(true, 1)),
       "GEM IMG file: empty image (0 x 4 pixels)"},
      {"twelve planes", imgFile(ImgHeader{.planes = 12, .width = 8, .height = 1}, ImgCodes().solid(true, 2)),
       "GEM IMG file: this kind of IMG file is not shown: its colours would be wrong"},
      {"65535 x 65535", imgFile(ImgHeader{.width = 65535, .height = 65535}, ImgCodes().solid(true, 1)),
       "GEM IMG file: image too large (65535 x 65535 = 4294836225 pixels; the limit is 16777216)"},
  };
}

// The header's pixel size goes on as gdk-pixbuf's own loaders hand on a
// PNG's pHYs: the options x-dpi and y-dpi, scaled with a smaller picture.
TEST(GdkPixbufLoader, HandsThePixelSizeOnAsDotsPerInch) {
  struct Case {
    uint16_t widthUm, heightUm;
    int size;  // asked for; 0: full size
    const char *xDpi, *yDpi;
  };
  for (Case c : {Case{169, 372, 0, "150", "68"}, Case{169, 372, 32, "75", "34"}, Case{0, 0, 0, nullptr, nullptr}}) {
    SCOPED_TRACE(std::to_string(c.widthUm) + " x " + std::to_string(c.heightUm) + " um at " + std::to_string(c.size));
    auto bytes = imgFile(ImgHeader{.planes = 1, .pixelWidth = c.widthUm, .pixelHeight = c.heightUm, .width = 64,
                                   .height = 64},
                         ImgCodes().repeat(64).solid(true, 8));
    ErrorHolder e;
    LoaderPtr loader(gdk_pixbuf_loader_new_with_type("gemimg", &e.error));
    ASSERT_TRUE(loader) << e.text();
    if (c.size != 0) gdk_pixbuf_loader_set_size(loader.get(), c.size, c.size);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &e.error)) << e.text();
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader.get(), &e.error)) << e.text();
    GdkPixbuf *pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    ASSERT_NE(pixbuf, nullptr);
    const char *x = gdk_pixbuf_get_option(pixbuf, "x-dpi"), *y = gdk_pixbuf_get_option(pixbuf, "y-dpi");
    EXPECT_EQ(x == nullptr ? "none" : std::string(x), c.xDpi == nullptr ? "none" : c.xDpi);
    EXPECT_EQ(y == nullptr ? "none" : std::string(y), c.yDpi == nullptr ? "none" : c.yDpi);
  }
}

TEST(GdkPixbufLoader, BrokenFilesGiveAGError) {
  for (const auto &c : brokenFiles()) {
    SCOPED_TRACE(c.what);
    auto path = scratchDir() / "broken.img";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    ErrorHolder e;
    PixbufPtr pixbuf(gdk_pixbuf_new_from_file(path.c_str(), &e.error));
    EXPECT_FALSE(pixbuf);
    ASSERT_NE(e.error, nullptr);
    EXPECT_EQ(e.error->domain, GDK_PIXBUF_ERROR);
    for (size_t piece : {size_t{1}, c.bytes.size()}) {
      std::string error = loadInPieces(c.bytes, piece).error;
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
  }
}

// Codes that make no sense still make a picture: the module decodes any
// bytes, and nothing outside a buffer is touched.
TEST(GdkPixbufLoader, GarbageAfterAGoodHeaderStillLoads) {
  std::vector<uint8_t> noise(5000);
  uint32_t state = 12345;
  for (auto &b : noise) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  for (const auto &header : {ImgHeader{.width = 333, .height = 77}, ImgHeader{.planes = 4, .width = 101, .height = 50}}) {
    auto bytes = imgFile(header, noise);
    IncrementalLoad whole = loadInPieces(bytes, bytes.size());
    ASSERT_EQ(whole.error, "");
    EXPECT_EQ(whole.picture.width, header.width);
    EXPECT_TRUE(loadInPieces(bytes, 4095).picture == whole.picture);
  }
}

}  // namespace

int main(int argc, char **argv) {
  // Before gdk-pixbuf and GIO read them: this build's loader cache and MIME
  // entry, and this build's module.
  setenv("GDK_PIXBUF_MODULE_FILE", DUVOZ_LOADER_CACHE, 1);
  const char *dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string dirs = std::string(DUVOZ_MIME_ROOT) + ":" +
                     (dataDirs != nullptr && *dataDirs != '\0' ? dataDirs : "/usr/local/share:/usr/share");
  setenv("XDG_DATA_DIRS", dirs.c_str(), 1);
  setenv("DUVOZ_MODULE", DUVOZ_MODULE_PATH, 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
