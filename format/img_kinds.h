// SPDX-License-Identifier: MIT
// The kinds of picture the module delivers and the two fixed 16-entry
// palettes it sends: one table, read by the module, the host library and
// the encoder, so a kind's id, name, depth and palette are written once.
// Header-only and free of the C++ runtime (the module links without it).
#pragma once

#include "duvoz_oza.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace duvoz::format {

struct Colour {
  uint8_t r, g, b;
  friend constexpr bool operator==(const Colour &, const Colour &) = default;
};

using Palette16 = std::array<Colour, 16>;

// Four-plane palette, indexed by the delivered 4-bit value (the complement
// of the pixel's plane bits): entry 0 black; entries 1-7 take 0 for each of
// their red (bit 0), green (bit 1) and blue (bit 2) bits and 128 otherwise;
// entry 8 light grey; entries 9-14 take 0 or 255 the same way; 15 white.
inline constexpr Palette16 kPlanarPalette = {{
    {0, 0, 0},       {0, 128, 128}, {128, 0, 128}, {0, 0, 128},
    {128, 128, 0},   {0, 128, 0},   {128, 0, 0},   {0, 0, 0},
    {192, 192, 192}, {0, 255, 255}, {255, 0, 255}, {0, 0, 255},
    {255, 255, 0},   {0, 255, 0},   {255, 0, 0},   {255, 255, 255},
}};

// The 8-bit kind's palette (ImgInit): the sixteen colours of the CGA and
// EGA text modes, with brown at index 6.
inline constexpr Palette16 kPalette8Palette = {{
    {0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
    {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
    {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
    {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
}};

struct KindInfo {
  uint16_t id;               // ImgBitmapHeader.imageKind
  std::string_view name;     // as the tools name it
  uint16_t bitsPerPixel;     // ImgBitmapHeader.bitsPerPixel
  uint16_t planes;           // plane count of a plain file of this kind
  const Palette16 *palette;  // sent through routines 37-39; null for none
};

inline constexpr std::array<KindInfo, 4> kKinds = {{
    {KIND_MONO, "mono", 1, 1, nullptr},
    {KIND_PLANAR16, "planar16", 4, 4, &kPlanarPalette},
    {KIND_PALETTE8, "palette8", 8, 8, &kPalette8Palette},
    {KIND_RGB24, "rgb24", 24, 24, nullptr},
}};

// The table's row for a kind id, or null for an id the module never delivers.
constexpr const KindInfo *findKind(uint16_t id) {
  for (const KindInfo &k : kKinds)
    if (k.id == id) return &k;
  return nullptr;
}

// The row for a name as the tools spell it, or null.
constexpr const KindInfo *findKindByName(std::string_view name) {
  for (const KindInfo &k : kKinds)
    if (k.name == name) return &k;
  return nullptr;
}

static_assert(findKind(KIND_PLANAR16)->palette == &kPlanarPalette);
static_assert(findKindByName("rgb24")->bitsPerPixel == 24);

}  // namespace duvoz::format
