// SPDX-License-Identifier: MIT
// What a canvas of the display's size shows of a stored picture: the page
// paints only the part in view, at the display's resolution, so that its
// cost and memory follow the window, not the picture.
#pragma once

#include "duvoz/host/picture.h"

#include <array>
#include <cstdint>
#include <vector>

namespace duvoz::web {

// A canvas of width x height pixels showing the picture from column `left`
// and row `top`, each canvas pixel stepX x stepY of the picture's pixels
// (below 1 when zoomed in).
struct Viewport {
  uint32_t width, height;
  double left, top, stepX, stepY;
};

class PictureView {
 public:
  // Samples a canvas pixel takes along each axis at most.
  static constexpr uint32_t kMaxSamples = 4;

  // `store`: the picture's lines as the module delivers them, `rowBytes` apart.
  PictureView(const duvoz::host::Picture &picture, const uint8_t *store, uint32_t rowBytes);

  // RGBA words of the viewport into `out`. A canvas pixel that covers
  // several of the picture's is their mean, from up to 4 x 4 samples; rows
  // from `rowsReady` on are not decoded yet and stay transparent.
  void paint(const Viewport &viewport, uint32_t rowsReady, uint32_t *out) const;

 private:
  template <uint16_t Kind>
  void paintRows(const Viewport &viewport, uint32_t rowsReady, uint32_t *out) const;
  template <uint16_t Kind>
  uint32_t colourAt(const uint8_t *row, uint32_t x) const;
  // The pixel's red, green and blue in 16-bit lanes, to be summed; mono: 1
  // for white; 24 bits: as delivered, complemented (paintRows turns the sum
  // back).
  template <uint16_t Kind>
  uint64_t laneAt(const uint8_t *row, uint32_t x) const;

  duvoz::host::Picture picture_;
  const uint8_t *store_;
  uint32_t rowBytes_;
  std::array<uint32_t, 256> colour_{};  // delivered index -> RGBA word
  std::array<uint64_t, 256> lanes_{};   // delivered index -> laneAt's word
  // The grey of `white` white samples of `count`.
  std::array<std::array<uint32_t, kMaxSamples * kMaxSamples + 1>, kMaxSamples * kMaxSamples + 1> grey_{};
  // Columns and rows sampled for each canvas pixel, kept between paints.
  mutable std::vector<uint32_t> columns_, rows_;
};

}  // namespace duvoz::web
