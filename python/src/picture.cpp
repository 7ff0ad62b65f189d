#include "picture.h"

#include "convert_job.h"

#include "duvoz/host/error.h"
#include "duvoz/host/image_kind.h"
#include "duvoz/host/memory_block_file.h"
#include "duvoz/host/picture.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace duvoz::python {
namespace {

using duvoz::host::HostError;

// Eight mono pixels of one delivered byte as eight bytes of 0 or 1.
struct BitTable {
  std::array<std::array<uint8_t, 8>, 256> bytes{};
  BitTable() {
    for (size_t b = 0; b < 256; ++b)
      for (size_t i = 0; i < 8; ++i) bytes[b][i] = static_cast<uint8_t>((b >> (7 - i)) & 1);
  }
};
const BitTable kBits;

// Two four-plane pixels of one delivered byte as their file values.
struct NibbleTable {
  std::array<std::array<uint8_t, 2>, 256> bytes{};
  NibbleTable() {
    for (size_t b = 0; b < 256; ++b) {
      bytes[b][0] = static_cast<uint8_t>(15 - (b >> 4));
      bytes[b][1] = static_cast<uint8_t>(15 - (b & 15));
    }
  }
};
const NibbleTable kNibbles;

// Bytes of a delivered line that convertRow() reads.
size_t lineBytesRead(uint16_t kind, uint32_t width) {
  switch (kind) {
    case KIND_MONO: return (size_t{width} + 7) / 8;
    case KIND_PLANAR16: return (size_t{width} + 1) / 2;
    case KIND_PALETTE8: return width;
    default: return 3 * size_t{width};
  }
}

// One delivered line into one converted row.
void convertRow(uint16_t kind, uint32_t width, const uint8_t *in, uint8_t *out) {
  switch (kind) {
    case KIND_MONO: {
      const uint32_t whole = width / 8;
      for (uint32_t i = 0; i < whole; ++i) std::memcpy(out + 8 * size_t{i}, kBits.bytes[in[i]].data(), 8);
      if (width % 8 != 0) std::memcpy(out + 8 * size_t{whole}, kBits.bytes[in[whole]].data(), width % 8);
      break;
    }
    case KIND_PLANAR16: {
      const uint32_t pairs = width / 2;
      for (uint32_t i = 0; i < pairs; ++i) std::memcpy(out + 2 * size_t{i}, kNibbles.bytes[in[i]].data(), 2);
      if (width % 2 != 0) out[width - 1] = kNibbles.bytes[in[pairs]][0];
      break;
    }
    case KIND_PALETTE8:
      for (size_t x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(~in[x]);
      break;
    default:  // KIND_RGB24: the file's colours, which the module complements
      for (size_t i = 0; i < 3 * size_t{width}; ++i) out[i] = static_cast<uint8_t>(~in[i]);
      break;
  }
}

// The folder of the extension itself, where the package keeps the module.
std::filesystem::path extensionDir() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&packageModule), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  auto file = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::filesystem::path{} : file.parent_path();
}

duvoz::host::Module loadModule() {
  const char *env = std::getenv("DUVOZ_MODULE");
  if (env == nullptr || *env == '\0') {
    auto shipped = extensionDir() / DUVOZ_PACKAGE_MODULE;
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

duvoz::host::BlockFilePtr PictureSource::open() const {
  if (bytes) return duvoz::host::openMemoryBlockFile(*bytes, name);
  return duvoz::host::openBlockFile(path);
}

duvoz::host::RawImgHeader PictureSource::rawHeader() const {
  if (bytes) return duvoz::host::parseRawImgHeader(bytes->data(), bytes->size(), bytes->size());
  return duvoz::host::readRawImgHeader(path);
}

// A decoder of the picture with the listener that converts its lines into
// the memory it is pointed at, never more rows than it is allowed.
class Picture::Stream final : public duvoz::host::PictureListener {
 public:
  Stream(const PictureSource &source, const ImgSave *resume)
      : decoder(packageModule(), source.open(), *this) {
    decoder.section();
    if (resume != nullptr) decoder.restore(*resume);
  }

  void onLine(std::span<const uint8_t> line, uint32_t) override {
    if (rowsLeft == 0) throw HostError("the module delivered more lines than the header announces");
    const ImgBitmapHeader &h = decoder.header();
    if (line.size() < lineBytesRead(h.imageKind, h.width)) throw HostError("the module delivered a short line");
    convertRow(h.imageKind, h.width, line.data(), target);
    target += rowBytes;
    --rowsLeft;
  }
  bool onBreak(int16_t kind, uint32_t) override { return kind == SOBRK_LINE && stopEachLine; }

  duvoz::host::Decoder decoder;
  uint8_t *target = nullptr;
  size_t rowBytes = 0;
  uint32_t rowsLeft = 0;
  bool stopEachLine = false;
};

Picture::Picture(PictureSource source, std::optional<ImgSave> resume, const duvoz::host::ImageLimits &limits)
    : source_(std::move(source)), resume_(resume) {
  raw_ = source_.rawHeader();
  auto stream = openStream();
  header_ = stream->decoder.header();
  std::vector<std::string> ignored;
  duvoz::tool::ConvertSettings settings;
  settings.limits = limits;
  duvoz::tool::checkConvertible(raw_, header_, settings, ignored);
  if (resume_) {
    firstLine_ = stream->decoder.linesDone();
    if (firstLine_ > header_.height)
      throw HostError("the position record is at line " + std::to_string(firstLine_) + ", past the last line " +
                      std::to_string(header_.height));
  }

  // The module's entries stand at the indices it delivers; a pixel's file
  // value is the complement of that index.
  if (header_.imageKind == KIND_PLANAR16 || header_.imageKind == KIND_PALETTE8) {
    const size_t count = header_.imageKind == KIND_PLANAR16 ? 16 : 256;
    const duvoz::host::Palette &delivered = stream->picture.palette;
    palette_.resize(count);
    for (size_t v = 0; v < count; ++v) palette_[v] = delivered[count - 1 - v];
  }
  stream_ = std::move(stream);
}

Picture::~Picture() = default;

size_t Picture::rowBytes() const {
  return header_.imageKind == KIND_RGB24 ? 3 * size_t{header_.width} : size_t{header_.width};
}

std::unique_ptr<Picture::Stream> Picture::openStream() {
  auto stream = std::make_unique<Stream>(source_, resume_ ? &*resume_ : nullptr);
  stream->rowBytes = rowBytes();
  return stream;
}

std::vector<std::string> Picture::decodeAll(uint8_t *out) {
  auto stream = openStream();
  const uint32_t rows = header_.height - firstLine_;
  stream->target = out;
  stream->rowsLeft = rows;
  if (rows != 0 && stream->decoder.read() != duvoz::host::ReadOutcome::finished)
    throw HostError("decoding stopped at line " + std::to_string(stream->decoder.linesDone()) + " of " +
                    std::to_string(header_.height));
  if (stream->rowsLeft != 0)
    throw HostError("the module delivered " + std::to_string(rows - stream->rowsLeft) + " of " +
                    std::to_string(rows) + " lines");
  std::vector<std::string> warnings;
  if (auto line = stream->decoder.dataEndLine())
    warnings.push_back("data ends in line " + std::to_string(*line) + " of " + std::to_string(header_.height));
  return warnings;
}

bool Picture::nextRow(uint8_t *out) {
  std::lock_guard<std::mutex> lock(streamLock_);
  if (streamDone_ || stream_->decoder.linesDone() >= header_.height) return false;
  stream_->target = out;
  stream_->rowsLeft = 1;
  stream_->stopEachLine = true;
  try {
    if (stream_->decoder.read() == duvoz::host::ReadOutcome::finished) streamDone_ = true;
  } catch (...) {
    streamDone_ = true;
    throw;
  }
  return stream_->rowsLeft == 0;
}

uint32_t Picture::linesDone() {
  std::lock_guard<std::mutex> lock(streamLock_);
  return stream_->decoder.linesDone();
}

ImgSave Picture::savePosition() {
  std::lock_guard<std::mutex> lock(streamLock_);
  return stream_->decoder.save();
}

}  // namespace duvoz::python
