// SPDX-License-Identifier: MIT
// Qt image format plug-in for GEM IMG files: QImageReader, and so every Qt
// program that opens pictures through it, reads them through the filter
// module. Format names "img" and "gemimg".
#pragma once

#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QString>

class GemImgHandler final : public QImageIOHandler {
 public:
  bool canRead() const override;
  bool read(QImage *image) override;
  bool supportsOption(ImageOption option) const override;
  QVariant option(ImageOption option) const override;

  // By the first bytes, which stay unread.
  static bool canRead(QIODevice *device);

 private:
  QString error_;  // why the last read failed
};

class GemImgPlugin final : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "gemimg.json")

 public:
  Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
  QImageIOHandler *create(QIODevice *device, const QByteArray &format = QByteArray()) const override;
};
