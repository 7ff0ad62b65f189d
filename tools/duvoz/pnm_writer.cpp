// PNM output: PBM (P4) for mono pictures, PPM (P6) for all others.
#include "image_writer.h"

#include "colour_lookup.h"

#include "duvoz/host/error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace duvoz::tool {
namespace {

using duvoz::host::HostError;

class PnmWriter final : public ImageWriter {
 public:
  PnmWriter(FILE *out, const Picture &layout) : out_(out), layout_(layout) {
    bool mono = layout.imageKind == KIND_MONO;
    std::fprintf(out_, mono ? "P4\n%u %u\n" : "P6\n%u %u\n255\n", layout.width, layout.height);
    rowBytes_ = mono ? (layout.width + 7) / 8 : 3 * size_t{layout.width};
    // Rows are gathered and written a block at a time, straight from here
    // past the stream's own buffer. The colour lookups store eight bytes at
    // a time and may run past the row.
    blockSize_ = std::max(std::min<size_t>(kBlockBytes, rowBytes_ * layout.height), rowBytes_) + 8;
    block_ = std::make_unique_for_overwrite<uint8_t[]>(blockSize_);
    for (size_t i = 0; i < 16; ++i) {
      sixteen_.channel[0][i] = layout.palette[i].red;
      sixteen_.channel[1][i] = layout.palette[i].green;
      sixteen_.channel[2][i] = layout.palette[i].blue;
    }
    if (layout.imageKind == KIND_PLANAR16) {
      for (size_t b = 0; b < 256; ++b) {
        setColour(pixelPairs_[b].data(), layout.palette[b >> 4]);
        setColour(pixelPairs_[b].data() + 3, layout.palette[b & 15]);
      }
    } else if (layout.imageKind == KIND_PALETTE8) {
      for (size_t i = 0; i < 256; ++i) setColour(colours_[i].data(), layout.palette[i]);
    }
    check();
  }

  // Per line, a table lookup for every byte or pixel: the palette is
  // applied through tables built once, not pixel by pixel.
  void writeRow(std::span<const uint8_t> line) override {
    const uint32_t w = layout_.width;
    const uint8_t *in = line.data();
    if (used_ + rowBytes_ + 8 > blockSize_) writeBlock();
    uint8_t *out = block_.get() + used_;
    used_ += rowBytes_;
    switch (layout_.imageKind) {
      case KIND_MONO:
        // The module's set bit is white; PBM's is black.
        complementBytes(out, in, rowBytes_);
        // Bits past the width stay 0, as PBM readers and writers expect.
        if (w % 8 != 0) out[rowBytes_ - 1] = static_cast<uint8_t>(out[rowBytes_ - 1] & (0xff << (8 - w % 8)));
        break;
      case KIND_PLANAR16: {
        // One byte holds two pixels: sixteen bytes at a time through the
        // fast lookup, the rest six output bytes per table entry.
        const uint8_t *const pairsEnd = in + w / 2;
        const size_t fast = lookUpNibblePairs(out, in, w / 2, sixteen_);
        const uint8_t *p = in + fast;
        out += 6 * fast;
        for (; pairsEnd - p >= 4; p += 4, out += 24) {
          std::memcpy(out, pixelPairs_[p[0]].data(), 8);
          std::memcpy(out + 6, pixelPairs_[p[1]].data(), 8);
          std::memcpy(out + 12, pixelPairs_[p[2]].data(), 8);
          std::memcpy(out + 18, pixelPairs_[p[3]].data(), 8);
        }
        for (; p < pairsEnd; ++p, out += 6) std::memcpy(out, pixelPairs_[*p].data(), 8);
        if (w % 2 != 0) std::memcpy(out, pixelPairs_[*p].data(), 3);
        break;
      }
      case KIND_PALETTE8: {
        const uint8_t *const end = in + w;
        const uint8_t *p = in;
        while (p < end) {
          const size_t fast = lookUpSmallIndices(out, p, static_cast<size_t>(end - p), sixteen_);
          p += fast;
          out += 3 * fast;
          // Stopped at a block holding a value above 15, or at the short
          // last block: those through the table, and every pixel without
          // the fast lookup.
          const uint8_t *const stop = fastColourLookup() ? p + std::min<ptrdiff_t>(16, end - p) : end;
          lookUpColours(out, p, stop);
        }
        break;
      }
      default:  // KIND_RGB24: the line is the row
        std::memcpy(out, in, rowBytes_);
        break;
    }
  }

  void finish() override {
    writeBlock();
    if (std::fflush(out_) != 0) check();
    check();
  }

 private:
  // RGB of the 8-bit pixels [p, stop), four per step; moves both on.
  void lookUpColours(uint8_t *&out, const uint8_t *&p, const uint8_t *stop) const {
    for (; stop - p >= 4; p += 4, out += 12) {
      std::memcpy(out, colours_[p[0]].data(), 4);
      std::memcpy(out + 3, colours_[p[1]].data(), 4);
      std::memcpy(out + 6, colours_[p[2]].data(), 4);
      std::memcpy(out + 9, colours_[p[3]].data(), 4);
    }
    for (; p < stop; ++p, out += 3) std::memcpy(out, colours_[*p].data(), 4);
  }
  static void setColour(uint8_t *rgb, duvoz::host::PaletteEntry c) {
    rgb[0] = c.red;
    rgb[1] = c.green;
    rgb[2] = c.blue;
  }
  // dst[i] = ~src[i], a word at a time.
  static void complementBytes(uint8_t *dst, const uint8_t *src, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t word;
      std::memcpy(&word, src + i, 8);
      word = ~word;
      std::memcpy(dst + i, &word, 8);
    }
    for (; i < n; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
  }
  void writeBlock() {
    if (used_ != 0 && std::fwrite(block_.get(), 1, used_, out_) != used_) check();
    used_ = 0;
  }
  void check() {
    if (std::ferror(out_)) throw HostError(std::string("write failed: ") + std::strerror(errno));
  }

  FILE *out_;
  Picture layout_;
  size_t rowBytes_ = 0;
  static constexpr size_t kBlockBytes = size_t{1} << 17;
  std::unique_ptr<uint8_t[]> block_;
  size_t blockSize_ = 0;
  size_t used_ = 0;
  std::array<std::array<uint8_t, 8>, 256> pixelPairs_{};  // four-plane byte -> two RGB pixels
  std::array<std::array<uint8_t, 4>, 256> colours_{};     // 8-bit pixel -> RGB
  SixteenColours sixteen_{};                              // entries 0..15, by channel
};

}  // namespace

std::unique_ptr<ImageWriter> makePnmWriter(FILE *out, const Picture &layout) {
  return std::make_unique<PnmWriter>(out, layout);
}

}  // namespace duvoz::tool
