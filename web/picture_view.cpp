// SPDX-License-Identifier: MIT
#include "picture_view.h"

#include <algorithm>
#include <cmath>

namespace duvoz::web {
namespace {

// Canvas pixels are bytes R, G, B, A in memory; WebAssembly is little-endian.
constexpr uint32_t rgba(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16 | 0xFF000000u;
}

// The module delivers 24-bit colours complemented. Only what is painted is
// turned back, not whole lines: a pixel's RGB bits, or a sum of samples,
// whose complement is the count's white less the sum, lane by lane (a lane
// holds 16 x 255 at most, so no lane borrows from the next).
constexpr uint32_t kRgbBits = 0x00FFFFFFu;
constexpr uint64_t kWhiteLanes = uint64_t{255} | uint64_t{255} << 16 | uint64_t{255} << 32;

uint32_t samplesFor(double step) {
  return static_cast<uint32_t>(std::clamp(std::ceil(step - 1e-9), 1.0, double{PictureView::kMaxSamples}));
}

// The picture's pixels sampled for canvas pixels 0..count-1 along one axis,
// `samples` of them for each, clamped into 0..size-1.
void sampleAxis(std::vector<uint32_t> &to, uint32_t count, uint32_t samples, double start, double step,
                uint32_t size) {
  to.resize(size_t{count} * samples);
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t s = 0; s < samples; ++s) {
      const double at = std::floor(start + (i + (s + 0.5) / samples) * step);
      to[size_t{i} * samples + s] = static_cast<uint32_t>(std::clamp(at, 0.0, double(size - 1)));
    }
  }
}

}  // namespace

PictureView::PictureView(const duvoz::host::Picture &picture, const uint8_t *store, uint32_t rowBytes)
    : picture_(picture), store_(store), rowBytes_(rowBytes) {
  for (size_t i = 0; i < 256; ++i) {
    const auto &c = picture.palette[i];
    colour_[i] = rgba(c.red, c.green, c.blue);
    lanes_[i] = uint64_t{c.red} | uint64_t{c.green} << 16 | uint64_t{c.blue} << 32;
  }
  for (uint32_t count = 1; count <= kMaxSamples * kMaxSamples; ++count) {
    for (uint32_t white = 0; white <= count; ++white) {
      const auto level = static_cast<uint8_t>((white * 255 + count / 2) / count);
      grey_[count][white] = rgba(level, level, level);
    }
  }
}

template <uint16_t Kind>
uint32_t PictureView::colourAt(const uint8_t *row, uint32_t x) const {
  if constexpr (Kind == KIND_MONO) return (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0xFFFFFFFFu : 0xFF000000u;
  else if constexpr (Kind == KIND_PLANAR16) return colour_[(row[x >> 1] >> (x & 1 ? 0 : 4)) & 15];
  else if constexpr (Kind == KIND_PALETTE8) return colour_[row[x]];
  else
    return rgba(row[3 * x], row[3 * x + 1], row[3 * x + 2]) ^ kRgbBits;
}

template <uint16_t Kind>
uint64_t PictureView::laneAt(const uint8_t *row, uint32_t x) const {
  if constexpr (Kind == KIND_MONO) return (row[x >> 3] >> (7 - (x & 7))) & 1;
  else if constexpr (Kind == KIND_PLANAR16) return lanes_[(row[x >> 1] >> (x & 1 ? 0 : 4)) & 15];
  else if constexpr (Kind == KIND_PALETTE8) return lanes_[row[x]];
  else
    return uint64_t{row[3 * x]} | uint64_t{row[3 * x + 1]} << 16 | uint64_t{row[3 * x + 2]} << 32;  // as delivered
}

template <uint16_t Kind>
void PictureView::paintRows(const Viewport &v, uint32_t rowsReady, uint32_t *out) const {
  const uint32_t sx = samplesFor(v.stepX), sy = samplesFor(v.stepY);
  sampleAxis(columns_, v.width, sx, v.left, v.stepX, picture_.width);
  sampleAxis(rows_, v.height, sy, v.top, v.stepY, picture_.height);
  const uint8_t *sampled[kMaxSamples];
  for (uint32_t j = 0; j < v.height; ++j, out += v.width) {
    const uint32_t *rows = rows_.data() + size_t{j} * sy;
    uint32_t ready = 0;  // sampled rows decoded already
    while (ready < sy && rows[ready] < rowsReady) ++ready;
    if (ready == 0) {
      std::fill(out, out + v.width, 0u);
      continue;
    }
    for (uint32_t t = 0; t < ready; ++t) sampled[t] = store_ + size_t{rowBytes_} * rows[t];
    if (sx == 1 && ready == 1) {  // one sample: the pixel itself
      for (uint32_t i = 0; i < v.width; ++i) out[i] = colourAt<Kind>(sampled[0], columns_[i]);
      continue;
    }
    // The mean of the samples: channels summed in 16-bit lanes of one word
    // (mono: the white samples counted), divided by a multiplication.
    const uint32_t count = sx * ready;
    const uint64_t reciprocal = (uint64_t{1} << 16) / count + ((uint64_t{1} << 16) % count * 2 >= count ? 1 : 0);
    for (uint32_t i = 0; i < v.width; ++i) {
      const uint32_t *columns = columns_.data() + size_t{i} * sx;
      uint64_t sum = 0;
      for (uint32_t t = 0; t < ready; ++t) {
        const uint8_t *row = sampled[t];
        for (uint32_t s = 0; s < sx; ++s) sum += laneAt<Kind>(row, columns[s]);
      }
      if constexpr (Kind == KIND_RGB24) sum = count * kWhiteLanes - sum;
      if constexpr (Kind == KIND_MONO) {
        out[i] = grey_[count][static_cast<size_t>(sum)];
      } else {
        const auto mean = [&](unsigned shift) {
          return static_cast<uint8_t>((((sum >> shift) & 0xFFFF) * reciprocal + 0x8000) >> 16);
        };
        out[i] = rgba(mean(0), mean(16), mean(32));
      }
    }
  }
}

void PictureView::paint(const Viewport &viewport, uint32_t rowsReady, uint32_t *out) const {
  if (viewport.width == 0 || viewport.height == 0) return;
  switch (picture_.imageKind) {
    case KIND_MONO: paintRows<KIND_MONO>(viewport, rowsReady, out); break;
    case KIND_PLANAR16: paintRows<KIND_PLANAR16>(viewport, rowsReady, out); break;
    case KIND_PALETTE8: paintRows<KIND_PALETTE8>(viewport, rowsReady, out); break;
    default: paintRows<KIND_RGB24>(viewport, rowsReady, out); break;
  }
}

}  // namespace duvoz::web
