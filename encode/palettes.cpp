#include "encode/palettes.h"

namespace duvoz::encode {

const std::array<Rgb, 16> kPlanarPalette = {{
    {0, 0, 0},       {0, 128, 128}, {128, 0, 128}, {0, 0, 128},
    {128, 128, 0},   {0, 128, 0},   {128, 0, 0},   {0, 0, 0},
    {192, 192, 192}, {0, 255, 255}, {255, 0, 255}, {0, 0, 255},
    {255, 255, 0},   {0, 255, 0},   {255, 0, 0},   {255, 255, 255},
}};

const std::array<Rgb, 16> kPalette8Colours = {{
    {0, 0, 0},      {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},    {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},   {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},  {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
}};

namespace {

std::optional<uint8_t> indexIn(const std::array<Rgb, 16> &table, Rgb colour) {
  for (uint8_t i = 0; i < table.size(); ++i)
    if (table[i] == colour) return i;
  return std::nullopt;
}

}  // namespace

std::optional<uint8_t> planarIndexOf(Rgb colour, uint8_t blackIndex) {
  std::optional<uint8_t> i = indexIn(kPlanarPalette, colour);
  if (i && *i == 0) return blackIndex;
  return i;
}

std::optional<uint8_t> palette8IndexOf(Rgb colour) { return indexIn(kPalette8Colours, colour); }

}  // namespace duvoz::encode
