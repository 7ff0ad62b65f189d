#include "gemimg_plugin.h"

#include "img_signature.h"
#include "picture_decoder.h"
#include "viewer_module.h"

#include <QIODevice>
#include <QImage>
#include <QLoggingCategory>
#include <QSize>
#include <QVariant>

#include <cstring>
#include <new>

#ifndef DUVOZ_PLUGIN_TO_MODULE
#define DUVOZ_PLUGIN_TO_MODULE ""
#endif

Q_LOGGING_CATEGORY(gemimgLog, "duvoz.gemimg", QtWarningMsg)

namespace {

using duvoz::viewer::PictureLayout;

bool isGemImgFormat(const QByteArray &format) { return format == "img" || format == "gemimg"; }

// Rows go straight into a QImage of the format that keeps the module's
// pixels: Mono, Indexed8 with the palette, or RGB888.
class ImageSink final : public duvoz::viewer::PictureSink {
 public:
  void prepare(const PictureLayout &layout) override {
    layout_ = layout;
    int width = static_cast<int>(layout.width), height = static_cast<int>(layout.height);
    switch (layout.imageKind) {
      case KIND_MONO:
        image = QImage(width, height, QImage::Format_Mono);
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});  // a set bit is white
        break;
      case KIND_PLANAR16:
      case KIND_PALETTE8: {
        image = QImage(width, height, QImage::Format_Indexed8);
        int entries = layout.imageKind == KIND_PLANAR16 ? 16 : 256;
        QList<QRgb> colours;
        for (int i = 0; i < entries; ++i) {
          const auto &e = layout.palette[static_cast<size_t>(i)];
          colours.append(qRgb(e.red, e.green, e.blue));
        }
        image.setColorTable(colours);
        break;
      }
      default:
        image = QImage(width, height, QImage::Format_RGB888);
        break;
    }
    if (image.isNull()) throw std::bad_alloc();
    image.fill(layout.imageKind == KIND_RGB24 ? 0xFFFFFFFFu : 0u);
  }

  void row(uint32_t index, std::span<const uint8_t> pixels) override {
    if (index >= layout_.height) return;
    uchar *line = image.scanLine(static_cast<int>(index));
    const uint32_t width = layout_.width;
    switch (layout_.imageKind) {
      case KIND_PLANAR16:
        for (uint32_t x = 0; x < width && x / 2 < pixels.size(); ++x)
          line[x] = static_cast<uchar>(x % 2 == 0 ? pixels[x / 2] >> 4 : pixels[x / 2] & 0x0F);
        break;
      default: {
        size_t bytes = std::min<size_t>(pixels.size(), static_cast<size_t>(image.bytesPerLine()));
        std::memcpy(line, pixels.data(), bytes);
        break;
      }
    }
  }

  QImage image;

 private:
  PictureLayout layout_;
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
    QByteArray bytes = device()->readAll();
    ImageSink sink;
    duvoz::viewer::PictureDecoder decoder(duvoz::viewer::viewerModule(DUVOZ_PLUGIN_TO_MODULE), sink);
    decoder.append({reinterpret_cast<const uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size())});
    decoder.finish();
    *image = sink.image;
    return !image->isNull();
  } catch (const std::exception &e) {
    qCWarning(gemimgLog, "GEM IMG file: %s", e.what());
  }
  return false;
}

bool GemImgHandler::supportsOption(ImageOption option) const { return option == Size; }

// The size from the header words that the module takes it from, without
// decoding anything.
QVariant GemImgHandler::option(ImageOption option) const {
  if (option != Size || device() == nullptr) return {};
  QByteArray head = device()->peek(16);
  if (head.size() < 16) return {};
  auto word = [&head](int index) {
    return static_cast<int>(static_cast<uchar>(head[2 * index]) << 8 | static_cast<uchar>(head[2 * index + 1]));
  };
  return QSize(word(6), word(7));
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
