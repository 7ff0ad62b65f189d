// SPDX-License-Identifier: MIT
// One GEM IMG picture for Python: opened through the host library and the
// module, described before any pixel is decoded, decoded into caller-owned
// memory either whole or a few lines at a time.
//
// The pixels come out the way Python's imaging libraries hold them: a mono
// pixel is 1 where the picture is white (Pillow's mode "1"), a palette pixel
// is the file's own value (the module delivers it complemented) with the
// palette reordered to match, an RGB pixel is the file's colour (the module
// delivers it complemented, like every byte); a mono row can also come
// packed, a bit a pixel, as numpy.packbits and Pillow's raw "1" hold it.
#pragma once

#include "duvoz/host/decoder.h"
#include "duvoz/host/image_check.h"
#include "duvoz/host/img_header.h"
#include "duvoz/host/module.h"
#include "duvoz/host/picture.h"
#include "duvoz/host/row_conversion.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace duvoz::python {

using duvoz::host::PaletteEntry;

// Where the bytes come from: a file opened by name, or bytes held in memory.
// Every decode of a picture reads what was opened, whatever the name has
// come to stand for since.
class PictureSource {
 public:
  // Opens the file now; throws HostError with the system's reason.
  static PictureSource ofPath(const std::string &path);
  static PictureSource ofBytes(std::shared_ptr<const std::vector<uint8_t>> bytes, std::string name);

  // A reader of the bytes from their start, with a position of its own.
  duvoz::host::BlockFilePtr reader() const;
  duvoz::host::RawImgHeader rawHeader() const;
  const std::string &name() const { return name_; }

 private:
  duvoz::host::BlockFilePtr file_;                     // null for bytes
  std::shared_ptr<const std::vector<uint8_t>> bytes_;  // null for a file
  std::string name_;                                   // for messages
};

// The module that the package ships, loaded once for the process.
const duvoz::host::Module &packageModule();

class Picture {
 public:
  // Throws HostError with the reason the tool gives for the same file.
  // `resume`: a record from savePosition(), also of another process.
  // `force`: open a picture that the module does not show as stored, as the
  // tool's --force converts it.
  Picture(PictureSource source, std::optional<ImgSave> resume, const duvoz::host::ImageLimits &limits, bool force);
  ~Picture();
  Picture(const Picture &) = delete;
  Picture &operator=(const Picture &) = delete;

  uint16_t width() const { return header_.width; }
  uint16_t height() const { return header_.height; }
  uint16_t imageKind() const { return header_.imageKind; }
  const duvoz::host::RawImgHeader &raw() const { return raw_; }
  const ImgBitmapHeader &header() const { return header_; }
  // The colours in the order of the pixel values; empty for mono and RGB.
  const std::vector<PaletteEntry> &palette() const { return palette_; }
  // Bytes of one row: width (one per pixel), 3 x width for RGB, or for
  // `packed` mono rows one bit a pixel, as numpy.packbits lays them out.
  // `packed` of a picture of another kind throws HostError.
  size_t rowBytes(bool packed) const;
  // What open let through with a warning (force).
  const std::vector<std::string> &openWarnings() const { return openWarnings_; }
  // The line the picture starts at: 0, or the line of the record it resumes.
  uint32_t firstLine() const { return firstLine_; }

  // Decodes the picture from its first line to its end into `out`
  // (rowBytes() x (height - firstLine()) bytes), on a decoder of its own.
  // Returns the warnings the tool prints for the file.
  std::vector<std::string> decodeAll(uint8_t *out, bool packed);

  // The picture's own running decode: up to `count` next lines into `out`
  // (rowBytes() x count bytes); returns how many, 0 after the last line.
  uint32_t nextRows(uint8_t *out, uint32_t count, bool packed);
  uint32_t linesDone();
  // Lines of the running decode still to come: what nextRows() can give.
  uint32_t linesLeft();
  // The record of the running decode's current point.
  ImgSave savePosition();

 private:
  class Stream;
  // A delivered line as a row: the picture's values (see RowConverter), or
  // a mono line as packed bits. Only for lines of the picture's own kind
  // and width, which a Stream checks before it converts.
  class RowForm {
   public:
    RowForm(const duvoz::host::Picture &picture, bool packed);
    uint16_t imageKind() const { return kind_; }
    uint32_t width() const { return width_; }
    size_t rowBytes() const { return rowBytes_; }
    void convert(std::span<const uint8_t> line, uint8_t *out) const;

   private:
    uint16_t kind_;
    uint32_t width_;
    bool packed_;
    size_t rowBytes_ = 0;
    uint8_t lastByteMask_ = 0xFF;
    std::optional<duvoz::host::RowConverter> converter_;
  };

  void checkOpenable(const duvoz::host::ImageLimits &limits, bool force);
  const RowForm &rowForm(bool packed) const;
  std::unique_ptr<Stream> openResumedStream();

  PictureSource source_;
  std::optional<ImgSave> resume_;
  duvoz::host::RawImgHeader raw_;
  ImgBitmapHeader header_{};
  std::vector<PaletteEntry> palette_;
  std::vector<std::string> openWarnings_;
  std::optional<RowForm> values_;
  std::optional<RowForm> packed_;  // mono only
  uint32_t firstLine_ = 0;
  std::mutex streamLock_;  // the running decode, between threads
  std::unique_ptr<Stream> stream_;
  bool streamDone_ = false;
};

}  // namespace duvoz::python
