// SPDX-License-Identifier: MIT
// TIFF output through libtiff, as archives that normalise to TIFF expect it:
// one-plane pictures bilevel with CCITT Group 4 (white is zero), the palette
// kinds as 4- or 8-bit palette pictures and 24-bit ones as RGB, those three
// with Deflate. The pixel size becomes XResolution/YResolution per cm.
//
// The Deflate strips are compressed here by libdeflate, with the PNG
// writer's settings (deflate_settings.h), and handed to libtiff whole: its
// own row-by-row zlib costs several times more.
//
// A TIFF's directory points back into the file, so libtiff seeks while it
// writes. A file is written in place; a pipe or a device, which cannot seek,
// gets the bytes gathered in memory and written once at the end.
#include "deflate_settings.h"
#include "image_writer.h"

#include "duvoz/host/error.h"
#include "duvoz/host/image_kind.h"
#include "duvoz/host/row_conversion.h"

#include <sys/stat.h>
#include <libdeflate.h>
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace duvoz::tool {
namespace {

using duvoz::host::HostError;

// Where libtiff's bytes go, and the first error it reported.
struct Sink {
  FILE *out = nullptr;
  bool inMemory = false;
  std::vector<uint8_t> bytes;  // inMemory: the whole file
  uint64_t position = 0;       // inMemory: libtiff's position in it
  std::string message;
};

Sink &sinkOf(thandle_t handle) { return *static_cast<Sink *>(handle); }

tmsize_t readProc(thandle_t handle, void *data, tmsize_t size) {
  Sink &s = sinkOf(handle);
  if (!s.inMemory) return static_cast<tmsize_t>(std::fread(data, 1, static_cast<size_t>(size), s.out));
  if (s.position >= s.bytes.size()) return 0;
  const size_t n = std::min(static_cast<size_t>(size), static_cast<size_t>(s.bytes.size() - s.position));
  std::memcpy(data, s.bytes.data() + s.position, n);
  s.position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t writeProc(thandle_t handle, void *data, tmsize_t size) {
  Sink &s = sinkOf(handle);
  const auto n = static_cast<size_t>(size);
  if (!s.inMemory) {
    if (std::fwrite(data, 1, n, s.out) != n) {
      if (s.message.empty()) s.message = std::string("write failed: ") + std::strerror(errno);
      return -1;
    }
    return size;
  }
  if (s.position + n > s.bytes.size()) s.bytes.resize(s.position + n);
  std::memcpy(s.bytes.data() + s.position, data, n);
  s.position += n;
  return size;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
  Sink &s = sinkOf(handle);
  if (!s.inMemory) {
    if (::fseeko(s.out, static_cast<off_t>(offset), whence) != 0) return static_cast<toff_t>(-1);
    return static_cast<toff_t>(::ftello(s.out));
  }
  const auto delta = static_cast<int64_t>(offset);  // SEEK_CUR and SEEK_END pass it as two's complement
  int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(s.position)
                 : whence == SEEK_END ? static_cast<int64_t>(s.bytes.size())
                                      : 0;
  if (base + delta < 0) return static_cast<toff_t>(-1);
  s.position = static_cast<uint64_t>(base + delta);
  return s.position;
}

int closeProc(thandle_t) { return 0; }

toff_t sizeProc(thandle_t handle) {
  Sink &s = sinkOf(handle);
  if (s.inMemory) return s.bytes.size();
  struct stat st {};
  return ::fstat(::fileno(s.out), &st) == 0 ? static_cast<toff_t>(st.st_size) : 0;
}

int mapProc(thandle_t, void **, toff_t *) { return 0; }
void unmapProc(thandle_t, void *, toff_t) {}

int onError(TIFF *, void *user, const char *module, const char *format, va_list args) {
  Sink &s = *static_cast<Sink *>(user);
  if (s.message.empty()) {
    char text[200];
    std::vsnprintf(text, sizeof text, format, args);
    s.message = std::string("TIFF writer: ") + (module != nullptr ? module : "") + ": " + text;
  }
  return 1;
}
int onWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

bool seekable(FILE *out) {
  struct stat st {};
  return ::fstat(::fileno(out), &st) == 0 && S_ISREG(st.st_mode) && ::ftello(out) == 0;
}

class TiffWriter final : public ImageWriter {
 public:
  TiffWriter(FILE *out, const Picture &picture, PixelSize pixel) : picture_(picture) {
    sink_.out = out;
    sink_.inMemory = !seekable(out);
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (options == nullptr) throw HostError("out of memory (TIFF writer)");
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &sink_);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, &sink_);
    owned_.reset(TIFFClientOpenExt("output", "w", &sink_, readProc, writeProc, seekProc, closeProc, sizeProc,
                                   mapProc, unmapProc, options));
    TIFFOpenOptionsFree(options);
    tiff_ = owned_.get();
    if (tiff_ == nullptr) fail();

    TIFFSetField(tiff_, TIFFTAG_IMAGEWIDTH, picture.width);
    TIFFSetField(tiff_, TIFFTAG_IMAGELENGTH, picture.height);
    TIFFSetField(tiff_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff_, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    rowBytes_ = duvoz::host::lineBytes(picture.imageKind, picture.width);
    switch (picture.imageKind) {
      case KIND_MONO:
        bilevel_ = true;
        setLayout(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4);
        break;
      case KIND_PLANAR16:
        setLayout(1, 4, PHOTOMETRIC_PALETTE, COMPRESSION_ADOBE_DEFLATE);
        setColourMap(16);
        break;
      case KIND_PALETTE8:
        setLayout(1, 8, PHOTOMETRIC_PALETTE, COMPRESSION_ADOBE_DEFLATE);
        setColourMap(256);
        break;
      default:
        setLayout(3, 8, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE);
        complemented_ = true;  // the module delivers the file's colours complemented
        TIFFSetField(tiff_, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        break;
    }
    if (pixel.known()) {
      TIFFSetField(tiff_, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
      TIFFSetField(tiff_, TIFFTAG_XRESOLUTION, 10000.0 / pixel.widthUm);
      TIFFSetField(tiff_, TIFFTAG_YRESOLUTION, 10000.0 / pixel.heightUm);
    }
    // Group 4 codes a strip as one piece: the whole picture in one strip
    // compresses best and is what fax-style readers expect. Deflate strips
    // of about kStripBytes: large enough to compress well, small enough for
    // any reader.
    if (bilevel_) {
      TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP, picture.height);
      row_.resize(rowBytes_);
    } else {
      settings_ = deflateSettingsFor(picture.imageKind);
      rowsPerStrip_ = static_cast<uint32_t>(std::clamp<size_t>(kStripBytes / rowBytes_, 1, picture.height));
      TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP, rowsPerStrip_);
      row_.resize(rowBytes_ * rowsPerStrip_);
    }
    if (!sink_.message.empty()) fail();
  }

  void writeRow(std::span<const uint8_t> line) override {
    if (line.size() < rowBytes_) throw HostError("internal error: short row");
    if (!bilevel_) {
      addToStrip(line.data());
      return;
    }
    // The module's set bit is white; here zero is white.
    duvoz::host::complementBytes(row_.data(), line.data(), rowBytes_);
    if (picture_.width % 8 != 0) row_.back() &= static_cast<uint8_t>(0xff << (8 - picture_.width % 8));
    if (TIFFWriteScanline(tiff_, row_.data(), nextRow_++, 0) != 1) fail();
  }

  void finish() override {
    if (stripRows_ != 0) writeStrip();
    const bool written = TIFFWriteDirectory(tiff_) == 1 && sink_.message.empty();
    owned_.reset();
    tiff_ = nullptr;
    if (!written) fail();
    if (sink_.inMemory && std::fwrite(sink_.bytes.data(), 1, sink_.bytes.size(), sink_.out) != sink_.bytes.size())
      throw HostError(std::string("write failed: ") + std::strerror(errno));
    if (std::fflush(sink_.out) != 0 || std::ferror(sink_.out))
      throw HostError(std::string("write failed: ") + std::strerror(errno));
  }

 private:
  void setLayout(uint16_t samples, uint16_t bits, uint16_t photometric, uint16_t compression) {
    TIFFSetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff_, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tiff_, TIFFTAG_COMPRESSION, compression);
  }
  void setColourMap(size_t entries) {
    std::vector<uint16_t> red(entries), green(entries), blue(entries);
    for (size_t i = 0; i < entries; ++i) {
      red[i] = static_cast<uint16_t>(picture_.palette[i].red * 257);
      green[i] = static_cast<uint16_t>(picture_.palette[i].green * 257);
      blue[i] = static_cast<uint16_t>(picture_.palette[i].blue * 257);
    }
    TIFFSetField(tiff_, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  }
  void addToStrip(const uint8_t *line) {
    uint8_t *to = row_.data() + size_t{stripRows_} * rowBytes_;
    if (settings_.subtractLeft) {
      if (complemented_) subtractLeftOfComplement(to, line, rowBytes_);
      else subtractLeft(to, line, rowBytes_);
    } else if (complemented_) {
      duvoz::host::complementBytes(to, line, rowBytes_);
    } else {
      std::memcpy(to, line, rowBytes_);
      if (picture_.imageKind == KIND_PLANAR16 && picture_.width % 2 != 0) to[rowBytes_ - 1] &= 0xf0;
    }
    if (++stripRows_ == rowsPerStrip_) writeStrip();
  }

  void writeStrip() {
    const size_t n = size_t{stripRows_} * rowBytes_;
    if (compressor_ == nullptr || compressorLevel_ != settings_.level) {
      compressor_.reset(libdeflate_alloc_compressor(settings_.level));
      compressorLevel_ = settings_.level;
      if (compressor_ == nullptr) throw HostError("out of memory (TIFF compressor)");
    }
    compressed_.resize(libdeflate_zlib_compress_bound(compressor_.get(), n));
    const size_t size =
        libdeflate_zlib_compress(compressor_.get(), row_.data(), n, compressed_.data(), compressed_.size());
    if (size == 0) throw HostError("internal error: the TIFF compressor's output did not fit");
    // A first strip that hardly shrinks is noise: a deeper search finds
    // nothing in the rest either.
    if (nextStrip_ == 0 && size > n - n / 8) settings_.level = kNoiseLevel;
    if (TIFFWriteRawStrip(tiff_, nextStrip_++, compressed_.data(), static_cast<tmsize_t>(size)) < 0) fail();
    stripRows_ = 0;
  }

  [[noreturn]] void fail() {
    throw HostError(sink_.message.empty() ? "TIFF writer failed" : sink_.message);
  }

  struct FreeCompressor {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
  };
  struct Cleanup {
    void operator()(TIFF *tiff) const { TIFFCleanup(tiff); }
  };
  Sink sink_;  // before owned_: libtiff may write to it while it is cleaned up
  std::unique_ptr<TIFF, Cleanup> owned_;
  TIFF *tiff_ = nullptr;
  Picture picture_;
  size_t rowBytes_ = 0;
  bool bilevel_ = false;
  bool complemented_ = false;
  uint32_t nextRow_ = 0;
  std::vector<uint8_t> row_;  // one row (Group 4), or one strip's rows
  // Deflate strips.
  static constexpr size_t kStripBytes = size_t{1} << 20;
  DeflateSettings settings_{};
  uint32_t rowsPerStrip_ = 0, stripRows_ = 0, nextStrip_ = 0;
  std::vector<uint8_t> compressed_;
  std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor_;
  int compressorLevel_ = -1;
};

}  // namespace

std::unique_ptr<ImageWriter> makeTiffWriter(FILE *out, const Picture &picture, PixelSize pixel) {
  return std::make_unique<TiffWriter>(out, picture, pixel);
}

}  // namespace duvoz::tool
