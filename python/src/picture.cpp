// SPDX-License-Identifier: MIT
#include "picture.h"

#include "duvoz/host/error.h"
#include "duvoz/host/image_kind.h"
#include "duvoz/host/memory_block_file.h"
#include "duvoz/host/picture.h"
#include "duvoz/host/row_conversion.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>

namespace duvoz::python {
namespace {

using duvoz::host::HostError;

duvoz::host::Module loadModule() {
  const char *env = std::getenv("DUVOZ_MODULE");
  if (env == nullptr || *env == '\0') {
    // The package keeps the module beside the extension.
    auto shipped = std::filesystem::path(duvoz::host::folderOfCode(reinterpret_cast<const void *>(&packageModule))) /
                   DUVOZ_PACKAGE_MODULE;
    std::error_code ec;
    if (std::filesystem::is_regular_file(shipped, ec)) return duvoz::host::Module(shipped.string());
  }
  return duvoz::host::Module::find();
}

}  // namespace

const duvoz::host::Module &packageModule() {
  static std::mutex guard;
  static std::optional<duvoz::host::Module> module;
  std::lock_guard<std::mutex> lock(guard);
  if (!module) module.emplace(loadModule());
  return *module;
}

PictureSource PictureSource::ofPath(const std::string &path) {
  PictureSource source;
  source.file_ = duvoz::host::openBlockFile(path);
  source.name_ = path;
  return source;
}

PictureSource PictureSource::ofBytes(std::shared_ptr<const std::vector<uint8_t>> bytes, std::string name) {
  PictureSource source;
  source.bytes_ = std::move(bytes);
  source.name_ = std::move(name);
  return source;
}

duvoz::host::BlockFilePtr PictureSource::reader() const {
  if (bytes_) return duvoz::host::openMemoryBlockFile(*bytes_, name_);
  return duvoz::host::anotherReader(file_.get());
}

duvoz::host::RawImgHeader PictureSource::rawHeader() const {
  if (bytes_) return duvoz::host::parseRawImgHeader(bytes_->data(), bytes_->size(), bytes_->size());
  return duvoz::host::readRawImgHeader(file_.get());
}

// A decoder of the picture with the listener that converts its lines into
// the memory it is pointed at: never more rows than it is allowed, and
// only lines of the size and kind of the picture as it was opened.
class Picture::Stream final : public duvoz::host::PictureListener {
 public:
  Stream(const PictureSource &source, const ImgSave *resume) : decoder(packageModule(), source.reader(), *this) {
    decoder.section();
    if (resume == nullptr) return;
    if (decoder.restore(*resume)) return;
    // Where the data ends on a 4096-byte boundary the module finds nothing
    // to seek to, although the record is good: the rest of the picture is
    // what the module makes of the end of the data, which decoding up to
    // the record's line gives.
    if (resume->seekPos >= decoder.fileSize()) {
      replayTo = resume->curLine;
      return;
    }
    throw HostError("cannot resume at the position record: the module cannot seek to byte " +
                    std::to_string(resume->seekPos) + " of the file");
  }

  // Decodes from the first line up to the line after which `replayTo` goes
  // on, converting nothing; the decoder must be fresh.
  void skipToReplayLine() {
    skipping = true;
    stopEachLine = true;
    while (decoder.linesDone() < *replayTo && decoder.read() != duvoz::host::ReadOutcome::finished) {
    }
    skipping = false;
    stopEachLine = false;
  }

  void onLine(std::span<const uint8_t> line, uint32_t) override {
    if (skipping) return;
    if (rowsLeft == 0) throw HostError("the module delivered more lines than the header announces");
    const ImgBitmapHeader &h = decoder.header();
    if (h.imageKind != rows->imageKind() || h.width != rows->width())
      throw HostError("the module delivered a line of another size or kind than the picture's");
    rows->convert(line, target);
    target += rows->rowBytes();
    --rowsLeft;
  }
  bool onBreak(int16_t kind, uint32_t) override {
    return kind == SOBRK_LINE && (stopEachLine || (stopWhenFull && rowsLeft == 0));
  }

  // Up to `count` lines into `out` (which holds them), stopping after the
  // last; returns how many.
  uint32_t readInto(uint8_t *out, uint32_t count, const RowForm &form, bool stopAtCount) {
    rows = &form;
    target = out;
    rowsLeft = count;
    stopWhenFull = stopAtCount;
    const uint32_t before = rowsLeft;
    if (count != 0) finished = decoder.read() == duvoz::host::ReadOutcome::finished;
    return before - rowsLeft;
  }

  duvoz::host::Decoder decoder;
  // Set when the record can be reached only by decoding up to its line.
  std::optional<uint32_t> replayTo;
  bool finished = false;

 private:
  const RowForm *rows = nullptr;  // the picture's, as it was opened
  uint8_t *target = nullptr;
  uint32_t rowsLeft = 0;
  bool stopEachLine = false;
  bool stopWhenFull = false;
  bool skipping = false;
};

Picture::RowForm::RowForm(const duvoz::host::Picture &picture, bool packed)
    : kind_(picture.imageKind), width_(picture.width), packed_(packed) {
  if (packed_) {
    rowBytes_ = (size_t{width_} + 7) / 8;
    // The bits past the last pixel are 0, as numpy.packbits leaves them.
    lastByteMask_ = static_cast<uint8_t>(0xFF << ((8 - width_ % 8) % 8));
  } else {
    converter_.emplace(picture, duvoz::host::PixelForm::values);
    rowBytes_ = converter_->rowBytes();
  }
}

void Picture::RowForm::convert(std::span<const uint8_t> line, uint8_t *out) const {
  if (!packed_) return converter_->convert(line, out);
  // A delivered mono line is the packed row itself: a set bit is white.
  if (line.size() < rowBytes_) throw HostError("the module delivered a short line");
  std::memcpy(out, line.data(), rowBytes_);
  if (rowBytes_ != 0) out[rowBytes_ - 1] &= lastByteMask_;
}

Picture::Picture(PictureSource source, std::optional<ImgSave> resume, const duvoz::host::ImageLimits &limits,
                 bool force)
    : source_(std::move(source)), resume_(resume) {
  raw_ = source_.rawHeader();
  auto stream = openResumedStream();
  header_ = stream->decoder.header();
  checkOpenable(limits, force);
  if (resume_) {
    firstLine_ = stream->decoder.linesDone();
    if (firstLine_ > header_.height)
      throw HostError("the position record is at line " + std::to_string(firstLine_) + ", past the last line " +
                      std::to_string(header_.height));
  }

  palette_ = duvoz::host::paletteByValue(stream->picture);
  values_.emplace(stream->picture, false);
  if (header_.imageKind == KIND_MONO) packed_.emplace(stream->picture, true);
  stream_ = std::move(stream);
}

Picture::~Picture() = default;

// The tool's refusals, with the hints worded for open()'s own options.
void Picture::checkOpenable(const duvoz::host::ImageLimits &limits, bool force) {
  duvoz::host::refuseUnlessForced(duvoz::host::findImageProblem(raw_, header_, limits), force,
                                  {" (see max_pixels)", "; force=True opens it anyway", "; opened as force=True asks"},
                                  openWarnings_);
}

const Picture::RowForm &Picture::rowForm(bool packed) const {
  if (!packed) return *values_;
  if (!packed_) throw HostError("packed rows are for mono pictures only, not " +
                                std::string(duvoz::host::imageKindName(header_.imageKind)));
  return *packed_;
}

size_t Picture::rowBytes(bool packed) const { return rowForm(packed).rowBytes(); }

std::unique_ptr<Picture::Stream> Picture::openResumedStream() {
  auto stream = std::make_unique<Stream>(source_, resume_ ? &*resume_ : nullptr);
  if (stream->replayTo) {
    auto fresh = std::make_unique<Stream>(source_, nullptr);
    fresh->replayTo = stream->replayTo;
    fresh->skipToReplayLine();
    stream = std::move(fresh);
  }
  return stream;
}

std::vector<std::string> Picture::decodeAll(uint8_t *out, bool packed) {
  const RowForm &form = rowForm(packed);
  auto stream = openResumedStream();
  const uint32_t rows = header_.height - firstLine_;
  const uint32_t done = stream->readInto(out, rows, form, false);
  if (rows != 0 && !stream->finished)
    throw HostError(duvoz::host::decodingStoppedMessage(stream->decoder.linesDone(), header_.height));
  if (done != rows)
    throw HostError("the module delivered " + std::to_string(done) + " of " + std::to_string(rows) + " lines");
  std::vector<std::string> warnings;
  if (auto line = stream->decoder.dataEndLine()) warnings.push_back(duvoz::host::dataEndsMessage(*line, header_.height));
  return warnings;
}

uint32_t Picture::nextRows(uint8_t *out, uint32_t count, bool packed) {
  const RowForm &form = rowForm(packed);
  std::lock_guard<std::mutex> lock(streamLock_);
  const uint32_t left = header_.height - std::min<uint32_t>(stream_->decoder.linesDone(), header_.height);
  if (streamDone_ || left == 0) return 0;
  try {
    const uint32_t wanted = std::min(count, left);
    const uint32_t done = stream_->readInto(out, wanted, form, true);
    if (stream_->finished) streamDone_ = true;
    // Short of the lines asked for, the module stopped by itself.
    if (done < wanted && !stream_->finished)
      throw HostError(duvoz::host::decodingStoppedMessage(stream_->decoder.linesDone(), header_.height));
    return done;
  } catch (...) {
    streamDone_ = true;
    throw;
  }
}

uint32_t Picture::linesDone() {
  std::lock_guard<std::mutex> lock(streamLock_);
  return stream_->decoder.linesDone();
}

uint32_t Picture::linesLeft() {
  std::lock_guard<std::mutex> lock(streamLock_);
  if (streamDone_) return 0;
  return header_.height - std::min<uint32_t>(stream_->decoder.linesDone(), header_.height);
}

ImgSave Picture::savePosition() {
  std::lock_guard<std::mutex> lock(streamLock_);
  return stream_->decoder.save();
}

}  // namespace duvoz::python
