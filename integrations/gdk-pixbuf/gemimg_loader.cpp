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
#include "rgb_row.h"
#include "viewer_module.h"

#include <cerrno>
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

using duvoz::viewer::PictureDecoder;
using duvoz::viewer::PictureError;
using duvoz::viewer::PictureLayout;
using duvoz::viewer::PictureProblem;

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

  void prepare(const PictureLayout &layout) override {
    layout_ = layout;
    int width = static_cast<int>(layout.width);
    int height = static_cast<int>(layout.height);
    // The loader scales afterwards itself; a size of 0 means the caller
    // wants no picture at all.
    if (sizeFunc_ != nullptr) {
      sizeFunc_(&width, &height, userData_);
      if (width == 0 || height == 0)
        throw PictureError(PictureProblem::unsupported, "the caller asked for a picture of no pixels");
    }
    pixbuf_ = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, static_cast<int>(layout.width),
                             static_cast<int>(layout.height));
    if (pixbuf_ == nullptr) throw std::bad_alloc();
    gdk_pixbuf_fill(pixbuf_, 0xFFFFFFFFu);  // rows not yet decoded show white paper
    if (preparedFunc_ != nullptr) preparedFunc_(pixbuf_, nullptr, userData_);
  }

  void row(uint32_t index, std::span<const uint8_t> pixels) override {
    if (pixbuf_ == nullptr || index >= layout_.height) return;
    guchar *start = gdk_pixbuf_get_pixels(pixbuf_) +
                    static_cast<size_t>(index) * static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf_));
    duvoz::viewer::rowToRgb(layout_, pixels, start);
    if (updatedFunc_ != nullptr)
      updatedFunc_(pixbuf_, 0, static_cast<int>(index), static_cast<int>(layout_.width), 1, userData_);
  }

 private:
  GdkPixbufModuleSizeFunc sizeFunc_;
  GdkPixbufModulePreparedFunc preparedFunc_;
  GdkPixbufModuleUpdatedFunc updatedFunc_;
  gpointer userData_;
  std::optional<PictureDecoder> decoder_;
  PictureLayout layout_;
  GdkPixbuf *pixbuf_ = nullptr;
};

// Runs `work`; an exception becomes the GError that gdk-pixbuf expects.
template <typename Work>
gboolean reporting(GError **error, Work &&work) {
  try {
    work();
    return TRUE;
  } catch (const PictureError &e) {
    GdkPixbufError code = e.problem() == PictureProblem::tooLarge ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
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

// Version 1, any header length (the loader itself refuses fewer than 8
// words), planes 1 to 24. A zero byte in the pattern is written as a
// placeholder that the mask marks 'z'; 'x' matches any byte.
constexpr int kPlaneCounts = 24;
char signaturePrefixes[kPlaneCounts][7];
GdkPixbufModulePattern signature[kPlaneCounts + 1];

void fillSignature() {
  for (int planes = 1; planes <= kPlaneCounts; ++planes) {
    char *prefix = signaturePrefixes[planes - 1];
    const char bytes[7] = {' ', '\x01', ' ', ' ', ' ', static_cast<char>(planes), '\0'};
    std::memcpy(prefix, bytes, sizeof bytes);
    signature[planes - 1] = {prefix, const_cast<char *>("z xxz "), 100};
  }
  signature[kPlaneCounts] = {nullptr, nullptr, 0};
}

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
  fillSignature();
  info->name = const_cast<gchar *>("gemimg");
  info->signature = signature;
  info->description = const_cast<gchar *>("GEM Bitmap (IMG)");
  info->mime_types = const_cast<gchar **>(mimeTypes);
  info->extensions = const_cast<gchar **>(extensions);
  info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = const_cast<gchar *>("unspecified");
}

}  // extern "C"
