// PNG output: 1-bit grey for mono, a 4-bit palette for four planes, an
// 8-bit palette for 8-bit pictures and 8-bit RGB for 24-bit ones.
//
// The chunks are written here and the pixel data compressed by libdeflate
// in bands (see zlib_bands.h): libpng's own compression through zlib, and
// its trial of every filter on every RGB row, cost up to a hundred times
// more than decoding the picture.
#include "image_writer.h"
#include "deflate_settings.h"
#include "zlib_bands.h"

#include "duvoz/host/error.h"

#include <libdeflate.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace duvoz::tool {
namespace {

using duvoz::host::HostError;

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr size_t kChunkBytes = size_t{1} << 18;  // IDAT data is gathered up to this

void putBigEndian(uint8_t *at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

class PngWriter final : public ImageWriter {
 public:
  PngWriter(FILE *out, const Picture &layout, PixelSize pixel)
      : out_(out), settings_(deflateSettingsFor(layout.imageKind)),
        bands_(settings_.level, kNoiseLevel, [this](const uint8_t *data, size_t size) { addImageData(data, size); }) {
    uint8_t depth = 8, colourType = 3;  // palette
    int paletteSize = 0;
    switch (layout.imageKind) {
      case KIND_MONO:  // the module's set bit is white, as in PNG grey
        depth = 1;
        colourType = 0;
        rowBytes_ = (layout.width + 7) / 8;
        if (layout.width % 8 != 0) padMask_ = static_cast<uint8_t>(0xff << (8 - layout.width % 8));
        break;
      case KIND_PLANAR16:
        depth = 4;
        paletteSize = 16;
        rowBytes_ = (layout.width + 1) / 2;
        if (layout.width % 2 != 0) padMask_ = 0xf0;
        break;
      case KIND_PALETTE8:
        paletteSize = 256;
        rowBytes_ = layout.width;
        break;
      default:
        colourType = 2;  // RGB
        rowBytes_ = 3 * size_t{layout.width};
        break;
    }
    write(kSignature, sizeof kSignature);
    uint8_t header[13];
    putBigEndian(header, layout.width);
    putBigEndian(header + 4, layout.height);
    header[8] = depth;
    header[9] = colourType;
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering, one filter byte per row
    header[12] = 0;  // no interlace
    writeChunk("IHDR", header, sizeof header);
    if (paletteSize != 0) {
      uint8_t palette[3 * 256];
      for (size_t i = 0; i < size_t(paletteSize); ++i) {
        palette[3 * i] = layout.palette[i].red;
        palette[3 * i + 1] = layout.palette[i].green;
        palette[3 * i + 2] = layout.palette[i].blue;
      }
      writeChunk("PLTE", palette, 3 * size_t(paletteSize));
    }
    if (pixel.known()) {  // pixels per metre, from micrometres per pixel
      uint8_t physical[9];
      putBigEndian(physical, (2'000'000u / pixel.widthUm + 1) / 2);
      putBigEndian(physical + 4, (2'000'000u / pixel.heightUm + 1) / 2);
      physical[8] = 1;  // the unit is the metre
      writeChunk("pHYs", physical, sizeof physical);
    }
  }

  void writeRow(std::span<const uint8_t> row) override {
    if (row.size() < rowBytes_) throw HostError("internal error: short row");
    uint8_t *to = bands_.append(rowBytes_ + 1);
    const uint8_t *from = row.data();
    if (settings_.subtractLeft) {
      to[0] = 1;  // Sub
      subtractLeft(to + 1, from, rowBytes_);
    } else {
      to[0] = 0;
      std::memcpy(to + 1, from, rowBytes_);
      // Bits past the width carry whatever the module left there; keep the
      // file the same for the same picture.
      to[rowBytes_] &= padMask_;
    }
  }

  void finish() override {
    bands_.finish();
    flushImageData();
    writeChunk("IEND", nullptr, 0);
    if (std::fflush(out_) != 0 || std::ferror(out_)) failWrite();
  }

 private:
  void addImageData(const uint8_t *data, size_t size) {
    imageData_.insert(imageData_.end(), data, data + size);
    if (imageData_.size() >= kChunkBytes) flushImageData();
  }
  void flushImageData() {
    if (imageData_.empty()) return;
    writeChunk("IDAT", imageData_.data(), imageData_.size());
    imageData_.clear();
  }

  void writeChunk(const char type[4], const uint8_t *data, size_t size) {
    uint8_t head[8];
    putBigEndian(head, static_cast<uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    if (size != 0) crc = libdeflate_crc32(crc, data, size);
    uint8_t tail[4];
    putBigEndian(tail, crc);
    write(head, sizeof head);
    if (size != 0) write(data, size);
    write(tail, sizeof tail);
  }
  void write(const uint8_t *data, size_t size) {
    if (std::fwrite(data, 1, size, out_) != size) failWrite();
  }
  [[noreturn]] static void failWrite() { throw HostError(std::string("write failed: ") + std::strerror(errno)); }

  FILE *out_;
  DeflateSettings settings_;
  size_t rowBytes_ = 0;
  uint8_t padMask_ = 0xff;  // the bits of a row's last byte that hold pixels
  std::vector<uint8_t> imageData_;
  ZlibBands bands_;
};

}  // namespace

std::unique_ptr<ImageWriter> makePngWriter(FILE *out, const Picture &layout, PixelSize pixel) {
  return std::make_unique<PngWriter>(out, layout, pixel);
}

}  // namespace duvoz::tool
