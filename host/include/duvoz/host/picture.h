// SPDX-License-Identifier: MIT
// One picture as the module delivers it, for every host that writes or shows
// one: its kind, size and colours. PictureListener collects them from the
// module's header and palette calls; a host's own listener builds on it.
#pragma once

#include "duvoz/host/decoder.h"
#include "duvoz_oza.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace duvoz::host {

using Palette = std::array<PaletteEntry, 256>;

// Grey levels of their index: what a palette holds where the module sends
// no entry (an 8-bit index can reach 255, the module sends 16).
constexpr Palette greyPalette() {
  Palette grey{};
  for (size_t i = 0; i < grey.size(); ++i) {
    auto v = static_cast<uint8_t>(i);
    grey[i] = {v, v, v};
  }
  return grey;
}

struct Picture {
  uint16_t imageKind = 0;  // KIND_MONO, KIND_PLANAR16, KIND_PALETTE8 or KIND_RGB24
  uint32_t width = 0;
  uint32_t height = 0;
  // For the palette kinds: entries 0..15 as the module sent them, grey past them.
  Palette palette = greyPalette();
  // The pixel size in micrometres, from the header words (the module does
  // not deliver it); 0 when the header gives none. Set by hosts that read
  // the header, for viewers to show the picture's shape.
  uint16_t pixelWidthUm = 0;
  uint16_t pixelHeightUm = 0;
};

// The module delivers every byte complemented. For mono lines and palette
// indices that is part of their meaning (a set mono bit is white, the
// palette is indexed by the delivered value); 24-bit lines are the file's
// colours only once complemented back. Complements `line` in place when it
// is a line of that kind.
void showDeliveredLine(uint16_t imageKind, std::span<uint8_t> line);

class PictureListener : public DecodeListener {
 public:
  void onHeader(const ImgBitmapHeader &header) override;
  void onPaletteBegin() override;
  void onPaletteEntry(PaletteEntry entry) override;

  // A delivered line as the host shows it (showDeliveredLine): the line
  // itself, or a copy that stands until the next call.
  std::span<const uint8_t> shown(std::span<const uint8_t> line);

  // Complete once the decoder's section() has returned.
  Picture picture;
  // How many palette entries the module sent.
  size_t paletteEntries() const { return nextEntry_; }

 private:
  size_t nextEntry_ = 0;
  std::vector<uint8_t> shownLine_;
};

}  // namespace duvoz::host
