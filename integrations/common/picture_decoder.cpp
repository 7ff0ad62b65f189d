#include "picture_decoder.h"

#include "duvoz/host/memory_block_file.h"

#include <algorithm>
#include <utility>

namespace duvoz::viewer {

using duvoz::host::Decoder;
using duvoz::host::openMemoryBlockFile;

// Holds each line until its break shows whether it was made from bytes
// that had arrived.
class PictureDecoder::LineListener final : public duvoz::host::DecodeListener {
 public:
  LineListener(PictureDecoder &owner, bool final) : owner_(owner), final_(final) {}

  void attach(Decoder &decoder) { decoder_ = &decoder; }
  bool ranOut() const { return ranOut_; }

  void onPaletteBegin() override { nextEntry_ = 0; }
  void onPaletteEntry(PaletteEntry entry) override {
    if (nextEntry_ < palette.size()) palette[nextEntry_++] = entry;
  }
  void onLine(std::span<const uint8_t> line, uint32_t) override { line_.assign(line.begin(), line.end()); }

  bool onBreak(int16_t kind, uint32_t linesDone) override {
    if (decoder_ == nullptr || linesDone == 0) return false;
    if (final_) {
      commit(linesDone - 1, line_);
      return false;
    }
    held_.emplace_back(linesDone - 1, line_);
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
    for (const auto &[index, bytes] : held_) commit(index, bytes);
    held_.clear();
    owner_.resumeAt_ = at;
    return false;
  }

  std::array<PaletteEntry, 256> palette = greyPalette();

 private:
  void commit(uint32_t index, const std::vector<uint8_t> &bytes) {
    owner_.sink_.row(index, bytes);
    owner_.rowsDone_ = std::max(owner_.rowsDone_, index + 1);
  }

  PictureDecoder &owner_;
  bool final_;
  Decoder *decoder_ = nullptr;
  bool ranOut_ = false;
  std::vector<uint8_t> line_;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> held_;  // rows not yet known to be real
  size_t nextEntry_ = 0;
};

PictureDecoder::PictureDecoder(const duvoz::host::Module &module, PictureSink &sink)
    : module_(module), sink_(sink) {}

void PictureDecoder::append(std::span<const uint8_t> bytes) {
  if (complete_) return;
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  advance(false);
}

void PictureDecoder::finish() {
  if (complete_) return;
  advance(true);
}

// The header words the module reads must all have arrived: a missing one
// would read as 0xFFFF.
bool PictureDecoder::prepare(bool final) {
  uint64_t size = bytes_.size();
  if (size < duvoz::host::kMinImgFileSize) {
    if (!final) return false;
    throw PictureError(PictureProblem::notGemImg,
                       "not a GEM IMG file (" + std::to_string(size) + " bytes, too short for a header)");
  }
  auto raw = duvoz::host::parseRawImgHeader(bytes_.data(), size, size);
  if (!final && raw.headerLength == 9 && size < 18) return false;

  LineListener listener(*this, final);
  Decoder decoder(module_, openMemoryBlockFile(bytes_), listener);
  const ImgBitmapHeader &header = decoder.header();
  checkShowable(raw, header);
  decoder.section();
  layout_.imageKind = header.imageKind;
  layout_.width = header.width;
  layout_.height = header.height;
  layout_.palette = listener.palette;
  resumeAt_ = decoder.save();  // the first scan-line byte
  prepared_ = true;
  sink_.prepare(layout_);
  return true;
}

void PictureDecoder::advance(bool final) {
  if (!prepared_ && !prepare(final)) return;
  // Nothing has arrived past the resume point: the next line cannot be
  // complete yet.
  if (!final && resumeAt_.seekPos >= bytes_.size()) return;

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
