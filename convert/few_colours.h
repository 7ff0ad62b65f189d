// SPDX-License-Identifier: MIT
// Pictures of at most 256 colours are written as palette PNGs, with as few
// bits per pixel as their colours need: 8-plane pictures the module shows as
// RGB, 8-bit pictures that use at most 16 of their indices, and four-plane
// pictures (a writer that gets one row at a time
// cannot know that before the first row, so the colours are counted in a
// decode of their own). The palette holds the colours used, each once.
#pragma once

#include "duvoz/host/decoder.h"
#include "duvoz/host/picture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace duvoz::tool {

// A set of at most 256 RGB colours, and the index of each in the palette.
class ColourTable {
 public:
  // False, and the colour not added, when it would be the 257th.
  bool add(uint32_t rgb) {
    const size_t slot = slotOf(rgb);
    if (key_[slot] != 0) return true;
    if (count_ == 256) return false;
    key_[slot] = rgb | kUsed;
    ++count_;
    return true;
  }
  // Each pixel of an RGB row as the module delivers it; false past 256
  // colours.
  bool addRow(std::span<const uint8_t> delivered);
  // Numbers the colours in the order of their value; the palette in that order.
  std::vector<host::PaletteEntry> number();
  // The colour's index; -1 for a colour not in the set.
  int indexOf(uint32_t rgb) const {
    const size_t slot = slotOf(rgb);
    return key_[slot] != 0 ? index_[slot] : -1;
  }
  size_t size() const { return count_; }

 private:
  static constexpr size_t kSlots = 1024;  // a quarter full at most: short probes
  static constexpr uint32_t kUsed = 1u << 24;
  size_t slotOf(uint32_t rgb) const {
    size_t slot = (rgb * 2654435761u) >> 22;
    while (key_[slot] != 0 && key_[slot] != (rgb | kUsed)) slot = (slot + 1) % kSlots;
    return slot;
  }
  std::array<uint32_t, kSlots> key_{};  // 0: free
  std::array<uint8_t, kSlots> index_{};
  size_t count_ = 0;
};

// The colour of a pixel of a delivered RGB row (the module complements them).
inline uint32_t shownRgbAt(const uint8_t *p) {
  return ~(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]) & 0xffffff;
}

// What a palette PNG of the picture needs.
struct FewColours {
  std::vector<host::PaletteEntry> palette;  // in index order
  unsigned depth = 8;                       // bits per index: 1, 2, 4 or 8
  ColourTable table;                        // RGB pictures: the index of each colour
  // Indexed pictures: the file's index for each of theirs, past 255 for
  // an index the count did not see.
  std::array<uint16_t, 256> indexFor{};
};

// The fewest bits per index for `colours` entries.
unsigned indexDepth(size_t colours);

// Counts the colours of a picture's lines as the module delivers them, for
// the tool's decode of its own and for the web page's stored lines alike.
// A 257th colour, or more than 16 indices of an 8-bit picture in use (it
// has 8 bits per index anyway), end the count. Four-plane pictures are
// counted whole: fewer colours need fewer bits, and a palette of the used
// colours in the order of their values compresses a few per cent better
// than the file's order; a large one, whose file that changes by less than
// a per cent, is not counted (the count and the lookup would double the
// cost of its PNG), nor is a mono picture.
class ColourCount {
 public:
  static constexpr size_t kMostPlanarBytes = size_t{1} << 20;
  // Whether the picture is of a kind and size whose colours are counted.
  static bool worthCounting(const host::Picture &picture);
  // False once they are not few.
  bool add(const host::Picture &picture, std::span<const uint8_t> line);
  // After every line: the palette and the bits per index; null for
  // sixteen four-plane colours already in the order of their values (the
  // file would be the same without a count).
  std::unique_ptr<FewColours> result(const host::Picture &picture);

 private:
  bool mark(unsigned index, size_t most) {
    if (used_[index]) return true;
    used_[index] = true;
    return ++count_ <= most;
  }
  FewColours few_;
  std::array<bool, 256> used_{};
  std::array<bool, 256> pairsSeen_{};  // four-plane bytes
  size_t count_ = 0;
};

// An indexed picture's palette PNG: `used` marks the indices its pixels
// use, `palette` their colours (indices of one colour share an entry).
FewColours fewOfIndexed(std::span<const bool, 256> used, std::span<const host::PaletteEntry, 256> palette);

}  // namespace duvoz::tool
