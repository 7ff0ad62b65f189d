// The page's host: the module's code is linked in, and the page drives it
// through the same host library as the duvoz tool, one session per file.
// JavaScript calls the functions below; a session decodes until its strip
// of rows is full or its time slice is over, stopping the module at a
// break, so that the page can paint the rows and later resume.
#include "decode_timing.h"
#include "linked_module.h"
#include "rgba_row.h"

#include "duvoz/host/decoder.h"
#include "duvoz/host/error.h"
#include "duvoz/host/image_check.h"
#include "duvoz/host/img_header.h"
#include "duvoz/host/img_variant.h"
#include "duvoz/host/memory_block_file.h"
#include "duvoz/host/module.h"
#include "duvoz/host/picture.h"
#include "duvoz_oza.h"

#include <emscripten.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace duvoz::web {
namespace {

using duvoz::host::Decoder;
using duvoz::host::HostError;

// Rows are handed to the page in strips of about this many bytes.
constexpr size_t kStripBytes = size_t{16} << 20;

// A browser's canvas holds at most 2^28 pixels (Chromium's limit, the
// lowest of the browsers'): a larger picture could not be shown at all.
constexpr duvoz::host::ImageLimits kCanvasLimits{uint64_t{1} << 28};

// What the page shows about a picture, read from JavaScript as 32-bit words.
struct Facts {
  uint32_t width, height, imageKind, planes, pixelWidthUm, pixelHeightUm;
  uint32_t stripFirst, stripRows;  // rows in the strip: from stripFirst, stripRows of them
  uint32_t linesDone, dataEndLine; // dataEndLine 0: the data sufficed
};

class Session final : public duvoz::host::PictureListener {
 public:
  explicit Session(uint32_t size) : bytes(size) {}

  // The tool's order: the raw header, the module's open, the host
  // library's refusals, the section. Throws HostError with the tool's words.
  void open() {
    const auto raw = duvoz::host::parseRawImgHeader(bytes.data(), bytes.size(), bytes.size());
    decoder_ = std::make_unique<Decoder>(linkedModule(), duvoz::host::openMemoryBlockFile(bytes), *this);
    const ImgBitmapHeader &h = decoder_->header();
    if (auto problem = duvoz::host::findImageProblem(raw, h, kCanvasLimits))
      throw duvoz::host::ImageRefused(problem);
    decoder_->section();
    rows_.emplace(picture);
    rowBytes_ = size_t{4} * h.width;
    stripCapacity_ = static_cast<uint32_t>(std::clamp<size_t>(kStripBytes / rowBytes_, 1, h.height));
    strip_.resize(rowBytes_ * stripCapacity_);
    const auto variantFacts = duvoz::host::classifyVariant(raw);
    variant = duvoz::host::variantName(variantFacts.variant);
    if (!variant.ends_with("header")) variant += " header";
    variant += ", " + duvoz::host::layoutText(raw, variantFacts);
    colours = duvoz::host::colourSourceText(variantFacts.colours);
    facts = Facts{h.width, h.height, h.imageKind, raw.planes, raw.pixelWidthUm, raw.pixelHeightUm,
                  0, 0, 0, 0};
  }

  // Decodes until the strip is full, `sliceMs` have passed or the picture
  // is done. Returns true when it is done.
  bool decode(double sliceMs) {
    facts.stripFirst = decoder_->linesDone();
    facts.stripRows = 0;
    deadline_ = emscripten_get_now() + sliceMs;
    bool done = decoder_->read() == duvoz::host::ReadOutcome::finished;
    if (!done && facts.stripRows == 0)  // the module stopped on its own
      throw HostError("decoding stopped at line " + std::to_string(decoder_->linesDone()) + " of " +
                      std::to_string(facts.height));
    facts.linesDone = decoder_->linesDone();
    facts.dataEndLine = decoder_->dataEndLine().value_or(0);
    return done;
  }

  const uint8_t *strip() const { return strip_.data(); }

  void onLine(std::span<const uint8_t> line, uint32_t lineNumber) override {
    const uint32_t index = lineNumber - 1 - facts.stripFirst;
    if (index >= stripCapacity_) throw HostError("a line came outside the strip");
    if (line.size() < rows_->inputBytes()) throw HostError("a line shorter than the picture is wide");
    rows_->convert(line, strip_.data() + rowBytes_ * index);
    facts.stripRows = index + 1;
  }
  // The clock is read every 16 lines: often enough for a smooth page.
  bool onBreak(int16_t kind, uint32_t linesDone) override {
    if (kind != SOBRK_LINE) return false;
    if (facts.stripRows == stripCapacity_) return true;
    return linesDone % 16 == 0 && emscripten_get_now() >= deadline_;
  }

  std::vector<uint8_t> bytes;
  Facts facts{};
  std::string variant;  // the header's layout and how it stores the pixels
  std::string colours;  // where the colours come from
  std::string message;

 private:
  std::unique_ptr<Decoder> decoder_;
  std::optional<RgbaRows> rows_;
  size_t rowBytes_ = 0;
  uint32_t stripCapacity_ = 0;
  std::vector<uint8_t> strip_;
  double deadline_ = 0;
};

// Every failure becomes the session's message; nothing is thrown into
// JavaScript.
template <typename F>
int guarded(Session *s, F &&work) {
  try {
    return work();
  } catch (const std::bad_alloc &) {
    s->message = "out of memory (the browser gave the page no more)";
  } catch (const std::exception &e) {
    s->message = e.what();
  } catch (...) {
    s->message = "unexpected failure";
  }
  return -1;
}

}  // namespace
}  // namespace duvoz::web

using duvoz::web::Session;

extern "C" {

// A session with room for a file of `size` bytes, which the page copies to
// duvoz_web_bytes() before calling duvoz_web_open().
EMSCRIPTEN_KEEPALIVE Session *duvoz_web_new(uint32_t size) {
  try {
    return new Session(size);
  } catch (...) {
    return nullptr;
  }
}

EMSCRIPTEN_KEEPALIVE uint8_t *duvoz_web_bytes(Session *s) { return s->bytes.data(); }

// 0: open, the facts are valid. -1: refused, see duvoz_web_message().
EMSCRIPTEN_KEEPALIVE int duvoz_web_open(Session *s) {
  return duvoz::web::guarded(s, [&] {
    s->open();
    return 0;
  });
}

// 0: rows in the strip, more to come. 1: the last rows are in the strip.
// -1: failed, see duvoz_web_message().
EMSCRIPTEN_KEEPALIVE int duvoz_web_decode(Session *s, double sliceMs) {
  return duvoz::web::guarded(s, [&] { return s->decode(sliceMs) ? 1 : 0; });
}

// The decode benchmark (used by the page's test, not by the page): -1 when
// the file cannot be decoded.
EMSCRIPTEN_KEEPALIVE double duvoz_web_time_decode(Session *s, double minMs) {
  try {
    return duvoz::web::timeDecode(s->bytes, minMs);
  } catch (...) {
    return -1;
  }
}

EMSCRIPTEN_KEEPALIVE const duvoz::web::Facts *duvoz_web_facts(Session *s) { return &s->facts; }
EMSCRIPTEN_KEEPALIVE const uint8_t *duvoz_web_strip(Session *s) { return s->strip(); }
EMSCRIPTEN_KEEPALIVE const char *duvoz_web_variant(Session *s) { return s->variant.c_str(); }
EMSCRIPTEN_KEEPALIVE const char *duvoz_web_colours(Session *s) { return s->colours.c_str(); }
EMSCRIPTEN_KEEPALIVE const char *duvoz_web_message(Session *s) { return s->message.c_str(); }
EMSCRIPTEN_KEEPALIVE void duvoz_web_free(Session *s) { delete s; }

}  // extern "C"
