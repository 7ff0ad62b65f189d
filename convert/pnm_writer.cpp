// SPDX-License-Identifier: MIT
// PNM output: PBM (P4) for mono pictures, PPM (P6) for all others.
#include "image_writer.h"

#include "duvoz/host/error.h"
#include "duvoz/host/image_kind.h"
#include "duvoz/host/row_conversion.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace duvoz::tool {
namespace {

using duvoz::host::HostError;

class PnmWriter final : public ImageWriter {
 public:
  PnmWriter(FILE *out, const Picture &picture)
      : out_(out), mono_(picture.imageKind == KIND_MONO), width_(picture.width) {
    std::fprintf(out_, mono_ ? "P4\n%u %u\n" : "P6\n%u %u\n255\n", picture.width, picture.height);
    // PBM rows are the module's bits: no colour table to build (for a small
    // picture building it cost more than the conversion).
    if (mono_) {
      rowBytes_ = duvoz::host::lineBytes(picture.imageKind, picture.width);
    } else {
      rgb_.emplace(picture, duvoz::host::PixelForm::rgb);
      rowBytes_ = rgb_->rowBytes();
    }
    // Rows are gathered and written a block at a time, straight from here
    // past the stream's own buffer.
    blockSize_ = std::max(std::min<size_t>(kBlockBytes, rowBytes_ * picture.height), rowBytes_);
    block_ = std::make_unique_for_overwrite<uint8_t[]>(blockSize_);
    check();
  }

  void writeRow(std::span<const uint8_t> line) override {
    if (used_ + rowBytes_ > blockSize_) writeBlock();
    uint8_t *out = block_.get() + used_;
    used_ += rowBytes_;
    if (!mono_) {
      rgb_->convert(line, out);
      return;
    }
    if (line.size() < rowBytes_) throw HostError("internal error: short row");
    // The module's set bit is white; PBM's is black.
    duvoz::host::complementBytes(out, line.data(), rowBytes_);
    // Bits past the width stay 0, as PBM readers and writers expect.
    if (width_ % 8 != 0) out[rowBytes_ - 1] = static_cast<uint8_t>(out[rowBytes_ - 1] & (0xff << (8 - width_ % 8)));
  }

  void finish() override {
    writeBlock();
    if (std::fflush(out_) != 0) check();
    check();
  }

 private:
  void writeBlock() {
    if (used_ != 0 && std::fwrite(block_.get(), 1, used_, out_) != used_) check();
    used_ = 0;
  }
  void check() {
    if (std::ferror(out_)) throw HostError(std::string("write failed: ") + std::strerror(errno));
  }

  FILE *out_;
  bool mono_;
  uint32_t width_;
  std::optional<duvoz::host::RowConverter> rgb_;  // not for mono
  size_t rowBytes_ = 0;
  static constexpr size_t kBlockBytes = size_t{1} << 17;
  std::unique_ptr<uint8_t[]> block_;
  size_t blockSize_ = 0;
  size_t used_ = 0;
};

}  // namespace

std::unique_ptr<ImageWriter> makePnmWriter(FILE *out, const Picture &picture) {
  return std::make_unique<PnmWriter>(out, picture);
}

}  // namespace duvoz::tool
