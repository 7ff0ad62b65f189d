// SPDX-License-Identifier: MIT
// same_pixels A B: reads two pictures with QImageReader, as any Qt program
// does (GEM IMG files through whatever image plug-in Qt finds), and says
// whether they have the same size and the same RGB pixels.
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <cstdio>

namespace {

bool readRgb(const char *path, QImage *out) {
  QImageReader reader(QString::fromLocal8Bit(path));
  QByteArray format = reader.format();  // the plug-in Qt chose by content
  QImage image = reader.read();
  if (image.isNull()) {
    std::fprintf(stderr, "same_pixels: %s: %s\n", path, qPrintable(reader.errorString()));
    return false;
  }
  std::printf("%s: format %s, %d x %d\n", path, format.constData(), image.width(), image.height());
  *out = image.convertToFormat(QImage::Format_RGB888);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: same_pixels A B\n");
    return 2;
  }
  QImage a, b;
  if (!readRgb(argv[1], &a) || !readRgb(argv[2], &b)) return 1;
  if (a != b) {
    std::fprintf(stderr, "same_pixels: %s and %s differ\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}
