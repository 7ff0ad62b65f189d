// SPDX-License-Identifier: MIT
#include "picture_decoder.h"

#include "duvoz/host/memory_block_file.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace duvoz::viewer {

using duvoz::host::Decoder;
using duvoz::host::openMemoryBlockFile;

namespace {

// A resume waits for new bytes worth a quarter of what it decodes again,
// and for at least this many: a try has a fixed cost too (a fresh record,
// a block read).
constexpr uint64_t kTryFraction = 4;
constexpr uint64_t kMinTryBytes = 64;

}  // namespace

// Holds each line until its break shows whether it was made from bytes
// that had arrived.
class PictureDecoder::LineListener final : public duvoz::host::DecodeListener {
 public:
  LineListener(PictureDecoder &owner, bool final) : owner_(owner), final_(final) {}

  void attach(Decoder &decoder) { decoder_ = &decoder; }
  bool ranOut() const { return ranOut_; }

  void onLine(std::span<const uint8_t> line, uint32_t) override {
    line_.assign(line.begin(), line.end());
  }

  bool onBreak(int16_t kind, uint32_t linesDone) override {
    if (decoder_ == nullptr || linesDone == 0) return false;
    if (final_) {
      commit(linesDone - 1, 1, line_);
      return false;
    }
    hold(linesDone - 1);
    ImgSave at = decoder_->save();
    // Inside a vertical repeat the module's record points at the codes of
    // the repeated line, not at how far it has read, so the copies wait for
    // the repeat's last break. A repeat that the picture's end cuts short
    // never shows its reading position: its rows come with finish().
    if (at.repeatCount >= 2) {
      if (kind == SOBRK_END) ranOut_ = true;
      return false;
    }
    if (at.seekPos > owner_.bytes_.size()) {
      ranOut_ = true;
      return true;
    }
    for (const auto &run : held_) commit(run.first, run.count, run.bytes);
    held_.clear();
    owner_.resumeAt_ = at;
    return false;
  }

 private:
  // Rows not yet known to be real. The copies of a repeated line are equal,
  // so a run of equal rows is held once: memory stays at a line or two.
  struct HeldRun {
    uint32_t first;
    uint32_t count;
    std::vector<uint8_t> bytes;
  };

  void hold(uint32_t index) {
    if (!held_.empty()) {
      HeldRun &last = held_.back();
      if (last.first + last.count == index && last.bytes == line_) {
        ++last.count;
        return;
      }
    }
    held_.push_back({index, 1, line_});
  }

  void commit(uint32_t first, uint32_t count, const std::vector<uint8_t> &bytes) {
    for (uint32_t i = 0; i < count; ++i) owner_.sink_.row(first + i, bytes);
    owner_.rowsDone_ = std::max(owner_.rowsDone_, first + count);
  }

  PictureDecoder &owner_;
  bool final_;
  Decoder *decoder_ = nullptr;
  bool ranOut_ = false;
  std::vector<uint8_t> line_;
  std::vector<HeldRun> held_;
};

PictureDecoder::PictureDecoder(const duvoz::host::Module &module, PictureSink &sink)
    : module_(module), sink_(sink) {}

void PictureDecoder::reserve(uint64_t total) {
  if (total <= bytes_.max_size()) bytes_.reserve(static_cast<size_t>(total));
}

void PictureDecoder::append(std::span<const uint8_t> bytes) {
  if (complete_) return;
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  if (prepared_ && !worthATry()) return;
  advance(false);
}

void PictureDecoder::finish() {
  if (complete_) return;
  advance(true);
}

bool PictureDecoder::worthATry() const {
  uint64_t size = bytes_.size();
  // A fresh record resumes a file coded as one stream from its data start.
  uint64_t from = oneStream_ ? dataStart_ : resumeAt_.seekPos;
  uint64_t again = size - std::min<uint64_t>(from, size);
  uint64_t fresh = size - triedAt_;
  return fresh >= kMinTryBytes && fresh * kTryFraction >= again;
}

// Every header word the module reads must have arrived: a missing one would
// read as 0xFFFF, a missing palette word as a wrong colour.
bool PictureDecoder::prepare(bool final) {
  uint64_t size = bytes_.size();
  if (size < duvoz::host::kMinImgFileSize && !final) return false;
  auto raw = duvoz::host::parseRawImgHeader(bytes_.data(), size, size);  // throws when too short
  if (!duvoz::host::isGemImg(raw))
    throw duvoz::host::ImageRefused(duvoz::host::findImageProblem(raw, {}, {}));
  if (!final && size < raw.dataOffset()) return false;
  // A chunky true-colour file's line padding the module picks from the
  // codes of its first lines: they must have arrived too.
  const duvoz::format::ImgLayout rule = duvoz::format::imgLayout(duvoz::host::headerWords(raw));
  if (!final && duvoz::format::isChunky(rule.layout)) return false;

  duvoz::host::PictureListener listener;
  Decoder decoder(module_, openMemoryBlockFile(bytes_), listener);
  const ImgBitmapHeader &header = decoder.header();
  // Every reason but the size first: the sink's limits may depend on a size
  // that is worth asking about.
  duvoz::host::ImageLimits unlimited{std::numeric_limits<uint64_t>::max()};
  if (auto problem = duvoz::host::findImageProblem(raw, header, unlimited))
    throw duvoz::host::ImageRefused(problem);
  if (auto problem = duvoz::host::findImageProblem(raw, header, sink_.limitsFor(header.width, header.height)))
    throw duvoz::host::ImageRefused(problem);
  decoder.section();
  resumeAt_ = decoder.save();  // the first scan-line byte
  dataStart_ = resumeAt_.seekPos;
  oneStream_ = rule.reading == duvoz::format::Reading::OneStream;
  triedAt_ = size;
  prepared_ = true;
  listener.picture.pixelWidthUm = raw.pixelWidthUm;
  listener.picture.pixelHeightUm = raw.pixelHeightUm;
  sink_.prepare(listener.picture);
  return true;
}

void PictureDecoder::advance(bool final) {
  if (!prepared_ && !prepare(final)) return;
  // Nothing has arrived past the resume point: the next line cannot be
  // complete yet.
  if (!final && resumeAt_.seekPos >= bytes_.size()) return;
  triedAt_ = bytes_.size();
  ++tries_;

  LineListener listener(*this, final);
  Decoder decoder(module_, openMemoryBlockFile(bytes_), listener);
  decoder.section();
  if (decoder.restore(resumeAt_)) {
    decodeFrom(decoder, listener);
    return;
  }
  if (!final) return;
  // The module cannot seek to where the data ends on a 4096-byte boundary;
  // the rest of the picture is what it makes of the end of the data, which
  // only a decoder that reads up to there itself reproduces.
  LineListener again(*this, true);
  Decoder fresh(module_, openMemoryBlockFile(bytes_), again);
  fresh.section();
  decodeFrom(fresh, again);
}

void PictureDecoder::decodeFrom(Decoder &decoder, LineListener &listener) {
  listener.attach(decoder);
  decoder.read();
  if (!listener.ranOut()) complete_ = true;
}

}  // namespace duvoz::viewer
