// SPDX-License-Identifier: MIT
// The Qt image plug-in as Qt programs meet it: found through QT_PLUGIN_PATH,
// QImageReader reads the samples with the pixels of `duvoz convert`, in the
// formats that keep the module's pixels, and answers broken files with a
// null QImage.
#include "tool_reference.h"

#include "tests/support/img_builder.h"
#include "tests/support/samples.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using duvoz::integrationtest::convertedByTool;
using duvoz::testhost::ImgCodes;
using duvoz::testhost::ImgHeader;
using duvoz::testhost::imgFile;

// The plug-in's messages (the reasons for a refusal).
std::vector<std::string> &warnings() {
  // Created on first use and shared by all tests of the process, so a test that looks at the list
  // clears it just before its own read.
  static std::vector<std::string> seen;
  return seen;
}

// Takes the place of Qt's default handler once main() installs it: warnings go to the list,
// messages of other types are dropped.
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message) {
  if (type == QtWarningMsg) warnings().push_back(message.toStdString());
}

// QByteArray copies the bytes here, so the result may outlive the vector and a temporary can be
// passed.
QByteArray bytesOf(const std::vector<uint8_t> &v) {
  return QByteArray(reinterpret_cast<const char *>(v.data()), static_cast<qsizetype>(v.size()));
}

// `reason`: why the plug-in failed, which it gives as the image text "Error".
QImage readFrom(const QByteArray &bytes, QString *error = nullptr, QString *reason = nullptr) {
  // Declared before the reader, which keeps only a pointer to it, so it is destroyed after the
  // reader. The data goes in before open(), because QBuffer ignores setData() while it is open.
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);  // no format given: chosen by content
  QImage image = reader.read();
  // Both texts are fetched after read(), since it is the read that fails and sets them.
  if (error != nullptr) *error = reader.errorString();
  if (reason != nullptr) *reason = reader.text("Error");
  return image;
}

// The plug-in's image and the tool's PNG may be stored in different formats, so both are brought
// to RGB888 and only colours count. Two null images compare equal, which is why callers assert a
// non-null image first.
bool samePixels(const QImage &a, const QImage &b) {
  return a.size() == b.size() && a.convertToFormat(QImage::Format_RGB888) == b.convertToFormat(QImage::Format_RGB888);
}

// A macro and not a function: GTEST_SKIP returns from the function it stands in, which has to be
// the test itself.
#define SKIP_WITHOUT_SAMPLES(list) \
  if ((list).empty()) GTEST_SKIP() << "no sample files in " << duvoz::testhost::samplesDir()

TEST(QtImagePlugin, OffersTheFormat) {
  auto formats = QImageReader::supportedImageFormats();
  EXPECT_TRUE(formats.contains("img"));
  EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("image/x-gem"));
}

TEST(QtImagePlugin, ReadsTheSamplesWithTheToolsPixels) {
  auto files = duvoz::testhost::sampleFiles();
  SKIP_WITHOUT_SAMPLES(files);
  // Counts the files that both sides accept. If the tool refused every sample, the loop would
  // compare no pixels, and the check after it fails the test for that.
  int compared = 0;
  for (const auto &img : files) {
    SCOPED_TRACE(img.filename().string());
    auto reference = convertedByTool(img);
    QImageReader reader(QString::fromStdString(img.string()));
    // Asked before read(), because Qt may answer with an empty format once the image has been
    // read.
    QByteArray format = reader.format();
    QImage image = reader.read();
    // A refusal by the tool is a result too: the plug-in must refuse the same file.
    if (!reference) {
      EXPECT_TRUE(image.isNull()) << "the tool refuses this file";
      continue;
    }
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(format, "img");
    EXPECT_TRUE(image.format() == QImage::Format_Mono || image.format() == QImage::Format_Indexed8 ||
                image.format() == QImage::Format_RGB888);
    EXPECT_TRUE(samePixels(image, QImage(QString::fromStdString(reference->string()))))
        << "pixels differ from duvoz convert";
    // By content alone, from a device that has no name.
    EXPECT_TRUE(samePixels(readFrom(bytesOf(duvoz::testhost::readBytes(img))), image));
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

// Every layout that `duvoz encode` writes, each of which the tool converts:
// shown with the tool's pixels.
TEST(QtImagePlugin, ReadsEveryEncodedLayoutWithTheToolsPixels) {
  // The list holds only the layouts whose encoding succeeded, so its size shows whether one
  // failed.
  auto files = duvoz::integrationtest::encodedVariants();
  ASSERT_GE(files.size(), 14u) << "duvoz encode wrote " << files.size() << " of 14 layouts";
  for (const auto &img : files) {
    SCOPED_TRACE(img.filename().string());
    auto reference = convertedByTool(img);
    // ASSERT and not EXPECT, as the optional is dereferenced below.
    ASSERT_TRUE(reference) << "the tool refuses it";
    QImage image = QImageReader(QString::fromStdString(img.string())).read();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(samePixels(image, QImage(QString::fromStdString(reference->string()))));
  }
}

// Each kind in the format that keeps its pixels; the palette kinds carry
// the module's palette.
TEST(QtImagePlugin, FormatsAndPalettesByKind) {
  std::vector<uint8_t> bits(16 * 3 + 1);
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(i * 37);
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    QImage::Format format;
  };
  const std::vector<Case> cases = {
      {"mono", imgFile(ImgHeader{.width = 16, .height = 2}, ImgCodes().bits({0x0F, 0xF0}).bits({0xAA, 0x55})),
       QImage::Format_Mono},
      {"four planes", imgFile(ImgHeader{.planes = 4, .width = 8, .height = 1}, ImgCodes().bits({0x0F}).bits({0x33}).bits({0x55}).bits({0xFF})),
       QImage::Format_Indexed8},
      {"8 bits", imgFile(ImgHeader{.headerLength = 9, .planes = 8, .width = 16, .height = 1, .word8 = 1}, ImgCodes().bits({bits.begin(), bits.begin() + 16})),
       QImage::Format_Indexed8},
      {"24 bits", imgFile(ImgHeader{.headerLength = 9, .planes = 24, .width = 16, .height = 1, .word8 = 0}, ImgCodes().bits({bits.begin(), bits.begin() + 48})),
       QImage::Format_RGB888},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    QImage image = readFrom(bytesOf(c.bytes));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.format(), c.format);
    // The tool needs a file, so the same bytes are written out. The name comes from `what`, which
    // must be different for each case, because convertedByTool() remembers its results by path.
    auto path = duvoz::integrationtest::scratchDir() / (std::string(c.what) + ".img");
    QFile out(QString::fromStdString(path.string()));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytesOf(c.bytes));
    // Closing flushes the data before the tool, a separate process, opens the file.
    out.close();
    auto reference = convertedByTool(path);
    ASSERT_TRUE(reference);
    EXPECT_TRUE(samePixels(image, QImage(QString::fromStdString(reference->string()))));
  }
  // The indices follow the order of the table above: 1 is the four-plane case, 2 the 8-bit one.
  QImage planar = readFrom(bytesOf(cases[1].bytes));
  EXPECT_EQ(planar.colorCount(), 16);
  EXPECT_EQ(planar.color(8), qRgb(192, 192, 192));
  QImage eight = readFrom(bytesOf(cases[2].bytes));
  EXPECT_EQ(eight.colorCount(), 256);
  EXPECT_EQ(eight.color(6), qRgb(170, 85, 0));
  EXPECT_EQ(eight.color(200), qRgb(200, 200, 200));
}

TEST(QtImagePlugin, CanReadByHeader) {
  struct Case {
    const char *what;
    std::vector<uint8_t> head;
    bool ours;
  };
  // Three big-endian words: version, header length in words, planes. The cases lie on both sides
  // of the limits: 0x030B = 779 words is taken and 0x030C = 780 is not, 0x20 = 32 planes are taken
  // and 0x21 = 33 are not.
  const std::vector<Case> cases = {
      {"one plane", {0x00, 0x01, 0x00, 0x08, 0x00, 0x01}, true},
      {"24 planes, long header", {0x00, 0x01, 0x03, 0x0B, 0x00, 0x18}, true},
      {"version 2", {0x00, 0x02, 0x00, 0x08, 0x00, 0x01}, true},
      {"version 3, TIMG", {0x00, 0x03, 0x00, 0x0E, 0x00, 0x0F}, true},
      {"32 planes", {0x00, 0x01, 0x00, 0x0B, 0x00, 0x20}, true},
      {"version 4", {0x00, 0x04, 0x00, 0x08, 0x00, 0x01}, false},
      {"header of 7 words", {0x00, 0x01, 0x00, 0x07, 0x00, 0x01}, false},
      {"header of 780 words", {0x00, 0x01, 0x03, 0x0C, 0x00, 0x01}, false},
      {"33 planes", {0x00, 0x01, 0x00, 0x08, 0x00, 0x21}, false},
      {"no planes", {0x00, 0x01, 0x00, 0x08, 0x00, 0x00}, false},
      {"PNG", {0x89, 'P', 'N', 'G', 0x0D, 0x0A}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    QBuffer buffer;
    // The zeros make every input 70 bytes long, so the answer depends on the fields and not on a
    // header cut short.
    buffer.setData(bytesOf(c.head) + QByteArray(64, '\0'));
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // canRead() alone would also be true for a file that another handler takes, hence the look at
    // the format.
    EXPECT_EQ(reader.canRead() && reader.format() == "img", c.ours);
    EXPECT_EQ(buffer.pos(), 0) << "the header stays unread";
  }
}

TEST(QtImagePlugin, SizeFromTheHeader) {
  QBuffer buffer;
  // No codes follow the header, so the size can come from nowhere else.
  buffer.setData(bytesOf(imgFile(ImgHeader{.width = 640, .height = 400}, ImgCodes())));
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "img");
  EXPECT_EQ(reader.size(), QSize(640, 400));
}

// The header's pixel size as dots per metre, rounded as the PNG output's
// pHYs; a header without one keeps Qt's default.
TEST(QtImagePlugin, HandsThePixelSizeOnAsDotsPerMetre) {
  // Sizes are in micrometres; two rows of 16 solid pixels are enough, since only the resolution is
  // looked at.
  auto picture = [](uint16_t widthUm, uint16_t heightUm) {
    return readFrom(bytesOf(imgFile(ImgHeader{.planes = 1, .pixelWidth = widthUm, .pixelHeight = heightUm,
                                              .width = 16, .height = 2},
                                    ImgCodes().repeat(2).solid(true, 2))));
  };
  QImage shaped = picture(169, 372);
  ASSERT_FALSE(shaped.isNull());
  // 1,000,000 / 169 = 5917.16 and 1,000,000 / 372 = 2688.17, each rounded to the nearest whole
  // number.
  EXPECT_EQ(shaped.dotsPerMeterX(), 5917);
  EXPECT_EQ(shaped.dotsPerMeterY(), 2688);
  QImage unknown = picture(0, 0);
  ASSERT_FALSE(unknown.isNull());
  // Compared with a fresh image and not with a number, because the default is Qt's own choice.
  EXPECT_EQ(unknown.dotsPerMeterX(), QImage(1, 1, QImage::Format_Mono).dotsPerMeterX());
}

TEST(QtImagePlugin, BrokenFilesGiveANullImage) {
  const std::vector<std::pair<const char *, std::vector<uint8_t>>> cases = {
      {"header cut short", {0x00, 0x01, 0x00, 0x08, 0x00, 0x01, 0x00, 0x02, 0x00}},
      {"no pixels", imgFile(ImgHeader{.width = 0, .height = 4}, ImgCodes().solid(true, 1))},
      {"twelve planes", imgFile(ImgHeader{.planes = 12, .width = 8, .height = 1}, ImgCodes().solid(true, 2))},
      {"65535 x 65535", imgFile(ImgHeader{.width = 65535, .height = 65535}, ImgCodes().solid(true, 1))},
  };
  // Nine bytes are too short to be taken for a GEM IMG file by their content.
  const std::vector<const char *> messages = {
      nullptr,
      "GEM IMG file: empty image (0 x 4 pixels)",
      "GEM IMG file: this kind of IMG file is not shown: its colours would be wrong",
      "GEM IMG file: image too large (65535 x 65535 = 4294836225 pixels; the limit is 16777216)",
  };
  // `cases` and `messages` run in parallel by index; a null message means that no warning may
  // appear.
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].first);
    QString error;
    warnings().clear();
    QString reason;
    EXPECT_TRUE(readFrom(bytesOf(cases[i].second), &error, &reason).isNull());
    // Holds for every case, also where the plug-in is not chosen and the text comes from Qt.
    EXPECT_FALSE(error.isEmpty());
    if (messages[i] == nullptr) {
      EXPECT_TRUE(warnings().empty());
      continue;
    }
    // Exactly one warning for each refusal; the assertion also protects the element access that
    // follows.
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_NE(warnings()[0].find(messages[i]), std::string::npos) << warnings()[0];
    // The same reason for the program, without the log's prefix.
    EXPECT_EQ("GEM IMG file: " + reason.toStdString(), warnings()[0]);
  }
}

// Above QImageReader's allocation limit nothing is allocated: an 18-byte
// 24-bit header of 4000 x 4000 pixels (48 MB) with a limit of 16 MB.
TEST(QtImagePlugin, RefusesAboveTheAllocationLimitBeforeAllocating) {
  auto bytes = imgFile(ImgHeader{.headerLength = 9, .planes = 24, .width = 4000, .height = 4000, .word8 = 0}, ImgCodes());
  // The limit is one setting for the whole process. It is put back right after the read, before
  // any check, so that the second read below and later tests run with the old value.
  int before = QImageReader::allocationLimit();
  QImageReader::setAllocationLimit(16);
  warnings().clear();
  QImage image = readFrom(bytesOf(bytes));
  QImageReader::setAllocationLimit(before);
  EXPECT_TRUE(image.isNull());
  // The message may stand anywhere in the list, so further warnings beside it do no harm.
  EXPECT_TRUE(std::any_of(warnings().begin(), warnings().end(), [](const std::string &w) {
    return w.find("GEM IMG file: image too large for QImageReader's allocation limit of 16 MB (4000 x 4000 pixels)") !=
           std::string::npos;
  })) << (warnings().empty() ? "no warning" : warnings().back());
  warnings().clear();
  // The same header without any codes gives an image here, so missing data is no reason for
  // refusal and the null image above is due to the limit.
  EXPECT_FALSE(readFrom(bytesOf(bytes)).isNull()) << "within the default limit";
}

}  // namespace

int main(int argc, char **argv) {
  // Before Qt looks for plug-ins: this build's plug-in and module.
  setenv("QT_PLUGIN_PATH", DUVOZ_QT_PLUGIN_PATH, 1);
  // The last argument 1 replaces a value inherited from the caller's environment, so an installed
  // module is not picked up instead.
  setenv("DUVOZ_MODULE", DUVOZ_MODULE_PATH, 1);
  qInstallMessageHandler(collectWarnings);  // broken files are expected here
  // Reading images needs no window system, so the core application is enough. It keeps a reference
  // to argc and must live until the tests have run.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
