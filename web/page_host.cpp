// SPDX-License-Identifier: MIT
// The page's host: the module's code is linked in, and the page drives it
// through the same host library as the duvoz tool, one session per file.
// JavaScript calls the functions below. A session decodes in short slices,
// stopping the module at a break, into a store of the picture's lines as
// the module delivers them (one bit a pixel for mono pages); the page paints
// from that store only what a canvas of the display's size shows, so that
// neither a big picture nor many of them need a canvas of their full size.
// A picture is saved as PNG by the tool's own writer from the same store.
#include "decode_timing.h"
#include "few_colours.h"
#include "image_writer.h"
#include "linked_module.h"
#include "picture_view.h"

#include "duvoz/host/decoder.h"
#include "duvoz/host/error.h"
#include "duvoz/host/image_check.h"
#include "duvoz/host/image_kind.h"
#include "duvoz/host/img_header.h"
#include "duvoz/host/img_variant.h"
#include "duvoz/host/memory_block_file.h"
#include "duvoz/host/module.h"
#include "duvoz/host/picture.h"
#include "duvoz/host/row_conversion.h"
#include "duvoz_oza.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace duvoz::web {
namespace {

using duvoz::host::Decoder;
using duvoz::host::HostError;

// What the page holds at once, over every picture open: the files while
// they decode and the rows of every picture. A header alone can claim a
// picture of 20000 x 20000 pixels in 24 bits (1.2 GB); the budget keeps a
// browser tab far from what makes it fail or the machine swap.
constexpr uint64_t kBudgetBytes = uint64_t{1} << 30;
uint64_t heldBytes = 0;

// At most this many lines per call, so that the page can show progress on
// a big picture and a decode is stopped and resumed on every picture of
// some size, not only on slow ones.
constexpr uint32_t kLinesPerCall = 1024;

std::string mebibytes(uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

// Bytes counted against the budget for as long as the object lives.
class Held {
 public:
  Held() = default;
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;
  ~Held() { release(); }

  void take(uint64_t bytes, const char *what) {
    if (bytes > kBudgetBytes)
      throw HostError("too large for the page: " + std::string(what) + " needs " + mebibytes(bytes) +
                      ", and the page holds " + mebibytes(kBudgetBytes) + " at most");
    if (bytes > kBudgetBytes - heldBytes)
      throw HostError("not enough room: " + std::string(what) + " needs " + mebibytes(bytes) + ", and the page holds " +
                      mebibytes(kBudgetBytes) + " at most, " + mebibytes(heldBytes) +
                      " of it for the pictures open (remove some to make room)");
    heldBytes += bytes;
    bytes_ += bytes;
  }
  void release() {
    heldBytes -= bytes_;
    bytes_ = 0;
  }

 private:
  uint64_t bytes_ = 0;
};

// What the page shows about a picture, read from JavaScript as 32-bit words.
struct Facts {
  uint32_t width, height, imageKind, planes, pixelWidthUm, pixelHeightUm;
  uint32_t rowBytes;    // bytes of a line in the store
  uint32_t linesDone;   // rows in the store
  uint32_t dataEndLine; // 0: the data sufficed
};

class Session final : public duvoz::host::PictureListener {
 public:
  Session() = default;
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;
  ~Session() override { closePng(); }

  // Room for the file, which the page copies to bytes() before open().
  // `size` as JavaScript has it, which may pass 4 GiB.
  void reserve(double size) {
    if (!(size >= 0)) throw HostError("the file's size is unknown");
    fileHeld_.take(size >= 0x1p63 ? ~uint64_t{0} : static_cast<uint64_t>(size), "the file");
    bytes_.resize(static_cast<size_t>(size));
  }
  uint8_t *bytes() { return bytes_.data(); }
  const std::vector<uint8_t> &file() const { return bytes_; }

  // The tool's order: the raw header, the module's open, the host
  // library's refusals, the section. Throws HostError with the tool's words.
  void open() {
    const auto raw = duvoz::host::parseRawImgHeader(bytes_.data(), bytes_.size(), bytes_.size());
    decoder_ = std::make_unique<Decoder>(linkedModule(), duvoz::host::openMemoryBlockFile(bytes_), *this);
    const ImgBitmapHeader &h = decoder_->header();
    if (auto problem = duvoz::host::findImageProblem(raw, h, duvoz::host::ImageLimits{}))
      throw duvoz::host::ImageRefused(problem);
    decoder_->section();
    const auto rowBytes = static_cast<uint32_t>(duvoz::host::lineBytes(h.imageKind, h.width));
    storeHeld_.take(uint64_t{rowBytes} * h.height, "this picture");
    store_.assign(size_t{rowBytes} * h.height, 0);
    view_.emplace(picture, store_.data(), rowBytes);
    rgba_.emplace(picture, duvoz::host::PixelForm::rgba);
    if (h.imageKind == KIND_MONO && h.width % 8 != 0) padMask_ = static_cast<uint8_t>(0xff << (8 - h.width % 8));
    if (h.imageKind == KIND_PLANAR16 && h.width % 2 != 0) padMask_ = 0xf0;
    // In the words and order of `duvoz info`.
    const auto variantFacts = duvoz::host::classifyVariant(raw);
    variant = duvoz::host::variantName(variantFacts.variant) + ", " + duvoz::host::layoutText(raw, variantFacts);
    colours = duvoz::host::colourText(raw, variantFacts);
    facts = Facts{h.width, h.height, h.imageKind, raw.planes, raw.pixelWidthUm, raw.pixelHeightUm, rowBytes, 0, 0};
  }

  // Decodes until kLinesPerCall lines more, `sliceMs` have passed or the
  // picture is done. Returns true when it is done; the file and the
  // decoder are let go then.
  bool decode(double sliceMs) {
    stopAt_ = decoder_->linesDone() + kLinesPerCall;
    deadline_ = emscripten_get_now() + sliceMs;
    const uint32_t before = decoder_->linesDone();
    const bool done = decoder_->read() == duvoz::host::ReadOutcome::finished;
    facts.linesDone = decoder_->linesDone();
    facts.dataEndLine = decoder_->dataEndLine().value_or(0);
    if (!done && facts.linesDone == before)  // the module stopped on its own
      throw HostError(duvoz::host::decodingStoppedMessage(facts.linesDone, facts.height));
    if (facts.dataEndLine != 0) warning = duvoz::host::dataEndsMessage(facts.dataEndLine, facts.height);
    if (done) {
      decoder_.reset();
      std::vector<uint8_t>().swap(bytes_);
      fileHeld_.release();
    }
    return done;
  }

  void onLine(std::span<const uint8_t> line, uint32_t lineNumber) override {
    const uint32_t rowBytes = facts.rowBytes;
    if (lineNumber == 0 || lineNumber > facts.height) throw HostError("a line came outside the picture");
    if (line.size() < rowBytes) throw HostError("a line shorter than the picture is wide");
    uint8_t *row = store_.data() + size_t{rowBytes} * (lineNumber - 1);
    std::memcpy(row, line.data(), rowBytes);
    // Bits past the width carry whatever the module left there.
    row[rowBytes - 1] &= padMask_;
  }
  // The clock is read every 16 lines: often enough for a smooth page.
  bool onBreak(int16_t kind, uint32_t linesDone) override {
    if (kind != SOBRK_LINE) return false;
    return linesDone >= stopAt_ || (linesDone % 16 == 0 && emscripten_get_now() >= deadline_);
  }

  // Saving as PNG: `duvoz convert`'s writer, with its palette of few
  // colours where the picture has them, fed the stored lines; the page
  // takes its output piece by piece.
  void startPng() {
    closePng();
    if (decoder_) throw HostError("the picture is still decoding");
    std::unique_ptr<duvoz::tool::FewColours> few;
    if (duvoz::tool::ColourCount::worthCounting(picture)) {
      duvoz::tool::ColourCount count;
      bool fewColours = true;
      for (uint32_t y = 0; y < facts.height && fewColours; ++y) fewColours = count.add(picture, std::span(row(y), facts.rowBytes));
      if (fewColours) few = count.result(picture);
    }
    static const cookie_io_functions_t kToPngOut{nullptr, &Session::appendPng, nullptr, nullptr};
    pngFile_ = fopencookie(this, "w", kToPngOut);
    if (pngFile_ == nullptr) throw std::bad_alloc();
    pngFew_ = std::move(few);
    pngWriter_ = duvoz::tool::makePngWriter(
        pngFile_, picture,
        {static_cast<uint16_t>(facts.pixelWidthUm), static_cast<uint16_t>(facts.pixelHeightUm)}, pngFew_.get());
    pngNextRow_ = 0;
  }
  // Writes up to `count` more lines, and ends the file after the last;
  // pngOut() then holds what came out since the last call.
  void writePng(uint32_t count) {
    if (!pngWriter_) throw HostError("no PNG is being written");
    pngOut_.clear();
    const uint32_t end = pngNextRow_ + std::min(count, facts.height - pngNextRow_);
    for (; pngNextRow_ < end; ++pngNextRow_) pngWriter_->writeRow(std::span(row(pngNextRow_), facts.rowBytes));
    if (pngNextRow_ == facts.height) {
      pngWriter_->finish();
      closePng();
    } else if (std::fflush(pngFile_) != 0) {
      throw std::bad_alloc();
    }
  }
  const std::vector<uint8_t> &pngOut() const { return pngOut_; }

  const PictureView &view() const { return *view_; }
  const duvoz::host::RowConverter &rgba() const { return *rgba_; }
  const uint8_t *row(uint32_t y) const { return store_.data() + size_t{facts.rowBytes} * y; }

  Facts facts{};
  std::string variant;  // the header's layout and how it stores the pixels
  std::string colours;  // how many colours, and from where
  std::string warning;  // the picture is shown, but its data ended early
  std::string message;

 private:
  static ssize_t appendPng(void *session, const char *data, size_t size) {
    auto &out = static_cast<Session *>(session)->pngOut_;
    try {
      out.insert(out.end(), data, data + size);
    } catch (...) {
      return -1;
    }
    return static_cast<ssize_t>(size);
  }
  void closePng() {
    pngWriter_.reset();
    pngFew_.reset();
    if (pngFile_ != nullptr) std::fclose(pngFile_);
    pngFile_ = nullptr;
  }

  Held fileHeld_, storeHeld_;
  std::vector<uint8_t> bytes_;
  std::unique_ptr<Decoder> decoder_;
  std::vector<uint8_t> store_;
  std::optional<PictureView> view_;
  std::optional<duvoz::host::RowConverter> rgba_;
  uint8_t padMask_ = 0xff;  // the bits of a row's last byte that hold pixels
  uint32_t stopAt_ = 0;
  double deadline_ = 0;
  FILE *pngFile_ = nullptr;
  std::unique_ptr<duvoz::tool::FewColours> pngFew_;
  std::unique_ptr<duvoz::tool::ImageWriter> pngWriter_;
  uint32_t pngNextRow_ = 0;
  std::vector<uint8_t> pngOut_;
};

// One buffer of canvas pixels for every session: the page copies it into
// a canvas straight after each call.
std::vector<uint32_t> canvasPixels;

// Every failure becomes the session's message; nothing is thrown into
// JavaScript.
template <typename F>
auto guarded(Session *s, F &&work, decltype(work()) failed) {
  try {
    return work();
  } catch (const std::bad_alloc &) {
    s->message = "out of memory (the browser gave the page no more)";
  } catch (const std::exception &e) {
    s->message = e.what();
  } catch (...) {
    s->message = "unexpected failure";
  }
  return failed;
}

}  // namespace
}  // namespace duvoz::web

using duvoz::web::Session;

extern "C" {

EMSCRIPTEN_KEEPALIVE Session *duvoz_web_new() {
  try {
    return new Session();
  } catch (...) {
    return nullptr;
  }
}

// Room for a file of `size` bytes, to be copied there before
// duvoz_web_open(); null when the page has no room (see the message).
EMSCRIPTEN_KEEPALIVE uint8_t *duvoz_web_reserve(Session *s, double size) {
  return duvoz::web::guarded(
      s,
      [&] {
        s->reserve(size);
        return s->bytes();
      },
      static_cast<uint8_t *>(nullptr));
}

// 0: open, the facts are valid. -1: refused, see duvoz_web_message().
EMSCRIPTEN_KEEPALIVE int duvoz_web_open(Session *s) {
  return duvoz::web::guarded(
      s,
      [&] {
        s->open();
        return 0;
      },
      -1);
}

// 0: more rows in the store, more to come. 1: done. -1: failed, see
// duvoz_web_message().
EMSCRIPTEN_KEEPALIVE int duvoz_web_decode(Session *s, double sliceMs) {
  return duvoz::web::guarded(s, [&] { return s->decode(sliceMs) ? 1 : 0; }, -1);
}

// Canvas pixels (RGBA) of `outWidth` x `outHeight` showing the picture from
// column `left` and row `top` (in the picture's pixels, fractions allowed),
// each canvas pixel `stepX` x `stepY` of the picture's pixels; rows not yet
// decoded stay transparent. Null when the browser has no memory for them.
EMSCRIPTEN_KEEPALIVE const uint32_t *duvoz_web_paint(Session *s, uint32_t outWidth, uint32_t outHeight, double left,
                                                     double top, double stepX, double stepY) {
  return duvoz::web::guarded(
      s,
      [&] {
        auto &out = duvoz::web::canvasPixels;
        out.resize(size_t{outWidth} * outHeight);
        s->view().paint(duvoz::web::Viewport{outWidth, outHeight, left, top, stepX, stepY}, s->facts.linesDone,
                        out.data());
        return static_cast<const uint32_t *>(out.data());
      },
      static_cast<const uint32_t *>(nullptr));
}

// Rows `first` to `first + count` at full size as canvas pixels, for the
// page's test.
EMSCRIPTEN_KEEPALIVE const uint32_t *duvoz_web_rgba(Session *s, uint32_t first, uint32_t count) {
  return duvoz::web::guarded(
      s,
      [&] {
        auto &out = duvoz::web::canvasPixels;
        const uint32_t width = s->facts.width;
        if (first > s->facts.height || count > s->facts.height - first) throw duvoz::host::HostError("rows outside the picture");
        out.resize(size_t{width} * count);
        for (uint32_t y = 0; y < count; ++y)
          s->rgba().convert(std::span(s->row(first + y), s->facts.rowBytes),
                            reinterpret_cast<uint8_t *>(out.data() + size_t{width} * y));
        return static_cast<const uint32_t *>(out.data());
      },
      static_cast<const uint32_t *>(nullptr));
}

// Saving as PNG: start, then write lines until all are written; each call
// returns the bytes of the file that came out (duvoz_web_png_bytes()), -1
// when it failed (see duvoz_web_message()).
EMSCRIPTEN_KEEPALIVE int duvoz_web_png_start(Session *s) {
  return duvoz::web::guarded(
      s,
      [&] {
        s->startPng();
        return 0;
      },
      -1);
}
EMSCRIPTEN_KEEPALIVE int duvoz_web_png_write(Session *s, uint32_t count) {
  return duvoz::web::guarded(
      s,
      [&] {
        s->writePng(count);
        return static_cast<int>(s->pngOut().size());
      },
      -1);
}
EMSCRIPTEN_KEEPALIVE const uint8_t *duvoz_web_png_bytes(Session *s) { return s->pngOut().data(); }

// The decode benchmark (used by the page's test, not by the page): -1 when
// the file cannot be decoded.
EMSCRIPTEN_KEEPALIVE double duvoz_web_time_decode(Session *s, double minMs) {
  try {
    return duvoz::web::timeDecode(s->file(), minMs);
  } catch (...) {
    return -1;
  }
}

EMSCRIPTEN_KEEPALIVE const duvoz::web::Facts *duvoz_web_facts(Session *s) { return &s->facts; }
EMSCRIPTEN_KEEPALIVE const char *duvoz_web_variant(Session *s) { return s->variant.c_str(); }
EMSCRIPTEN_KEEPALIVE const char *duvoz_web_colours(Session *s) { return s->colours.c_str(); }
EMSCRIPTEN_KEEPALIVE const char *duvoz_web_message(Session *s) { return s->message.c_str(); }
EMSCRIPTEN_KEEPALIVE const char *duvoz_web_warning(Session *s) { return s->warning.c_str(); }
EMSCRIPTEN_KEEPALIVE void duvoz_web_free(Session *s) { delete s; }

}  // extern "C"
