// The two palettes the filter sends.
#pragma once

#include <cstdint>

namespace duvoz {

// Four-plane palette: entry 0 black; entries 1-7 take 0 for each of their red
// (bit 0), green (bit 1) and blue (bit 2) bits and 128 otherwise; entry 8 is
// light grey; entries 9-14 take 0 or 255 the same way; entry 15 is white.
inline constexpr uint8_t kPlanarPalette[16][3] = {
    {0, 0, 0},     {0, 128, 128},   {128, 0, 128}, {0, 0, 128},
    {128, 128, 0}, {0, 128, 0},     {128, 0, 0},   {0, 0, 0},
    {192, 192, 192}, {0, 255, 255}, {255, 0, 255}, {0, 0, 255},
    {255, 255, 0}, {0, 255, 0},     {255, 0, 0},   {255, 255, 255},
};

}  // namespace duvoz

// The 8-bit kind's palette: the sixteen colours of the CGA and EGA text
// modes, with brown at index 6.
inline constexpr uint8_t ImgInit[16][3] = {
    {0, 0, 0},      {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
    {170, 0, 0},    {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
    {85, 85, 85},   {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
    {255, 85, 85},  {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
};
