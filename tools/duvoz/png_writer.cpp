// PNG output through libpng: 1-bit grey for mono, a 4-bit palette for four
// planes, an 8-bit palette for 8-bit pictures and 8-bit RGB for 24-bit ones.
//
// libpng reports errors by longjmp. Every call into it goes through one of
// the small functions below, which set the jump point and hold no object
// with a destructor, so nothing is skipped when libpng jumps.
#include "image_writer.h"

#include "duvoz/host/error.h"

#include <png.h>

#include <cerrno>
#include <cstddef>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

namespace duvoz::tool {
namespace {

using duvoz::host::HostError;

struct PngState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  FILE *out = nullptr;
  char message[200] = {};
};

void onError(png_structp png, png_const_charp text) {
  auto *state = static_cast<PngState *>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", text);
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void onWrite(png_structp png, png_bytep data, size_t length) {
  auto *state = static_cast<PngState *>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, state->out) != length) {
    std::snprintf(state->message, sizeof state->message, "write failed: %s", std::strerror(errno));
    png_longjmp(png, 1);
  }
}

void onFlush(png_structp png) {
  auto *state = static_cast<PngState *>(png_get_io_ptr(png));
  std::fflush(state->out);
}

bool writeHeader(PngState *s, png_uint_32 width, png_uint_32 height, int depth, int colorType,
                 const png_color *palette, int paletteSize) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_set_IHDR(s->png, s->info, width, height, depth, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette != nullptr) png_set_PLTE(s->png, s->info, palette, paletteSize);
  png_write_info(s->png, s->info);
  return true;
}

bool writeOneRow(PngState *s, const uint8_t *row) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_write_row(s->png, row);
  return true;
}

bool writeEnd(PngState *s) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_write_end(s->png, nullptr);
  return true;
}

class PngWriter final : public ImageWriter {
 public:
  PngWriter(FILE *out, const Picture &layout) : layout_(layout) {
    state_.out = out;
    state_.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state_, onError, onWarning);
    if (state_.png == nullptr) throw HostError("out of memory (PNG writer)");
    state_.info = png_create_info_struct(state_.png);
    if (state_.info == nullptr) {
      png_destroy_write_struct(&state_.png, nullptr);
      throw HostError("out of memory (PNG writer)");
    }
    png_set_write_fn(state_.png, &state_, onWrite, onFlush);

    png_color palette[256];
    for (int i = 0; i < 256; ++i)
      palette[i] = {layout.palette[size_t(i)].red, layout.palette[size_t(i)].green,
                    layout.palette[size_t(i)].blue};
    bool ok;
    switch (layout.imageKind) {
      case KIND_MONO:  // the module's set bit is white, as in PNG grey
        ok = writeHeader(&state_, layout.width, layout.height, 1, PNG_COLOR_TYPE_GRAY, nullptr, 0);
        rowBytes_ = (layout.width + 7) / 8;
        if (layout.width % 8 != 0) padMask_ = static_cast<uint8_t>(0xff << (8 - layout.width % 8));
        break;
      case KIND_PLANAR16:
        ok = writeHeader(&state_, layout.width, layout.height, 4, PNG_COLOR_TYPE_PALETTE, palette, 16);
        rowBytes_ = (layout.width + 1) / 2;
        if (layout.width % 2 != 0) padMask_ = 0xf0;
        break;
      case KIND_PALETTE8:
        ok = writeHeader(&state_, layout.width, layout.height, 8, PNG_COLOR_TYPE_PALETTE, palette, 256);
        rowBytes_ = layout.width;
        break;
      default:
        ok = writeHeader(&state_, layout.width, layout.height, 8, PNG_COLOR_TYPE_RGB, nullptr, 0);
        rowBytes_ = 3 * size_t{layout.width};
        break;
    }
    if (!ok) fail();
  }

  ~PngWriter() override { png_destroy_write_struct(&state_.png, &state_.info); }

  void writeRow(std::span<const uint8_t> row) override {
    if (row.size() < rowBytes_) throw HostError("internal error: short row");
    const uint8_t *bytes = row.data();
    if (padMask_ != 0xff) {
      // Bits past the width carry whatever the module left there; keep the
      // file the same for the same picture.
      padded_.assign(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(rowBytes_));
      padded_.back() &= padMask_;
      bytes = padded_.data();
    }
    if (!writeOneRow(&state_, bytes)) fail();
  }

  void finish() override {
    if (!writeEnd(&state_)) fail();
    if (std::fflush(state_.out) != 0 || std::ferror(state_.out))
      throw HostError(std::string("write failed: ") + std::strerror(errno));
  }

 private:
  [[noreturn]] void fail() {
    throw HostError(state_.message[0] != '\0' ? state_.message : "PNG writer failed");
  }

  PngState state_;
  Picture layout_;
  size_t rowBytes_ = 0;
  uint8_t padMask_ = 0xff;  // the bits of a row's last byte that hold pixels
  std::vector<uint8_t> padded_;
};

}  // namespace

std::unique_ptr<ImageWriter> makePngWriter(FILE *out, const Picture &layout) {
  return std::make_unique<PngWriter>(out, layout);
}

}  // namespace duvoz::tool
