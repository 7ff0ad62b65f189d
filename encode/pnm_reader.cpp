// SPDX-License-Identifier: MIT
#include "encode/pnm_reader.h"

#include <string>

namespace duvoz::encode {
namespace {

bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

class Scanner {
 public:
  explicit Scanner(std::span<const uint8_t> data) : data_(data) {}

  // Skips white space and comments, which may stand between any two tokens.
  void skipSeparators() {
    // Loops because spaces and comments may alternate. A comment stops at its line end, which the
    // next turn skips as white space.
    while (pos_ < data_.size()) {
      if (isSpace(data_[pos_])) {
        ++pos_;
      } else if (data_[pos_] == '#') {
        while (pos_ < data_.size() && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
      } else {
        break;
      }
    }
  }

  // An unsigned decimal number no larger than limit.
  bool number(uint32_t limit, uint32_t &value) {
    skipSeparators();
    // A sign is refused like any other non-digit, and value stays as it was on failure.
    if (pos_ >= data_.size() || !isDigit(data_[pos_])) return false;
    uint64_t v = 0;
    while (pos_ < data_.size() && isDigit(data_[pos_])) {
      // Checking the limit after each digit keeps v small however long the number is: with limit
      // 65535, "655360" fails at its fifth digit, when v is 65536.
      v = v * 10 + (data_[pos_++] - '0');
      if (v > limit) return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
  }

  // A plain PBM pixel: a single 0 or 1, with or without white space around it.
  bool bit(uint8_t &value) {
    // Takes one character where number() takes a whole run of digits, so "0110" is four pixels.
    skipSeparators();
    if (pos_ >= data_.size() || (data_[pos_] != '0' && data_[pos_] != '1')) return false;
    value = static_cast<uint8_t>(data_[pos_++] - '0');
    return true;
  }

  bool atEnd() const { return pos_ >= data_.size(); }
  // Needs atEnd() to be false; there is no bounds check here.
  uint8_t peek() const { return data_[pos_]; }
  // Not checked against the end: callers compare their need with remaining() or atEnd() first.
  void advance(size_t n) { pos_ += n; }
  size_t remaining() const { return data_.size() - pos_; }
  const uint8_t *here() const { return data_.data() + pos_; }

 private:
  // A view only, so the caller's bytes must outlive the scanner.
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

uint8_t scale(uint32_t sample, uint32_t maxval) {
  if (maxval == 255) return static_cast<uint8_t>(sample);
  // Rounds to the nearest: sample 7 of maxval 15 gives (1785 + 7) / 15 = 119. The sample must not
  // exceed maxval, or the result would not fit 8 bits, and maxval must not be 0; readSamples and
  // readPnm see to these.
  return static_cast<uint8_t>((sample * 255u + maxval / 2) / maxval);
}

Result<Image> readBilevel(Scanner &in, uint32_t width, uint32_t height, bool raw) {
  const size_t rowLength = rowBytes(width, PixelFormat::Bilevel);
  // Raw rows are padded to whole bytes, while plain pixels take at least one character each.
  // Comparing this with the data left, before the image is created, keeps a short file from
  // claiming a large allocation.
  const size_t needed = raw ? rowLength * height : size_t{width} * height;
  if (needed > in.remaining()) return fail("PBM: the pixel data is shorter than the header says");
  Result<Image> image = Image::create(width, height, PixelFormat::Bilevel);
  if (!image) return image;
  // The bits past the width are not pixels; they stay 0.
  const auto lastMask = static_cast<uint8_t>(0xFF00u >> ((width - 1) % 8 + 1));
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t *row = image->row(y);
    if (raw) {
      for (size_t i = 0; i < rowLength; ++i) row[i] = in.here()[i];
      in.advance(rowLength);
      // For width 10 the mask is 0xFF00 >> 2 cut to 8 bits, 0xC0, which keeps two pixels; for
      // width 8 it is 0xFF.
      row[rowLength - 1] &= lastMask;
      continue;
    }
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t v = 0;
      // Can still fail after the size check, since white space and comments count towards the
      // characters left.
      if (!in.bit(v)) return fail("PBM: a pixel is missing or is not 0 or 1");
      if (v) row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80u >> (x % 8)));
    }
  }
  return image;
}

Result<Image> readSamples(Scanner &in, uint32_t width, uint32_t height, uint32_t maxval,
                          unsigned channels, bool raw) {
  const char *name = channels == 1 ? "PGM" : "PPM";
  // Counts the samples of all channels, so the check below covers every raw read in the loop,
  // which has no bounds test of its own.
  const size_t samples = size_t{width} * height * channels;
  const size_t sampleBytes = maxval > 255 ? 2 : 1;
  // A plain sample takes at least one character, a raw one one or two bytes.
  if ((raw ? samples * sampleBytes : samples) > in.remaining())
    return fail(std::string(name) + ": the pixel data is shorter than the header says");
  Result<Image> image = Image::create(width, height, channels == 1 ? PixelFormat::Gray8 : PixelFormat::Rgb8);
  if (!image) return image;
  const size_t rowSamples = size_t{width} * channels;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t *row = image->row(y);
    for (size_t i = 0; i < rowSamples; ++i) {
      uint32_t v = 0;
      if (raw) {
        const uint8_t *p = in.here();
        // Two-byte samples have the high byte first: 01 02 is 258.
        v = sampleBytes == 2 ? (uint32_t{p[0]} << 8 | p[1]) : p[0];
        in.advance(sampleBytes);
      } else if (!in.number(65535, v)) {
        return fail(std::string(name) + ": a sample is missing or is not a number");
      }
      // A raw byte can exceed maxval, such as 200 where maxval is 100, and scale() relies on this
      // being refused.
      if (v > maxval) return fail(std::string(name) + ": a sample is above the maximum value " + std::to_string(maxval));
      row[i] = scale(v, maxval);
    }
  }
  return image;
}

}  // namespace

bool looksLikePnm(std::span<const uint8_t> data) {
  return data.size() >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6';
}

Result<Image> readPnm(std::span<const uint8_t> data) {
  if (!looksLikePnm(data)) return fail("not a PBM, PGM or PPM image");
  const int type = data[1] - '0';
  Scanner in(data.subspan(2));
  uint32_t width = 0, height = 0, maxval = 1;
  // number() accepts 0, so an empty image gets past this test and is refused further down.
  if (!in.number(kMaxSide, width) || !in.number(kMaxSide, height))
    return fail("PNM: the width or height is missing, or above " + std::to_string(kMaxSide));
  const bool bilevel = type == 1 || type == 4;
  // Bilevel headers have no maximum value; trying to read one would take plain pixels for it.
  if (!bilevel && (!in.number(65535, maxval) || maxval == 0))
    return fail("PNM: the maximum value is missing, 0, or above 65535");
  const bool raw = type >= 4;
  if (raw) {
    // Exactly one white-space character separates a raw header from the pixels.
    if (in.atEnd() || !isSpace(in.peek())) return fail("PNM: the header does not end in white space");
    // Skips one byte and not all separators, because the first pixel byte may itself equal a
    // space, a line end or '#'.
    in.advance(1);
  }
  // Must come before the readers: readBilevel computes width - 1 and writes to the last byte of
  // each row.
  if (width == 0 || height == 0) return fail("PNM: the image is empty");
  if (bilevel) return readBilevel(in, width, height, raw);
  // Types 2 and 5 are the plain and raw grey forms; 3 and 6 have three channels.
  return readSamples(in, width, height, maxval, (type == 2 || type == 5) ? 1 : 3, raw);
}

}  // namespace duvoz::encode
