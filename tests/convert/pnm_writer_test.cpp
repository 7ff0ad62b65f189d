// SPDX-License-Identifier: MIT
// The PNM writer's colour kinds against the palette applied pixel by pixel,
// for widths around the vector lookups' blocks of 16 and 32 pixels, and
// 8-bit rows whose values above 15 fall among the blocks.
#include "image_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using duvoz::tool::Picture;

// Sends the rows through a PNM writer into an anonymous temporary file and returns the whole file,
// header included, as a string that may hold zero bytes.
std::string writePnm(const Picture &picture, const std::vector<uint8_t> &rows, size_t rowBytes) {
  FILE *file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  // EXPECT_NE records the failure but does not leave the function, so this return keeps a null
  // file from the writer.
  if (file == nullptr) return {};
  auto writer = duvoz::tool::makePnmWriter(file, picture);
  for (uint32_t y = 0; y < picture.height; ++y) writer->writeRow({rows.data() + y * rowBytes, rowBytes});
  writer->finish();
  std::string text;
  std::rewind(file);
  // c is an int so that a 0xff byte stays distinct from EOF.
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(file);
  return text;
}

TEST(PnmWriter, ColourKindsApplyThePaletteAtEveryWidth) {
  std::mt19937 random(5);
  for (uint16_t kind : {uint16_t{KIND_PLANAR16}, uint16_t{KIND_PALETTE8}}) {
    for (uint32_t width : {1u, 2u, 15u, 31u, 32u, 33u, 63u, 64u, 65u, 97u, 130u, 2001u}) {
      Picture picture;
      picture.imageKind = kind;
      picture.width = width;
      picture.height = 7;
      // Only entries 0 to 15 are set; 8-bit values above 15 find whatever Picture starts with, in
      // the writer and in the expected text alike.
      for (size_t i = 0; i < 16; ++i)
        picture.palette[i] = {static_cast<uint8_t>(i * 16 + 1), static_cast<uint8_t>(200 - i * 3), static_cast<uint8_t>(i * 5 + 2)};
      // Two pixels share a byte in the four-plane kind, so an odd width rounds up: 15 pixels take
      // 8 bytes.
      const size_t rowBytes = kind == KIND_PLANAR16 ? (width + 1) / 2 : width;
      std::vector<uint8_t> rows(rowBytes * picture.height);
      for (uint32_t y = 0; y < picture.height; ++y)
        for (size_t x = 0; x < rowBytes; ++x) {
          auto v = static_cast<uint8_t>(random());
          // 8-bit rows: mostly entries 0..15, some rows with a few above.
          if (kind == KIND_PALETTE8 && (y % 2 == 0 || random() % 50 != 0)) v &= 15;
          rows[y * rowBytes + x] = v;
        }

      std::string want = "P6\n" + std::to_string(width) + " " + std::to_string(picture.height) + "\n255\n";
      for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
          const uint8_t *row = rows.data() + y * rowBytes;
          // The left pixel of a pair is the high half: byte 0x3a gives index 3 at even x and 10 at
          // odd x.
          const uint8_t index = kind == KIND_PLANAR16 ? static_cast<uint8_t>(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15)
                                                      : row[x];
          const auto &c = picture.palette[index];
          want += {static_cast<char>(c.red), static_cast<char>(c.green), static_cast<char>(c.blue)};
        }
      // Comparing whole files also catches a wrong header and missing or surplus bytes.
      EXPECT_EQ(writePnm(picture, rows, rowBytes), want) << "kind " << kind << ", width " << width;
    }
  }
}

}  // namespace
