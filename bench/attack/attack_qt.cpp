// SPDX-License-Identifier: MIT
// Opens one file through Qt the way a Qt viewer does, for the attack run:
// QImageReader with its default allocation limit, the plug-in found through
// QT_PLUGIN_PATH. Exit 0 with the picture's size on stdout, 1 with the
// reader's message on stderr.
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: attack_qt FILE\n");
    return 2;
  }
  QImageReader reader(QString::fromLocal8Bit(argv[1]), "img");
  const QImage image = reader.read();
  if (image.isNull()) {
    std::fprintf(stderr, "%s\n", qPrintable(reader.errorString()));
    return 1;
  }
  std::printf("%d x %d\n", image.width(), image.height());
  return 0;
}
