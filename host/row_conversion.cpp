// SPDX-License-Identifier: MIT
#include "duvoz/host/row_conversion.h"

#include "colour_lookup.h"

#include "duvoz/host/error.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace duvoz::host {
namespace {

size_t pixelBytes(PixelForm form) { return form == PixelForm::rgba ? 4 : 3; }

void putColour(uint8_t *at, PaletteEntry colour, PixelForm form) {
  at[0] = colour.red;
  at[1] = colour.green;
  at[2] = colour.blue;
  if (form == PixelForm::rgba) at[3] = 255;
}

// The module's set mono bit is white.
PaletteEntry monoColour(bool set) { return set ? PaletteEntry{255, 255, 255} : PaletteEntry{0, 0, 0}; }

}  // namespace

void complementBytes(uint8_t *out, const uint8_t *in, size_t n) {
  // Sixteen bytes a step where SSE2 is there (every x86-64): at -O2 the
  // compiler vectorises no loop that needs a check that out and in do not
  // overlap, and at four instructions a byte the byte loop cost as much as
  // the decode. Each block is loaded before it is stored, so out == in works.
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i ones = _mm_set1_epi8(-1);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_xor_si128(v, ones));
  }
#endif
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, in + i, 8);
    word = ~word;
    std::memcpy(out + i, &word, 8);
  }
  for (; i < n; ++i) out[i] = static_cast<uint8_t>(~in[i]);
}

std::vector<PaletteEntry> paletteByValue(const Picture &picture) {
  size_t count = picture.imageKind == KIND_PLANAR16 ? 16 : picture.imageKind == KIND_PALETTE8 ? 256 : 0;
  std::vector<PaletteEntry> colours(count);
  for (size_t v = 0; v < count; ++v) colours[v] = picture.palette[count - 1 - v];
  return colours;
}

RowConverter::RowConverter(const Picture &picture, PixelForm form)
    : kind_(picture.imageKind),
      width_(picture.width),
      form_(form),
      lineBytes_(host::lineBytes(picture.imageKind, picture.width)) {
  // The forms of a byte a pixel.
  const bool values = form == PixelForm::values || form == PixelForm::indices;
  const bool delivered = form == PixelForm::indices;
  const bool indexed = kind_ == KIND_MONO || kind_ == KIND_PLANAR16 || kind_ == KIND_PALETTE8;
  const size_t pixel = values ? 1 : pixelBytes(form);
  rowBytes_ = size_t{width_} * (values && !indexed ? 3 : pixel);
  switch (kind_) {
    case KIND_MONO:
      byteStride_ = 8 * pixel;
      byteTable_.resize(256 * byteStride_);
      for (size_t b = 0; b < 256; ++b)
        for (size_t bit = 0; bit < 8; ++bit) {
          const bool set = (b >> (7 - bit)) & 1;
          uint8_t *at = byteTable_.data() + b * byteStride_ + bit * pixel;
          if (values) *at = set ? 1 : 0;
          else putColour(at, monoColour(set), form);
        }
      break;
    case KIND_PLANAR16:
      byteStride_ = values ? 2 : 8;  // RGB pairs padded to 8 bytes for whole-word stores
      byteTable_.resize(256 * byteStride_);
      for (size_t b = 0; b < 256; ++b) {
        uint8_t *at = byteTable_.data() + b * byteStride_;
        if (values) {
          const auto high = static_cast<uint8_t>(b >> 4), low = static_cast<uint8_t>(b & 15);
          at[0] = delivered ? high : static_cast<uint8_t>(15 - high);
          at[1] = delivered ? low : static_cast<uint8_t>(15 - low);
        } else {
          putColour(at, picture.palette[b >> 4], form);
          putColour(at + pixel, picture.palette[b & 15], form);
        }
      }
      break;
    case KIND_PALETTE8:
      if (values) break;
      byteStride_ = 4;
      byteTable_.resize(256 * byteStride_);
      for (size_t i = 0; i < 256; ++i) putColour(byteTable_.data() + i * byteStride_, picture.palette[i], form);
      break;
    default:
      break;
  }
  for (size_t i = 0; i < 16; ++i) {
    sixteen_[0][i] = picture.palette[i].red;
    sixteen_[1][i] = picture.palette[i].green;
    sixteen_[2][i] = picture.palette[i].blue;
  }
}

void RowConverter::convert(std::span<const uint8_t> line, uint8_t *out) const {
  if (line.size() < lineBytes_) throw HostError("the module delivered a short line");
  switch (form_) {
    case PixelForm::values:
    case PixelForm::indices: toBytes(line.data(), out); break;
    case PixelForm::rgb: toRgb(line.data(), out); break;
    case PixelForm::rgba: toRgba(line.data(), out); break;
  }
}

void RowConverter::toBytes(const uint8_t *in, uint8_t *out) const {
  const uint32_t w = width_;
  const uint8_t *table = byteTable_.data();
  switch (kind_) {
    case KIND_MONO: {
      const uint32_t whole = w / 8;
      for (uint32_t i = 0; i < whole; ++i) std::memcpy(out + 8 * size_t{i}, table + 8 * size_t{in[i]}, 8);
      if (w % 8 != 0) std::memcpy(out + 8 * size_t{whole}, table + 8 * size_t{in[whole]}, w % 8);
      break;
    }
    case KIND_PLANAR16: {
      const uint32_t pairs = w / 2;
      for (uint32_t i = 0; i < pairs; ++i) std::memcpy(out + 2 * size_t{i}, table + 2 * size_t{in[i]}, 2);
      if (w % 2 != 0) out[w - 1] = table[2 * size_t{in[pairs]}];
      break;
    }
    case KIND_PALETTE8:
      if (form_ == PixelForm::indices) std::memcpy(out, in, w);
      else complementBytes(out, in, w);
      break;
    default:  // the file's colours, which the module complements
      complementBytes(out, in, 3 * size_t{w});
      break;
  }
}

void RowConverter::toRgb(const uint8_t *in, uint8_t *out) const {
  const uint32_t w = width_;
  const uint8_t *table = byteTable_.data();
  switch (kind_) {
    case KIND_MONO: {
      const uint32_t whole = w / 8;
      for (uint32_t i = 0; i < whole; ++i) std::memcpy(out + 24 * size_t{i}, table + 24 * size_t{in[i]}, 24);
      if (w % 8 != 0) std::memcpy(out + 24 * size_t{whole}, table + 24 * size_t{in[whole]}, size_t{3} * (w % 8));
      break;
    }
    case KIND_PLANAR16: {
      // One byte holds two pixels: sixteen bytes at a time through the
      // vector lookup, the rest through the table, a word a pair while the
      // row goes on past the word's two spare bytes.
      const uint8_t *const pairsEnd = in + w / 2;
      const size_t fast = lookUpNibblePairs(out, in, w / 2, sixteen_);
      const uint8_t *p = in + fast;
      out += 6 * fast;
      for (; pairsEnd - p >= 5; p += 4, out += 24) {
        std::memcpy(out, table + 8 * size_t{p[0]}, 8);
        std::memcpy(out + 6, table + 8 * size_t{p[1]}, 8);
        std::memcpy(out + 12, table + 8 * size_t{p[2]}, 8);
        std::memcpy(out + 18, table + 8 * size_t{p[3]}, 8);
      }
      for (; pairsEnd - p >= 2; ++p, out += 6) std::memcpy(out, table + 8 * size_t{*p}, 8);
      if (p < pairsEnd) {
        std::memcpy(out, table + 8 * size_t{*p}, 6);
        ++p;
        out += 6;
      }
      if (w % 2 != 0) std::memcpy(out, table + 8 * size_t{*p}, 3);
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
        // the vector lookup. A pixel's 4-byte store runs one byte into the
        // next pixel, so the row's last pixel gets exactly its three.
        const uint8_t *const stop = fastColourLookup() ? p + std::min<ptrdiff_t>(16, end - p) : end;
        const uint8_t *const wordsEnd = stop < end ? stop : end - 1;
        for (; wordsEnd - p >= 4; p += 4, out += 12) {
          std::memcpy(out, table + 4 * size_t{p[0]}, 4);
          std::memcpy(out + 3, table + 4 * size_t{p[1]}, 4);
          std::memcpy(out + 6, table + 4 * size_t{p[2]}, 4);
          std::memcpy(out + 9, table + 4 * size_t{p[3]}, 4);
        }
        for (; p < wordsEnd; ++p, out += 3) std::memcpy(out, table + 4 * size_t{*p}, 4);
        for (; p < stop; ++p, out += 3) std::memcpy(out, table + 4 * size_t{*p}, 3);
      }
      break;
    }
    default:  // the file's colours, which the module complements
      complementBytes(out, in, 3 * size_t{w});
      break;
  }
}

void RowConverter::toRgba(const uint8_t *in, uint8_t *out) const {
  const uint32_t w = width_;
  const uint8_t *table = byteTable_.data();
  switch (kind_) {
    case KIND_MONO: {
      const uint32_t whole = w / 8;
      for (uint32_t i = 0; i < whole; ++i) std::memcpy(out + 32 * size_t{i}, table + 32 * size_t{in[i]}, 32);
      if (w % 8 != 0) std::memcpy(out + 32 * size_t{whole}, table + 32 * size_t{in[whole]}, size_t{4} * (w % 8));
      break;
    }
    case KIND_PLANAR16: {
      const uint32_t pairs = w / 2;
      for (uint32_t i = 0; i < pairs; ++i) std::memcpy(out + 8 * size_t{i}, table + 8 * size_t{in[i]}, 8);
      if (w % 2 != 0) std::memcpy(out + 8 * size_t{pairs}, table + 8 * size_t{in[pairs]}, 4);
      break;
    }
    case KIND_PALETTE8:
      for (uint32_t x = 0; x < w; ++x) std::memcpy(out + 4 * size_t{x}, table + 4 * size_t{in[x]}, 4);
      break;
    default:  // the file's colours, which the module complements
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t *at = out + 4 * size_t{x};
        const uint8_t *from = in + 3 * size_t{x};
        at[0] = static_cast<uint8_t>(~from[0]);
        at[1] = static_cast<uint8_t>(~from[1]);
        at[2] = static_cast<uint8_t>(~from[2]);
        at[3] = 255;
      }
      break;
  }
}

}  // namespace duvoz::host
