// SPDX-License-Identifier: MIT
// libFuzzer target of the Qt plug-in's read path: the input is a file that a
// Qt program opens with QImageReader's handler for "img". The plug-in's own
// code is compiled into this program, and the module's: viewerModule() here
// answers the linked module instead of loading one.
// Checked, beside every sanitizer: canRead() leaves the device where it was;
// a picture that comes is of the header's size, in one of the plug-in's
// three formats, and within QImageReader's allocation limit.
#include "gemimg_plugin.h"
#include "viewer_module.h"

#include "duvoz_oza.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QVariant>

#include <cstdio>
#include <cstdlib>
#include <string>

const duvoz::host::Module &duvoz::viewer::viewerModule(const char *) {
  static const duvoz::host::Module module = duvoz::host::Module::linked(&VwGetRtns, "the linked module");
  return module;
}

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

void fail(const std::string &what) {
  std::fprintf(stderr, "property failed: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  qInstallMessageHandler(quiet);  // every refusal is a warning
  QImageReader::setAllocationLimit(1);  // MB: a refusal before allocating, every few inputs
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QBuffer buffer;
  buffer.setData(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
  buffer.open(QIODevice::ReadOnly);
  GemImgHandler handler;
  handler.setDevice(&buffer);
  handler.setFormat("img");
  bool ours = GemImgHandler::canRead(&buffer);
  if (buffer.pos() != 0) fail("canRead moved the device");
  QVariant size0 = handler.option(QImageIOHandler::Size);
  QImage image;
  if (!handler.read(&image)) return 0;
  if (!ours) fail("read a file that canRead does not take");
  if (!size0.isValid() || image.size() != size0.toSize()) fail("the picture is not of the header's size");
  QImage::Format f = image.format();
  if (f != QImage::Format_Mono && f != QImage::Format_Indexed8 && f != QImage::Format_RGB888)
    fail("the picture has format " + std::to_string(static_cast<int>(f)));
  if (image.sizeInBytes() > qsizetype{1024} * 1024) fail("the picture is above the allocation limit");
  return 0;
}
