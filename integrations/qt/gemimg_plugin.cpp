// SPDX-License-Identifier: MIT
#include "gemimg_plugin.h"

#include "img_signature.h"
#include "picture_decoder.h"
#include "viewer_limits.h"
#include "viewer_module.h"

#include "duvoz/host/img_header.h"
#include "duvoz/host/row_conversion.h"

#include <QIODevice>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>
#include <QSize>
#include <QVariant>

#include <cstring>
#include <optional>
#include <string>
#include <new>

#ifndef DUVOZ_PLUGIN_TO_MODULE
#define DUVOZ_PLUGIN_TO_MODULE ""
#endif

Q_LOGGING_CATEGORY(gemimgLog, "duvoz.gemimg", QtWarningMsg)

namespace {

using duvoz::host::Picture;

bool isGemImgFormat(const QByteArray &format) { return format == "img" || format == "gemimg"; }

QImage::Format formatOf(uint16_t imageKind) {
  switch (imageKind) {
    case KIND_MONO: return QImage::Format_Mono;
    case KIND_PLANAR16:
    case KIND_PALETTE8: return QImage::Format_Indexed8;
    default: return QImage::Format_RGB888;
  }
}

// Rows go straight into a QImage of the format that keeps the module's
// pixels: Mono, Indexed8 with the palette, or RGB888.
class ImageSink final : public duvoz::viewer::PictureSink {
 public:
  duvoz::host::ImageLimits limitsFor(uint32_t, uint32_t) override { return duvoz::viewer::kFullSizeLimits; }

  void prepare(const Picture &picture) override {
    picture_ = picture;
    QSize size(static_cast<int>(picture.width), static_cast<int>(picture.height));
    QImage::Format format = formatOf(picture.imageKind);
    // Refuses a picture above QImageReader::allocationLimit() before
    // anything is allocated.
    if (!QImageIOHandler::allocateImage(size, format, &image)) {
      int limit = QImageReader::allocationLimit();
      uint64_t bytes = uint64_t{picture.width} * picture.height * static_cast<uint64_t>(QImage::toPixelFormat(format).bitsPerPixel()) / 8;
      if (limit > 0 && bytes / (uint64_t{1024} * 1024) >= static_cast<uint64_t>(limit))
        throw duvoz::host::HostError("image too large for QImageReader's allocation limit of " +
                                     std::to_string(limit) + " MB (" + std::to_string(picture.width) + " x " +
                                     std::to_string(picture.height) + " pixels)");
      throw std::bad_alloc();
    }
    switch (picture.imageKind) {
      case KIND_MONO:
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});  // a set bit is white
        break;
      case KIND_PLANAR16:
      case KIND_PALETTE8: {
        int entries = picture.imageKind == KIND_PLANAR16 ? 16 : 256;
        QList<QRgb> colours;
        for (int i = 0; i < entries; ++i) {
          const auto &e = picture.palette[static_cast<size_t>(i)];
          colours.append(qRgb(e.red, e.green, e.blue));
        }
        image.setColorTable(colours);
        break;
      }
      default:
        break;
    }
    // The pixel's shape, as the PNG and TIFF outputs record it: dots per
    // metre from micrometres per pixel, rounded.
    if (picture.pixelWidthUm != 0 && picture.pixelHeightUm != 0) {
      image.setDotsPerMeterX(static_cast<int>((2'000'000u / picture.pixelWidthUm + 1) / 2));
      image.setDotsPerMeterY(static_cast<int>((2'000'000u / picture.pixelHeightUm + 1) / 2));
    }
    if (picture.imageKind != KIND_MONO) indices_.emplace(picture, duvoz::host::PixelForm::indices);
    image.fill(picture.imageKind == KIND_RGB24 ? 0xFFFFFFFFu : 0u);
  }

  void row(uint32_t index, std::span<const uint8_t> pixels) override {
    if (index >= picture_.height) return;
    uchar *line = image.scanLine(static_cast<int>(index));
    if (indices_) {
      indices_->convert(pixels, line);
      return;
    }
    // Mono: the delivered bits are Format_Mono's.
    size_t bytes = std::min<size_t>(pixels.size(), static_cast<size_t>(image.bytesPerLine()));
    std::memcpy(line, pixels.data(), bytes);
  }

  QImage image;

 private:
  Picture picture_;
  std::optional<duvoz::host::RowConverter> indices_;  // all but mono
};

}  // namespace

bool GemImgHandler::canRead(QIODevice *device) {
  if (device == nullptr) return false;
  QByteArray head = device->peek(static_cast<qint64>(duvoz::viewer::kSignatureBytes));
  return duvoz::viewer::looksLikeGemImg(reinterpret_cast<const uint8_t *>(head.constData()),
                                        static_cast<size_t>(head.size()));
}

bool GemImgHandler::canRead() const {
  if (!canRead(device())) return false;
  const_cast<GemImgHandler *>(this)->setFormat("img");
  return true;
}

bool GemImgHandler::read(QImage *image) {
  if (image == nullptr || device() == nullptr) return false;
  try {
    ImageSink sink;
    duvoz::viewer::PictureDecoder decoder(duvoz::viewer::viewerModule(DUVOZ_PLUGIN_TO_MODULE), sink);
    // The bytes are held once, by the decoder: read in pieces, into room for
    // the whole file where the device knows its size, and not first into a
    // QByteArray of their own.
    QIODevice &in = *device();
    if (!in.isSequential() && in.size() > in.pos()) decoder.reserve(static_cast<uint64_t>(in.size() - in.pos()));
    char piece[65536];
    for (;;) {
      const qint64 got = in.read(piece, sizeof piece);
      if (got <= 0) break;
      decoder.append({reinterpret_cast<const uint8_t *>(piece), static_cast<size_t>(got)});
    }
    decoder.finish();
    *image = sink.image;
    return !image->isNull();
  } catch (const std::exception &e) {
    qCWarning(gemimgLog, "GEM IMG file: %s", e.what());
    error_ = QString::fromUtf8(e.what());
  }
  return false;
}

bool GemImgHandler::supportsOption(ImageOption option) const { return option == Size || option == Description; }

// The size from the header words that the module takes it from, without
// decoding anything.
QVariant GemImgHandler::option(ImageOption option) const {
  // QImageReader's errorString() after a failed read is its own fixed text
  // ("Unable to read image data"), which a plug-in cannot change: the
  // reason is the image text "Error" instead, QImageReader::text("Error").
  if (option == Description) return error_.isEmpty() ? QVariant() : QVariant(QStringLiteral("Error: ") + error_);
  if (option != Size || device() == nullptr) return {};
  QByteArray head = device()->peek(static_cast<qint64>(duvoz::host::kImgHeaderBytes));
  if (static_cast<uint64_t>(head.size()) < duvoz::host::kMinImgFileSize) return {};
  auto raw = duvoz::host::parseRawImgHeader(reinterpret_cast<const uint8_t *>(head.constData()),
                                            static_cast<uint64_t>(head.size()), static_cast<uint64_t>(head.size()));
  return QSize(raw.width, raw.height);
}

QImageIOPlugin::Capabilities GemImgPlugin::capabilities(QIODevice *device, const QByteArray &format) const {
  if (isGemImgFormat(format)) return CanRead;
  if (!format.isEmpty() || device == nullptr || !device->isOpen() || !device->isReadable()) return {};
  return GemImgHandler::canRead(device) ? Capabilities(CanRead) : Capabilities();
}

QImageIOHandler *GemImgPlugin::create(QIODevice *device, const QByteArray &format) const {
  auto *handler = new GemImgHandler;
  handler->setDevice(device);
  handler->setFormat(format.isEmpty() ? QByteArray("img") : format);
  return handler;
}
