// SPDX-License-Identifier: MIT
// Decoding a GEM IMG file whose bytes arrive piece by piece, through the
// module and the host library, for the viewer adapters.
//
// The module reads ahead of the bytes received so far without noticing:
// past them every byte reads as the end of the data. After every line the
// decoder asks for the reading position; once it has passed the bytes
// received, that line was made from missing bytes: it is dropped, the
// module is stopped at its break, and a later call of append() resumes
// from the last saved position record in a fresh decoder over all the
// bytes then received. finish() says that no more bytes will come and
// decodes the rest as the module does at the end of a file, so the rows
// are the same for every way of cutting the input into pieces.
//
// A resume decodes again from the saved record to the end of the bytes
// received (for a file coded as one stream, from the data start: the
// stream's state does not fit the record). So that the work stays linear in
// the bytes received whatever the size of the pieces, append() resumes only
// once the bytes that came since the last try are a quarter of that
// stretch, and at least 64.
#pragma once

#include "duvoz/host/decoder.h"
#include "duvoz/host/image_check.h"
#include "duvoz/host/img_header.h"
#include "duvoz/host/img_variant.h"
#include "duvoz/host/module.h"
#include "duvoz/host/picture.h"

#include <cstdint>
#include <span>
#include <vector>

namespace duvoz::viewer {

class PictureSink {
 public:
  virtual ~PictureSink() = default;
  // Once, when the header has arrived and before anything is checked but
  // the header words: the limits for a picture of this size.
  virtual duvoz::host::ImageLimits limitsFor(uint32_t width, uint32_t height) = 0;
  // Once, before the first row, when the picture passed the host library's
  // refusal rule.
  virtual void prepare(const duvoz::host::Picture &picture) = 0;
  // A finished row, counted from 0, as the module delivers it (for
  // duvoz::host::RowConverter): a set bit of a mono row is white,
  // four-plane rows are 4-bit indices two to a byte, high nibble first,
  // 24-bit rows the file's colours complemented. The bytes stand only during
  // the call. Rows come in order; a row can come again, with the same bytes,
  // after a resume.
  virtual void row(uint32_t index, std::span<const uint8_t> pixels) = 0;
};

class PictureDecoder {
 public:
  PictureDecoder(const duvoz::host::Module &module, PictureSink &sink);
  PictureDecoder(const PictureDecoder &) = delete;
  PictureDecoder &operator=(const PictureDecoder &) = delete;

  // Room for `total` bytes in all, when the host knows the file's size: the
  // bytes are then held once, never moved to a larger copy as they grow.
  void reserve(uint64_t total);
  // Throws duvoz::host::ImageRefused for a file not to be shown, and
  // duvoz::host::HostError; the sink's exceptions pass through.
  void append(std::span<const uint8_t> bytes);
  // Throws as append(), and HostError when the bytes never held a header.
  void finish();

  bool prepared() const { return prepared_; }
  // Rows delivered so far; all rows once finish() has returned.
  uint32_t rowsDone() const { return rowsDone_; }
  // Decoders opened so far, each a resume (for the tests of the work done).
  uint32_t tries() const { return tries_; }

 private:
  class LineListener;
  bool prepare(bool final);
  void advance(bool final);
  bool worthATry() const;
  void decodeFrom(duvoz::host::Decoder &decoder, LineListener &listener);

  const duvoz::host::Module &module_;
  PictureSink &sink_;
  std::vector<uint8_t> bytes_;
  bool prepared_ = false;
  bool complete_ = false;
  uint32_t rowsDone_ = 0;
  uint32_t tries_ = 0;
  uint64_t triedAt_ = 0;  // the bytes received at the last try
  uint64_t dataStart_ = 0;
  bool oneStream_ = false;  // the codes run across lines: a fresh record starts at the data
  // Where the next resume begins: a break outside any vertical repeat,
  // where the module delivers the same lines as if it had not stopped.
  ImgSave resumeAt_{};
};

}  // namespace duvoz::viewer
