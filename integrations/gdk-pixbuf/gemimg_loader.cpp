// SPDX-License-Identifier: MIT
// gdk-pixbuf loader for GEM IMG files: every GTK program that opens
// pictures through gdk-pixbuf (eog, file-manager thumbnails through
// gdk-pixbuf-thumbnailer) reads them through the filter module.
//
// The whole-file load and the incremental load share one path: the bytes go
// to a PictureDecoder, which hands out rows as soon as the bytes for them
// have arrived; each row is turned into RGB and announced with area_updated.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk-pixbuf/gdk-pixbuf-io.h>

#include "picture_decoder.h"
#include "viewer_limits.h"
#include "viewer_module.h"

#include "duvoz/host/row_conversion.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#ifndef DUVOZ_LOADER_TO_MODULE
#define DUVOZ_LOADER_TO_MODULE ""
#endif

namespace {

using duvoz::host::ImageLimits;
using duvoz::host::ImageRefused;
using duvoz::host::Picture;
using duvoz::viewer::PictureDecoder;

// Rows into a pixbuf of the size the caller asks for. At full size each row
// goes straight into its place; smaller, the rows are averaged into the
// target rows while they arrive, so a thumbnail of any picture needs the
// thumbnail, one source line and one target row of sums.
class LoadContext final : public duvoz::viewer::PictureSink {
 public:
  LoadContext(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
              GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData)
      : sizeFunc_(sizeFunc), preparedFunc_(preparedFunc), updatedFunc_(updatedFunc), userData_(userData) {}
  LoadContext(const LoadContext &) = delete;
  LoadContext &operator=(const LoadContext &) = delete;
  ~LoadContext() override {
    if (pixbuf_ != nullptr) g_object_unref(pixbuf_);
  }

  PictureDecoder &decoder() {
    if (!decoder_) decoder_.emplace(duvoz::viewer::viewerModule(DUVOZ_LOADER_TO_MODULE), *this);
    return *decoder_;
  }

  // The picture, with a reference of its own for the caller.
  GdkPixbuf *takePixbuf() { return pixbuf_ != nullptr ? GDK_PIXBUF(g_object_ref(pixbuf_)) : nullptr; }

  // The caller's size (the size-prepared callback) decides the limits: a
  // smaller picture costs only its own memory, a full-size one the whole.
  ImageLimits limitsFor(uint32_t width, uint32_t height) override {
    int w = static_cast<int>(width), h = static_cast<int>(height);
    if (sizeFunc_ != nullptr) {
      sizeFunc_(&w, &h, userData_);
      // A size of 0 means the caller wants no picture at all.
      if (w <= 0 || h <= 0) throw duvoz::host::HostError("the caller asked for a picture of no pixels");
    }
    // Larger than the picture: gdk-pixbuf scales the full-size picture up.
    sourceWidth_ = width;
    sourceHeight_ = height;
    targetWidth_ = std::min(static_cast<uint32_t>(w), width);
    targetHeight_ = std::min(static_cast<uint32_t>(h), height);
    return scaled() ? ImageLimits{} : duvoz::viewer::kFullSizeLimits;
  }

  void prepare(const Picture &picture) override {
    picture_ = picture;
    rgb_.emplace(picture, duvoz::host::PixelForm::rgb);
    pixbuf_ = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, static_cast<int>(targetWidth_),
                             static_cast<int>(targetHeight_));
    if (pixbuf_ == nullptr) throw std::bad_alloc();
    gdk_pixbuf_fill(pixbuf_, 0xFFFFFFFFu);  // rows not yet decoded show white paper
    if (scaled()) {
      line_.resize(size_t{3} * picture.width);
      sums_.assign(size_t{3} * targetWidth_, 0);
      columnOf_.resize(picture.width);
      columnWidth_.assign(targetWidth_, 0);
      for (uint32_t x = 0; x < picture.width; ++x) {
        columnOf_[x] = static_cast<uint32_t>(uint64_t{x} * targetWidth_ / picture.width);
        ++columnWidth_[columnOf_[x]];
      }
    }
    recordPixelSize(picture);
    if (preparedFunc_ != nullptr) preparedFunc_(pixbuf_, nullptr, userData_);
  }

  // The pixel's shape as gdk-pixbuf's own PNG and TIFF loaders hand it on:
  // the options x-dpi and y-dpi, whole dots per inch. A smaller picture's
  // pixels are larger by its scale.
  void recordPixelSize(const Picture &picture) {
    if (picture.pixelWidthUm == 0 || picture.pixelHeightUm == 0) return;
    const auto dpi = [](uint16_t um, uint32_t target, uint32_t source) {
      return std::to_string(std::lround(25400.0 / um * target / source));
    };
    gdk_pixbuf_set_option(pixbuf_, "x-dpi", dpi(picture.pixelWidthUm, targetWidth_, sourceWidth_).c_str());
    gdk_pixbuf_set_option(pixbuf_, "y-dpi", dpi(picture.pixelHeightUm, targetHeight_, sourceHeight_).c_str());
  }

  void row(uint32_t index, std::span<const uint8_t> pixels) override {
    if (pixbuf_ == nullptr || index >= picture_.height) return;
    if (!scaled()) {
      rgb_->convert(pixels, rowStart(index));
      announce(index);
      return;
    }
    if (index < nextRow_) return;  // again after a resume: already counted
    nextRow_ = index + 1;
    sumRow(pixels);
    ++rowsSummed_;
    uint32_t target = targetRowOf(index);
    if (index + 1 == picture_.height || targetRowOf(index + 1) != target) emitTargetRow(target);
  }

 private:
  bool scaled() const { return targetWidth_ != sourceWidth_ || targetHeight_ != sourceHeight_; }

  uint32_t targetRowOf(uint32_t sourceRow) const {
    return static_cast<uint32_t>(uint64_t{sourceRow} * targetHeight_ / picture_.height);
  }

  guchar *rowStart(uint32_t row) const {
    return gdk_pixbuf_get_pixels(pixbuf_) +
           static_cast<size_t>(row) * static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf_));
  }

  // Adds one source row to the target row's sums. A mono byte whose eight
  // pixels fall into one target column adds its white pixels at once, so a
  // thumbnail of a header bomb costs its bytes rather than its pixels.
  void sumRow(std::span<const uint8_t> pixels) {
    const uint32_t width = picture_.width;
    if (picture_.imageKind == KIND_MONO) {
      for (uint32_t byte = 0; byte < pixels.size() && byte * 8 < width; ++byte) {
        const uint32_t first = byte * 8, last = std::min(first + 7, width - 1);
        if (columnOf_[first] != columnOf_[last]) {
          for (uint32_t x = first; x <= last; ++x) addPixel(x, (pixels[byte] >> (7 - (x - first))) & 1 ? 255 : 0);
          continue;
        }
        const auto inside = static_cast<uint8_t>(0xFF << (7 - (last - first)));
        const uint64_t white = uint64_t{255} * static_cast<unsigned>(std::popcount(static_cast<uint8_t>(pixels[byte] & inside)));
        for (size_t c = 0; c < 3; ++c) sums_[size_t{3} * columnOf_[first] + c] += white;
      }
      return;
    }
    rgb_->convert(pixels, line_.data());
    for (uint32_t x = 0; x < width; ++x)
      for (size_t c = 0; c < 3; ++c) sums_[size_t{3} * columnOf_[x] + c] += line_[size_t{3} * x + c];
  }

  void addPixel(uint32_t x, uint8_t grey) {
    for (size_t c = 0; c < 3; ++c) sums_[size_t{3} * columnOf_[x] + c] += grey;
  }

  void emitTargetRow(uint32_t target) {
    guchar *out = rowStart(target);
    for (uint32_t x = 0; x < targetWidth_; ++x) {
      uint64_t count = uint64_t{columnWidth_[x]} * rowsSummed_;
      for (size_t c = 0; c < 3; ++c) {
        size_t at = size_t{3} * x + c;
        out[at] = static_cast<guchar>(count == 0 ? 255 : (sums_[at] + count / 2) / count);
      }
    }
    std::fill(sums_.begin(), sums_.end(), 0);
    rowsSummed_ = 0;
    announce(target);
  }

  void announce(uint32_t row) {
    if (updatedFunc_ != nullptr)
      updatedFunc_(pixbuf_, 0, static_cast<int>(row), static_cast<int>(targetWidth_), 1, userData_);
  }

  GdkPixbufModuleSizeFunc sizeFunc_;
  GdkPixbufModulePreparedFunc preparedFunc_;
  GdkPixbufModuleUpdatedFunc updatedFunc_;
  gpointer userData_;
  std::optional<PictureDecoder> decoder_;
  Picture picture_;
  std::optional<duvoz::host::RowConverter> rgb_;
  uint32_t sourceWidth_ = 0, sourceHeight_ = 0;
  uint32_t targetWidth_ = 0, targetHeight_ = 0;
  GdkPixbuf *pixbuf_ = nullptr;
  // Only when scaled:
  std::vector<uint8_t> line_;         // one source row as RGB
  std::vector<uint64_t> sums_;        // the target row being summed, RGB
  std::vector<uint32_t> columnOf_;    // target column of each source column
  std::vector<uint32_t> columnWidth_; // source columns in each target column
  uint32_t rowsSummed_ = 0;
  uint32_t nextRow_ = 0;
};

// Runs `work`; an exception becomes the GError that gdk-pixbuf expects.
template <typename Work>
gboolean reporting(GError **error, Work &&work) {
  try {
    work();
    return TRUE;
  } catch (const ImageRefused &e) {
    GdkPixbufError code = e.kind() == duvoz::host::ImageProblemKind::tooLarge ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                                                                               : GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    g_set_error(error, GDK_PIXBUF_ERROR, code, "GEM IMG file: %s", e.what());
  } catch (const duvoz::host::HostError &e) {
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "GEM IMG file: %s", e.what());
  } catch (const std::bad_alloc &) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        "GEM IMG file: not enough memory for the picture");
  } catch (const std::exception &e) {
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "GEM IMG file: %s", e.what());
  }
  return FALSE;
}

gpointer beginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                   GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError **error) {
  auto context = std::make_unique<LoadContext>(sizeFunc, preparedFunc, updatedFunc, userData);
  // Load the module now, so a missing one is reported before any data.
  if (!reporting(error, [&] { context->decoder(); })) return nullptr;
  return context.release();
}

gboolean loadIncrement(gpointer data, const guchar *buffer, guint size, GError **error) {
  auto *context = static_cast<LoadContext *>(data);
  if (context == nullptr) return FALSE;
  return reporting(error, [&] { context->decoder().append({buffer, size}); });
}

gboolean stopLoad(gpointer data, GError **error) {
  std::unique_ptr<LoadContext> context(static_cast<LoadContext *>(data));
  if (!context) return FALSE;
  return reporting(error, [&] { context->decoder().finish(); });
}

GdkPixbuf *loadWholeFile(FILE *file, GError **error) {
  LoadContext context(nullptr, nullptr, nullptr, nullptr);
  std::vector<uint8_t> bytes;
  gboolean ok = reporting(error, [&] {
    std::vector<uint8_t> chunk(65536);
    size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0)
      bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    if (std::ferror(file))
      throw duvoz::host::HostError(std::string("cannot read the file: ") + std::strerror(errno));
    context.decoder().append(bytes);
    context.decoder().finish();
  });
  return ok ? context.takePixbuf() : nullptr;
}

// Versions 1 to 3 and 1 to 255 planes (the loader itself refuses what the
// host library's rule does not take, such as more than 32 planes). 'z' is a
// zero byte, 'n' a byte that is not zero, 'x' any byte; the prefix holds a
// placeholder at those places.
const GdkPixbufModulePattern kSignature[] = {
    {const_cast<char *>(" \x01    "), const_cast<char *>("z xxzn"), 100},
    {const_cast<char *>(" \x02    "), const_cast<char *>("z xxzn"), 100},
    {const_cast<char *>(" \x03    "), const_cast<char *>("z xxzn"), 100},
    {nullptr, nullptr, 0},
};

}  // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info);

void fill_vtable(GdkPixbufModule *module) {
  module->load = loadWholeFile;
  module->begin_load = beginLoad;
  module->stop_load = stopLoad;
  module->load_increment = loadIncrement;
}

void fill_info(GdkPixbufFormat *info) {
  static const gchar *mimeTypes[] = {"image/x-gem", nullptr};
  static const gchar *extensions[] = {"img", nullptr};
  info->name = const_cast<gchar *>("gemimg");
  info->signature = const_cast<GdkPixbufModulePattern *>(kSignature);
  info->description = const_cast<gchar *>("GEM Bitmap (IMG)");
  info->mime_types = const_cast<gchar **>(mimeTypes);
  info->extensions = const_cast<gchar **>(extensions);
  info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = const_cast<gchar *>("unspecified");
}

}  // extern "C"
