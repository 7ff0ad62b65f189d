// One GEM IMG picture for Python: opened through the host library and the
// module, described before any pixel is decoded, decoded into caller-owned
// memory either whole or one line at a time.
//
// The pixels come out the way Python's imaging libraries hold them: a mono
// pixel is 1 where the picture is white (Pillow's mode "1"), a palette pixel
// is the file's own value (the module delivers it complemented) with the
// palette reordered to match, an RGB pixel is the file's colour (the module
// delivers it complemented, like every byte).
#pragma once

#include "duvoz/host/decoder.h"
#include "duvoz/host/image_check.h"
#include "duvoz/host/img_header.h"
#include "duvoz/host/module.h"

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

// Where the bytes come from: a file by name, or bytes held in memory.
struct PictureSource {
  std::string path;                                   // empty for bytes
  std::shared_ptr<const std::vector<uint8_t>> bytes;  // null for a path
  std::string name;                                   // for messages

  duvoz::host::BlockFilePtr open() const;
  duvoz::host::RawImgHeader rawHeader() const;
};

// The module that the package ships, loaded once for the process.
const duvoz::host::Module &packageModule();

class Picture {
 public:
  // Throws HostError with the reason the tool gives for the same file.
  // `resume`: a record from savePosition(), also of another process.
  Picture(PictureSource source, std::optional<ImgSave> resume, const duvoz::host::ImageLimits &limits);
  ~Picture();
  Picture(const Picture &) = delete;
  Picture &operator=(const Picture &) = delete;

  uint16_t width() const { return header_.width; }
  uint16_t height() const { return header_.height; }
  uint16_t imageKind() const { return header_.imageKind; }
  const duvoz::host::RawImgHeader &raw() const { return raw_; }
  const ImgBitmapHeader &header() const { return header_; }
  // In the order of the values that pixelsOf() gives; empty for mono and RGB.
  const std::vector<PaletteEntry> &palette() const { return palette_; }
  // Bytes of one converted row: width (one per pixel) or 3 x width for RGB.
  size_t rowBytes() const;
  // The line the picture starts at: 0, or the line of the record it resumes.
  uint32_t firstLine() const { return firstLine_; }

  // Decodes the picture from its first line to its end into `out`
  // (rowBytes() x (height - firstLine()) bytes), on a decoder of its own.
  // Returns the warnings the tool prints for the file.
  std::vector<std::string> decodeAll(uint8_t *out);

  // The picture's own running decode: the next line into `out` (rowBytes()
  // bytes); false after the last line.
  bool nextRow(uint8_t *out);
  uint32_t linesDone();
  // The record of the running decode's current point.
  ImgSave savePosition();

 private:
  class Stream;
  std::unique_ptr<Stream> openStream();

  PictureSource source_;
  std::optional<ImgSave> resume_;
  duvoz::host::RawImgHeader raw_;
  ImgBitmapHeader header_{};
  std::vector<PaletteEntry> palette_;
  uint32_t firstLine_ = 0;
  std::mutex streamLock_;  // the running decode, between threads
  std::unique_ptr<Stream> stream_;
  bool streamDone_ = false;
};

}  // namespace duvoz::python
