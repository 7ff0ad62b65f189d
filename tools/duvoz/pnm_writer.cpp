// PNM output: PBM (P4) for mono pictures, PPM (P6) for all others.
#include "image_writer.h"

#include "duvoz/host/error.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace duvoz::tool {
namespace {

using duvoz::host::HostError;

class PnmWriter final : public ImageWriter {
 public:
  PnmWriter(FILE *out, const PictureLayout &layout) : out_(out), layout_(layout) {
    bool mono = layout.imageKind == KIND_MONO;
    std::fprintf(out_, mono ? "P4\n%u %u\n" : "P6\n%u %u\n255\n", layout.width, layout.height);
    row_.resize(mono ? (layout.width + 7) / 8 : 3 * size_t{layout.width});
    check();
  }

  void writeRow(std::span<const uint8_t> line) override {
    const uint32_t w = layout_.width;
    switch (layout_.imageKind) {
      case KIND_MONO:
        // The module's set bit is white; PBM's is black.
        for (size_t i = 0; i < row_.size(); ++i) row_[i] = static_cast<uint8_t>(~line[i]);
        // Bits past the width stay 0, as PBM readers and writers expect.
        if (w % 8 != 0) row_.back() = static_cast<uint8_t>(row_.back() & (0xff << (8 - w % 8)));
        break;
      case KIND_PLANAR16:
        for (uint32_t x = 0; x < w; ++x) {
          uint8_t byte = line[x / 2];
          put(x, layout_.palette[(x % 2 == 0) ? byte >> 4 : byte & 15]);
        }
        break;
      case KIND_PALETTE8:
        for (uint32_t x = 0; x < w; ++x) put(x, layout_.palette[line[x]]);
        break;
      default:  // KIND_RGB24
        std::memcpy(row_.data(), line.data(), row_.size());
        break;
    }
    if (std::fwrite(row_.data(), 1, row_.size(), out_) != row_.size()) check();
  }

  void finish() override {
    if (std::fflush(out_) != 0) check();
    check();
  }

 private:
  void put(uint32_t x, duvoz::host::PaletteEntry c) {
    row_[3 * x] = c.red;
    row_[3 * x + 1] = c.green;
    row_[3 * x + 2] = c.blue;
  }
  void check() {
    if (std::ferror(out_)) throw HostError(std::string("write failed: ") + std::strerror(errno));
  }

  FILE *out_;
  PictureLayout layout_;
  std::vector<uint8_t> row_;
};

}  // namespace

std::unique_ptr<ImageWriter> makePnmWriter(FILE *out, const PictureLayout &layout) {
  return std::make_unique<PnmWriter>(out, layout);
}

}  // namespace duvoz::tool
