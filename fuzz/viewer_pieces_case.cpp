// SPDX-License-Identifier: MIT
#include "fuzz/viewer_pieces_case.h"

#include "picture_decoder.h"

#include "duvoz/host/decoder.h"
#include "duvoz/host/memory_block_file.h"
#include "duvoz/host/picture.h"

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace duvoz::fuzz {
namespace {

using Rows = std::vector<std::vector<uint8_t>>;

// The control tail, from the end: its last byte holds the number n (0 to 15)
// of piece-size bytes before it. A size byte b below 128 is a piece of b + 1
// bytes, from 128 on one of (b - 127) x 256 bytes; the sizes repeat. With
// n = 0 the file goes in one-byte pieces.
struct Cutting {
  std::span<const uint8_t> file;
  std::vector<size_t> pieces;
};

// Cuts the control tail off the end of the input. For example, ten bytes ending in 4, 130, 2 give
// n = 2, a file of the first seven bytes, and pieces of 5 and 768 bytes.
Cutting cutting(const uint8_t *data, size_t size) {
  Cutting c;
  if (size == 0) return c;
  size_t n = data[size - 1] % 16;
  // A short input can name more size bytes than it has. The clamp keeps the subtraction below from
  // wrapping, and a one-byte input becomes an empty file.
  n = std::min(n, size - 1);
  c.file = {data, size - 1 - n};
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = data[size - 1 - n + i];
    c.pieces.push_back(b < 128 ? size_t{b} + 1 : size_t{b - 127u} * 256);
  }
  // decodeInPieces takes an index modulo the list's length, so the list must not be empty once
  // there are file bytes to feed.
  if (c.pieces.empty()) c.pieces.push_back(1);
  return c;
}

struct Outcome {
  // The text of the HostError that ended the decode; unset when it ran to its end.
  std::optional<std::string> refusal;
  uint16_t imageKind = 0;
  uint32_t height = 0;
  Rows rows;
  std::string failure;  // a broken property of the sink's calls
};

class RowSink final : public duvoz::viewer::PictureSink {
 public:
  explicit RowSink(Outcome &out) : out_(out) {}

  duvoz::host::ImageLimits limitsFor(uint32_t, uint32_t) override { return {kViewerFuzzMaxPixels}; }

  void prepare(const duvoz::host::Picture &picture) override {
    if (prepared_) fail("prepare came twice");
    prepared_ = true;
    out_.imageKind = picture.imageKind;
    out_.height = picture.height;
  }

  void row(uint32_t index, std::span<const uint8_t> pixels) override {
    if (!prepared_) return fail("a row before prepare");
    if (index >= out_.height) return fail("row " + std::to_string(index) + " past the height");
    std::vector<uint8_t> bytes(pixels.begin(), pixels.end());
    // emplace leaves an existing entry alone, so a repeated row is compared with its first
    // delivery.
    auto [at, fresh] = rows_.emplace(index, bytes);
    if (!fresh && at->second != bytes) fail("row " + std::to_string(index) + " came again with other bytes");
    // After an insertion, size() - 1 is the number of rows that came before: with rows 0 and 1
    // stored, row 2 passes and row 3 fails.
    if (fresh && index != rows_.size() - 1) fail("row " + std::to_string(index) + " came before an earlier one");
  }

  void finish() {
    for (auto &[index, bytes] : rows_) out_.rows.push_back(std::move(bytes));
  }

 private:
  // Keeps the first failure, since later ones may only follow from it.
  void fail(const std::string &what) {
    if (out_.failure.empty()) out_.failure = what;
  }

  Outcome &out_;
  bool prepared_ = false;
  std::map<uint32_t, std::vector<uint8_t>> rows_;
};

Outcome decodeInPieces(const duvoz::host::Module &module, std::span<const uint8_t> file,
                       const std::vector<size_t> &pieces) {
  Outcome out;
  RowSink sink(out);
  duvoz::viewer::PictureDecoder decoder(module, sink);
  try {
    size_t at = 0, next = 0;
    while (at < file.size()) {
      // Sizes 4 and 3 cut a ten-byte file into 4, 3 and 3: the list starts over and the last piece
      // is trimmed to what is left.
      size_t piece = std::min(pieces[next++ % pieces.size()], file.size() - at);
      decoder.append(file.subspan(at, piece));
      at += piece;
    }
    decoder.finish();
    // Reached only when nothing was thrown; a refused file may stop short of its height. An
    // earlier failure is not overwritten.
    if (out.failure.empty() && decoder.rowsDone() != out.height)
      out.failure = "finish() left " + std::to_string(decoder.rowsDone()) + " of " + std::to_string(out.height) + " rows";
  } catch (const duvoz::host::HostError &e) {
    out.refusal = e.what();
  }
  sink.finish();
  return out;
}

// One decode through the host library, without the piecewise decoder.
Rows uninterrupted(const duvoz::host::Module &module, std::span<const uint8_t> file) {
  struct Collect : duvoz::host::PictureListener {
    Rows rows;
    void onLine(std::span<const uint8_t> line, uint32_t) override { rows.emplace_back(line.begin(), line.end()); }
  } collect;
  std::vector<uint8_t> bytes(file.begin(), file.end());
  // The decoder keeps a reference to collect, which is declared first and so outlives it.
  duvoz::host::Decoder decoder(module, duvoz::host::openMemoryBlockFile(bytes), collect);
  decoder.section();
  decoder.read();
  return collect.rows;
}

}  // namespace

std::string viewerPiecesCase(const duvoz::host::Module &module, const uint8_t *data, size_t size) {
  Cutting c = cutting(data, size);
  Outcome whole = decodeInPieces(module, c.file, {std::max<size_t>(c.file.size(), 1)});
  if (!whole.failure.empty()) return "whole: " + whole.failure;
  Outcome pieces = decodeInPieces(module, c.file, c.pieces);
  if (!pieces.failure.empty()) return "in pieces: " + pieces.failure;
  // Compares the texts too, so two refusals for different reasons count as a difference.
  if (whole.refusal != pieces.refusal)
    return "whole: " + whole.refusal.value_or("shown") + "; in pieces: " + pieces.refusal.value_or("shown");
  // Both runs were refused alike. Rows delivered before the refusal are not compared, and the
  // uninterrupted decode, whose HostError nothing here would catch, is not started.
  if (whole.refusal) return {};
  if (pieces.rows != whole.rows) return "the rows in pieces differ from the rows of the whole file";
  if (whole.rows != uninterrupted(module, c.file)) return "the rows differ from one uninterrupted decode";
  return {};
}

}  // namespace duvoz::fuzz
