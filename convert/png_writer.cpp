// SPDX-License-Identifier: MIT
// PNG output: 1-bit grey for mono, a 4-bit palette for four planes, an
// 8-bit palette for 8-bit pictures and 8-bit RGB for 24-bit ones, or a
// palette of the fewest bits where the picture has few colours.
//
// The chunks are written here and the pixel data compressed by libdeflate
// in bands (see zlib_bands.h): libpng's own compression through zlib, and
// its trial of every filter on every RGB row, cost up to a hundred times
// more than decoding the picture.
#include "image_writer.h"
#include "deflate_settings.h"
#include "few_colours.h"
#include "png_filters.h"
#include "zlib_bands.h"

#include "duvoz/host/error.h"
#include "duvoz/host/image_kind.h"
#include "duvoz/host/row_conversion.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

namespace duvoz::tool {
namespace {

using duvoz::host::HostError;
using duvoz::host::PaletteEntry;

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr size_t kChunkBytes = size_t{1} << 18;  // IDAT data is gathered up to this
// One-plane and four-plane pictures of one band, where libdeflate beats the
// row coder: small drawings, whose files at the kind's level (5, 6) are 2 % to
// 4 % larger than zlib's at 6 (pnmtopng's); level 8 makes them 1 % to 5 %
// smaller than that for about twice the instructions of the conversion
// (ls.img 7 M to 17 M). Level 7 leaves some 1 % over; the 8-bit and
// few-colour kinds gain less than a per cent at 8, for 1.5x to 2x.
constexpr int kOnlyBandLevel = 8;
// Pictures that only libdeflate writes (8 bits, RGB, and palettes of their
// colours), of one band of at most 64 KiB of rows: level 10, libdeflate's
// near-optimal parse, makes them 6 % to 12 % smaller than at 6 or 8, for
// about 500 instructions a byte (at most some 35 M, about 10 ms);
// `donna` (217 x 200, 186 greys) 1.020x pnmtopng's file to 0.96x,
// `xaaes_dbox24` (9 colours) 1.10x to 1.01x.
constexpr int kSmallBandLevel = 10;

void putBigEndian(uint8_t *at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

// The kinds whose rows the row coder writes (row_deflate.h), and the length
// of a filtered row; 0 for libdeflate. One plane and four planes are mostly
// repeated rows and runs, where it makes smaller files than libdeflate at
// any level for a fraction of the instructions; 8-bit and RGB rows are
// dithered or photographic, where matches at other distances than it asks
// about make the file a half to three times larger.
// Four-plane pictures of few colours, written with fewer bits, are such
// rows too.
size_t rowCoderStride(const Picture &picture, const FewColours *few) {
  if (few != nullptr)
    return picture.imageKind == KIND_PLANAR16 ? (size_t{picture.width} * few->depth + 7) / 8 + 1 : 0;
  switch (picture.imageKind) {
    case KIND_MONO:
    case KIND_PLANAR16: return duvoz::host::lineBytes(picture.imageKind, picture.width) + 1;
    default: return 0;
  }
}

class PngWriter final : public ImageWriter {
 public:
  PngWriter(FILE *out, const Picture &picture, PixelSize pixel, const FewColours *few)
      : out_(out),
        settings_(deflateSettingsFor(few != nullptr ? uint16_t{KIND_PALETTE8} : picture.imageKind)),
        bands_(
            settings_.level, kNoiseLevel, [this](const uint8_t *data, size_t size) { addImageData(data, size); },
            rowCoderStride(picture, few),
            picture.imageKind == KIND_MONO || picture.imageKind == KIND_PLANAR16 ? kOnlyBandLevel : 0,
            rowCoderStride(picture, few) == 0 ? kSmallBandLevel : 0),
        few_(few) {
    uint8_t depth = 8, colourType = 3;  // palette
    int paletteSize = 0;
    if (few != nullptr) {
      depth = static_cast<uint8_t>(few->depth);
      paletteSize = static_cast<int>(few->palette.size());
      width_ = picture.width;
      rgb_ = picture.imageKind == KIND_RGB24;
      nibbles_ = picture.imageKind == KIND_PLANAR16;
      if (nibbles_)
        for (unsigned b = 0; b < 256; ++b) {
          const unsigned left = few->indexFor[b >> 4], right = few->indexFor[b & 15];
          const bool unseen = left >= (1u << depth) || right >= (1u << depth);
          pairs_[b] = static_cast<uint16_t>(unseen ? 0x100 : left << depth | right);
        }
      rowBytes_ = (size_t{picture.width} * depth + 7) / 8;
    } else switch (picture.imageKind) {
      case KIND_MONO:  // the module's set bit is white, as in PNG grey
        depth = 1;
        colourType = 0;
        if (picture.width % 8 != 0) padMask_ = static_cast<uint8_t>(0xff << (8 - picture.width % 8));
        break;
      case KIND_PLANAR16:
        depth = 4;
        paletteSize = 16;
        if (picture.width % 2 != 0) padMask_ = 0xf0;
        break;
      case KIND_PALETTE8: paletteSize = 256; break;
      default:
        colourType = 2;        // RGB
        complemented_ = true;  // the module delivers the file's colours complemented
        break;
    }
    inputBytes_ = duvoz::host::lineBytes(picture.imageKind, picture.width);
    if (few == nullptr) rowBytes_ = inputBytes_;
    tryFilters_ = choosing_ = rowCoderStride(picture, few) == 0;
    if (tryFilters_) {
      bpp_ = few == nullptr && picture.imageKind == KIND_RGB24 ? 3 : 1;
      row_.resize(rowBytes_);
      above_.resize(rowBytes_);
      // held whole, so that decoding them allocates nothing
      const size_t firstBandRows = std::max<size_t>(1, ZlibBands::kBandBytes / std::max<size_t>(1, rowBytes_));
      firstRows_.reserve(rowBytes_ * std::min<size_t>(firstBandRows, picture.height));
    }
    write(kSignature, sizeof kSignature);
    uint8_t header[13];
    putBigEndian(header, picture.width);
    putBigEndian(header + 4, picture.height);
    header[8] = depth;
    header[9] = colourType;
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering, one filter byte per row
    header[12] = 0;  // no interlace
    writeChunk("IHDR", header, sizeof header);
    if (paletteSize != 0) {
      uint8_t palette[3 * 256];
      for (size_t i = 0; i < size_t(paletteSize); ++i) {
        const PaletteEntry &entry = few != nullptr ? few->palette[i] : picture.palette[i];
        palette[3 * i] = entry.red;
        palette[3 * i + 1] = entry.green;
        palette[3 * i + 2] = entry.blue;
      }
      writeChunk("PLTE", palette, 3 * size_t(paletteSize));
    }
    if (pixel.known()) {  // pixels per metre, from micrometres per pixel
      uint8_t physical[9];
      putBigEndian(physical, (2'000'000u / pixel.widthUm + 1) / 2);
      putBigEndian(physical + 4, (2'000'000u / pixel.heightUm + 1) / 2);
      physical[8] = 1;  // the unit is the metre
      writeChunk("pHYs", physical, sizeof physical);
    }
  }

  void writeRow(std::span<const uint8_t> row) override {
    if (row.size() < inputBytes_) throw HostError("internal error: short row");
    const uint8_t *from = row.data();
    if (!tryFilters_) {  // the row coder's kinds: unfiltered, as they come
      uint8_t *to = bands_.append(rowBytes_ + 1);
      to[0] = 0;
      if (few_ != nullptr) {
        packIndices(to + 1, from);
        return;
      }
      std::memcpy(to + 1, from, rowBytes_);
      // Bits past the width carry whatever the module left there; keep the
      // file the same for the same picture.
      to[rowBytes_] &= padMask_;
      return;
    }
    uint8_t *raw = row_.data();
    if (few_ != nullptr) packIndices(raw, from);
    else if (complemented_) duvoz::host::complementBytes(raw, from, rowBytes_);
    else std::memcpy(raw, from, rowBytes_);
    if (choosing_) {
      firstRows_.insert(firstRows_.end(), raw, raw + rowBytes_);
      if (firstRows_.size() + rowBytes_ > ZlibBands::kBandBytes) chooseFilterAndFlush();
      return;
    }
    filterRow(filter_, raw, above_.data(), rowBytes_, bpp_, bands_.append(rowBytes_ + 1));
    std::swap(row_, above_);
  }

  void finish() override {
    if (choosing_) chooseFilterAndFlush();
    bands_.finish();
    flushImageData();
    writeChunk("IEND", nullptr, 0);
    if (std::fflush(out_) != 0 || std::ferror(out_)) failWrite();
  }

 private:
  void addImageData(const uint8_t *data, size_t size) {
    imageData_.insert(imageData_.end(), data, data + size);
    if (imageData_.size() >= kChunkBytes) flushImageData();
  }
  void flushImageData() {
    if (imageData_.empty()) return;
    writeChunk("IDAT", imageData_.data(), imageData_.size());
    imageData_.clear();
  }

  void writeChunk(const char type[4], const uint8_t *data, size_t size) {
    uint8_t head[8];
    putBigEndian(head, static_cast<uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    if (size != 0) crc = libdeflate_crc32(crc, data, size);
    uint8_t tail[4];
    putBigEndian(tail, crc);
    write(head, sizeof head);
    if (size != 0) write(data, size);
    write(tail, sizeof tail);
  }
  void write(const uint8_t *data, size_t size) {
    if (std::fwrite(data, 1, size, out_) != size) failWrite();
  }
  [[noreturn]] static void failWrite() { throw HostError(std::string("write failed: ") + std::strerror(errno)); }

  // The first band's rows decide the filter of all, and go out with it.
  void chooseFilterAndFlush() {
    choosing_ = false;
    const size_t count = firstRows_.size() / rowBytes_;
    filter_ = chooseFilter(firstRows_.data(), count, rowBytes_, bpp_, settings_.level);
    for (size_t r = 0; r < count; ++r) {
      const uint8_t *raw = firstRows_.data() + r * rowBytes_;
      filterRow(filter_, raw, r == 0 ? nullptr : raw - rowBytes_, rowBytes_, bpp_, bands_.append(rowBytes_ + 1));
    }
    if (count != 0) above_.assign(firstRows_.end() - static_cast<std::ptrdiff_t>(rowBytes_), firstRows_.end());
    std::vector<uint8_t>().swap(firstRows_);
  }

  // A row of the picture's colours as indices of `few_`, `depth` bits each.
  void packIndices(uint8_t *to, const uint8_t *from) const {
    if (nibbles_) return packPairs(to, from);
    const unsigned depth = few_->depth;
    const unsigned limit = 1u << depth;
    unsigned packed = 0, bits = 0;
    uint32_t lastRgb = ~0u;
    unsigned lastIndex = 0;
    for (uint32_t x = 0; x < width_; ++x) {
      unsigned index;
      if (rgb_) {
        const uint32_t colour = shownRgbAt(from + 3 * size_t{x});
        if (colour != lastRgb) {
          const int found = few_->table.indexOf(colour);
          if (found < 0) throw HostError("internal error: a colour that the count of colours did not see");
          lastRgb = colour;
          lastIndex = static_cast<unsigned>(found);
        }
        index = lastIndex;
      } else {
        index = few_->indexFor[from[x]];
      }
      if (index >= limit) throw HostError("internal error: an index that the count of colours did not see");
      if (depth == 8) {
        to[x] = static_cast<uint8_t>(index);
        continue;
      }
      packed = (packed << depth) | index;
      bits += depth;
      if (bits == 8) {
        *to++ = static_cast<uint8_t>(packed);
        packed = bits = 0;
      }
    }
    if (bits != 0) *to = static_cast<uint8_t>(packed << (8 - bits));
  }

  // Four-plane rows: a byte's two indices at one lookup (pairs_), one to
  // four bytes to a byte of the file.
  void packPairs(uint8_t *to, const uint8_t *from) const {
    const size_t pairs = width_ / 2;
    const unsigned depth = few_->depth;
    const unsigned perByte = 4 / depth;  // pairs
    unsigned unseen = 0;  // past 0xff: an unseen index (pairs_), wherever shifted
    size_t i = 0;
    if (depth == 4)
      for (; i < pairs; ++i) {
        unseen |= pairs_[from[i]];
        to[i] = static_cast<uint8_t>(pairs_[from[i]]);
      }
    for (; i + perByte <= pairs; i += perByte) {
      unsigned packed = 0;
      for (unsigned k = 0; k < perByte; ++k) packed = packed << 2 * depth | pairs_[from[i + k]];
      unseen |= packed;
      to[i / perByte] = static_cast<uint8_t>(packed);
    }
    // What is left: fewer pairs than a byte holds, and the last pixel of
    // an odd width (the low half of its byte is no pixel).
    unsigned packed = 0, bits = 0;
    for (; i < pairs; ++i, bits += 2 * depth) {
      unseen |= pairs_[from[i]];
      packed = packed << 2 * depth | pairs_[from[i]];
    }
    if (width_ % 2 != 0) {
      const unsigned last = few_->indexFor[from[pairs] >> 4];
      if (last >= (1u << depth)) unseen |= 0x100;
      packed = packed << depth | last;
      bits += depth;
    }
    if (unseen > 0xff) throw HostError("internal error: an index that the count of colours did not see");
    if (bits != 0) to[i / perByte] = static_cast<uint8_t>(packed << (8 - bits));
  }

  FILE *out_;
  DeflateSettings settings_;
  size_t rowBytes_ = 0;
  bool complemented_ = false;
  uint8_t padMask_ = 0xff;  // the bits of a row's last byte that hold pixels
  std::vector<uint8_t> imageData_;
  ZlibBands bands_;
  const FewColours *few_;
  uint32_t width_ = 0;
  bool rgb_ = false;
  bool nibbles_ = false;  // four-plane rows: two indices a byte, the left one high
  std::array<uint16_t, 256> pairs_{};  // a byte's two indices as the file's; past 0xff unseen
  size_t inputBytes_ = 0;  // of a delivered row
  // Kinds that libdeflate writes get the filter their first band chooses.
  bool tryFilters_ = false, choosing_ = false;
  PngFilter filter_ = PngFilter::none;
  size_t bpp_ = 1;
  std::vector<uint8_t> firstRows_, row_, above_;  // unfiltered
};

}  // namespace

std::unique_ptr<ImageWriter> makePngWriter(FILE *out, const Picture &picture, PixelSize pixel, const FewColours *few) {
  return std::make_unique<PngWriter>(out, picture, pixel, few);
}

}  // namespace duvoz::tool
