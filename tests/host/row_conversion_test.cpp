// SPDX-License-Identifier: MIT
// The host's row conversion against each pixel worked out on its own from
// what a delivered line means: every kind and form, at widths around the
// vector lookups' blocks of 16 and 32 pixels, 8-bit lines with values above
// 15 among the blocks, and never a byte written past the row.
#include "duvoz/host/error.h"
#include "duvoz/host/row_conversion.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using duvoz::host::PaletteEntry;
using duvoz::host::Picture;
using duvoz::host::PixelForm;
using duvoz::host::RowConverter;

// The pixel at x of a delivered line: its colour, its file value and its
// index into the picture's palette.
struct Pixel {
  PaletteEntry colour;
  // One byte a pixel for the mono, planar and palette kinds, three for RGB24, so the length tells
  // how much of the row the pixel fills.
  std::vector<uint8_t> values;
  std::vector<uint8_t> indices;
};

Pixel pixelAt(const Picture &picture, const std::vector<uint8_t> &line, uint32_t x) {
  switch (picture.imageKind) {
    case KIND_MONO: {
      // The leftmost pixel is the highest bit: x = 9 reads byte 1, shifted right by 6. A set bit
      // is white.
      const bool white = (line[x / 8] >> (7 - x % 8)) & 1;
      const uint8_t v = white ? 255 : 0;
      return {{v, v, v}, {static_cast<uint8_t>(white)}, {static_cast<uint8_t>(white)}};
    }
    case KIND_PLANAR16: {
      // Two pixels share a byte, the even one in the high half: 0x3C delivers 3 and then 12.
      const unsigned delivered = x % 2 == 0 ? line[x / 2] >> 4 : line[x / 2] & 15;
      // The palette is indexed by the delivered number, while the file value is its complement in
      // four bits: a delivered 3 stands for file value 12.
      return {picture.palette[delivered], {static_cast<uint8_t>(15 - delivered)}, {static_cast<uint8_t>(delivered)}};
    }
    case KIND_PALETTE8:
      return {picture.palette[line[x]], {static_cast<uint8_t>(255 - line[x])}, {line[x]}};
    default: {
      // Colour bytes arrive complemented, so a delivered 0xED becomes 0x12. There is no palette
      // here, and all three members of Pixel hold the same three bytes.
      const auto r = static_cast<uint8_t>(255 - line[3 * x]), g = static_cast<uint8_t>(255 - line[3 * x + 1]),
                 b = static_cast<uint8_t>(255 - line[3 * x + 2]);
      return {{r, g, b}, {r, g, b}, {r, g, b}};
    }
  }
}

// Builds the whole row by appending pixel after pixel, so its size also serves as the expected
// rowBytes().
std::vector<uint8_t> expected(const Picture &picture, const std::vector<uint8_t> &line, PixelForm form) {
  std::vector<uint8_t> out;
  for (uint32_t x = 0; x < picture.width; ++x) {
    const Pixel p = pixelAt(picture, line, x);
    // These two forms copy as many bytes as the pixel has; the rgb and rgba forms take three from
    // the colour whatever the kind.
    if (form == PixelForm::values || form == PixelForm::indices) {
      const auto &bytes = form == PixelForm::values ? p.values : p.indices;
      out.insert(out.end(), bytes.begin(), bytes.end());
      continue;
    }
    out.insert(out.end(), {p.colour.red, p.colour.green, p.colour.blue});
    if (form == PixelForm::rgba) out.push_back(255);
  }
  return out;
}

TEST(RowConversion, EveryKindAndFormMatchesThePixelsOneByOne) {
  // The fixed seed gives the same lines on each run, so a reported failure can be repeated.
  std::mt19937 random(7);
  constexpr uint8_t kGuard = 0xA5;
  for (uint16_t kind : {uint16_t{KIND_MONO}, uint16_t{KIND_PLANAR16}, uint16_t{KIND_PALETTE8}, uint16_t{KIND_RGB24}}) {
    for (PixelForm form : {PixelForm::values, PixelForm::indices, PixelForm::rgb, PixelForm::rgba}) {
      for (uint32_t width : {1u, 2u, 7u, 9u, 15u, 16u, 31u, 32u, 33u, 63u, 64u, 65u, 97u, 130u, 2001u}) {
        Picture picture;
        picture.imageKind = kind;
        picture.width = width;
        // The green steps by 3 modulo 256, so no two of up to 256 entries share a colour even
        // where the red wraps: entries 0 and 16 both have red 1, but green 200 and 152.
        for (size_t i = 0; i < picture.palette.size(); ++i)
          picture.palette[i] = {static_cast<uint8_t>(i * 16 + 1), static_cast<uint8_t>(200 - i * 3),
                                static_cast<uint8_t>(i * 5 + 2)};
        RowConverter converter(picture, form);
        for (int round = 0; round < 4; ++round) {
          std::vector<uint8_t> line(converter.lineBytes());
          for (uint8_t &b : line) {
            b = static_cast<uint8_t>(random());
            // 8-bit lines: mostly entries 0..15, some with a few above.
            if (kind == KIND_PALETTE8 && (round % 2 == 0 || random() % 50 != 0)) b &= 15;
          }
          const std::vector<uint8_t> want = expected(picture, line, form);
          // Must hold before convert() runs, since the output buffer is sized from the expected
          // row and not from rowBytes().
          ASSERT_EQ(converter.rowBytes(), want.size());
          std::vector<uint8_t> out(want.size() + 16, kGuard);
          converter.convert(line, out.data());
          const std::string where = "kind " + std::to_string(kind) + ", form " + std::to_string(int(form)) +
                                    ", width " + std::to_string(width);
          ASSERT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<ptrdiff_t>(want.size())), want)
              << where;
          for (size_t i = want.size(); i < out.size(); ++i) ASSERT_EQ(out[i], kGuard) << where << ": wrote past the row";
        }
      }
    }
  }
}

TEST(RowConversion, PaletteByValueFollowsTheValuesForm) {
  Picture picture;
  picture.imageKind = KIND_PLANAR16;
  picture.width = 2;
  // The red of each entry is its own index, so a red read back names the entry it came from.
  for (size_t i = 0; i < 16; ++i) picture.palette[i] = {static_cast<uint8_t>(i), 0, 0};
  const auto colours = duvoz::host::paletteByValue(picture);
  ASSERT_EQ(colours.size(), 16u);
  RowConverter values(picture, PixelForm::values), rgb(picture, PixelForm::rgb);
  // Delivers 3 and 12, so the values are 12 and 3. colours[12] must then be palette entry 3, with
  // red 3, and colours[3] entry 12.
  const std::vector<uint8_t> line = {0x3C};
  uint8_t v[2], c[6];
  values.convert(line, v);
  rgb.convert(line, c);
  EXPECT_EQ(colours[v[0]].red, c[0]);
  // The second pixel's red is at c[3], after the three bytes of the first.
  EXPECT_EQ(colours[v[1]].red, c[3]);
  picture.imageKind = KIND_RGB24;
  EXPECT_TRUE(duvoz::host::paletteByValue(picture).empty());
}

TEST(RowConversion, AShortLineIsRefused) {
  Picture picture;
  picture.imageKind = KIND_RGB24;
  picture.width = 4;
  RowConverter converter(picture, PixelForm::rgb);
  // Four RGB24 pixels need 4 x 3 = 12 bytes, so the line is one byte short while the output is
  // large enough.
  std::vector<uint8_t> line(11), out(12);
  try {
    converter.convert(line, out.data());
    FAIL() << "no refusal";
  } catch (const duvoz::host::HostError &e) {
    EXPECT_STREQ(e.what(), "the module delivered a short line");
  }
}

}  // namespace
