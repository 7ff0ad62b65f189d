// SPDX-License-Identifier: MIT
#include "few_colours.h"

#include <algorithm>
#include <utility>

namespace duvoz::tool {

// Collects the colours a picture uses and numbers them for its palette. RGB pixels go straight
// into the table, while indexed pictures only mark the indices seen, which fewOfIndexed turns into
// colours at the end. Colours are all added before number() gives them indices, so indexOf means
// nothing earlier. For RGB, result() moves the table out of the count and so can be called only
// once.
bool ColourTable::addRow(std::span<const uint8_t> delivered) {
  // No colour equals this start value, since shownRgbAt keeps 24 bits, so the first pixel is
  // always added.
  uint32_t last = ~0u;  // runs of one colour ask the table once
  for (size_t i = 0; i + 3 <= delivered.size(); i += 3) {
    const uint32_t rgb = shownRgbAt(delivered.data() + i);
    if (rgb == last) continue;
    if (!add(rgb)) return false;
    last = rgb;
  }
  return true;
}

std::vector<host::PaletteEntry> ColourTable::number() {
  std::vector<uint32_t> colours;
  for (uint32_t key : key_)
    if (key != 0) colours.push_back(key & 0xffffff);
  std::sort(colours.begin(), colours.end());
  std::vector<host::PaletteEntry> palette;
  for (size_t i = 0; i < colours.size(); ++i) {
    // At most 256 colours, so the index fits a byte.
    index_[slotOf(colours[i])] = static_cast<uint8_t>(i);
    palette.push_back({static_cast<uint8_t>(colours[i] >> 16), static_cast<uint8_t>(colours[i] >> 8),
                       static_cast<uint8_t>(colours[i])});
  }
  return palette;
}

unsigned indexDepth(size_t colours) {
  if (colours <= 2) return 1;
  if (colours <= 4) return 2;
  if (colours <= 16) return 4;
  return 8;
}

bool ColourCount::worthCounting(const host::Picture &picture) {
  if (picture.width == 0 || picture.imageKind == KIND_MONO) return false;
  return picture.imageKind != KIND_PLANAR16 || (size_t{picture.width} + 1) / 2 * picture.height <= kMostPlanarBytes;
}

bool ColourCount::add(const host::Picture &picture, std::span<const uint8_t> line) {
  const size_t width = picture.width;
  if (picture.imageKind == KIND_RGB24) return few_.table.addRow(line.first(3 * width));
  if (picture.imageKind == KIND_PALETTE8) {
    bool few = true;
    // mark gives false only when a new index passes 16; a later line of known indices gives true
    // again, so the caller must stop at the first false.
    for (uint8_t index : line.first(width)) few &= mark(index, 16);
    return few;
  }
  // Two indices a byte, the left one high: the bytes are marked, and their
  // indices counted from them at the end.
  const auto pairs = line.first(width / 2);
  for (uint8_t pair : pairs) pairsSeen_[pair] = true;
  // At width 5, two whole bytes hold four pixels and the high half of the third byte holds the
  // last.
  if (width % 2 != 0) mark(line[pairs.size()] >> 4, 16);  // the low half is no pixel
  return true;
}

std::unique_ptr<FewColours> ColourCount::result(const host::Picture &picture) {
  if (picture.imageKind != KIND_RGB24) {
    for (unsigned pair = 0; pair < pairsSeen_.size(); ++pair)
      if (pairsSeen_[pair]) {
        // Each half is below 16, so the limit cannot be passed and the result is ignored.
        mark(pair >> 4, 16);
        mark(pair & 15, 16);
      }
    FewColours few = fewOfIndexed(used_, picture.palette);
    // Sixteen different colours mean that all sixteen indices are in use; the loop then checks
    // that each keeps its number.
    bool same = picture.imageKind == KIND_PLANAR16 && few.palette.size() == 16;
    for (size_t i = 0; i < 16 && same; ++i) same = few.indexFor[i] == i;
    return same ? nullptr : std::make_unique<FewColours>(std::move(few));
  }
  auto few = std::make_unique<FewColours>(std::move(few_));
  few->palette = few->table.number();
  few->depth = indexDepth(few->palette.size());
  return few;
}

FewColours fewOfIndexed(std::span<const bool, 256> used, std::span<const host::PaletteEntry, 256> palette) {
  FewColours few;
  const auto rgbOf = [&](size_t i) {
    return uint32_t{palette[i].red} << 16 | uint32_t{palette[i].green} << 8 | palette[i].blue;
  };
  for (size_t i = 0; i < used.size(); ++i)
    if (used[i]) few.table.add(rgbOf(i));  // at most 256: always room
  few.palette = few.table.number();
  few.indexFor.fill(0xffff);
  for (size_t i = 0; i < used.size(); ++i)
    if (used[i]) few.indexFor[i] = static_cast<uint16_t>(few.table.indexOf(rgbOf(i)));
  few.depth = indexDepth(few.palette.size());
  return few;
}

}  // namespace duvoz::tool
