// SPDX-License-Identifier: MIT
// The exact bytes of small files: header words per kind, scan-line runs
// split at 255 and left out where plain lines are no longer, the plane lines
// of a four-plane row, and the byte that 8- and 24-bit lines carry past
// their pixels when the width is not a multiple of 8; the XIMG and TIMG
// headers and plane order; the 9-word layouts of counts three times as
// large and of greys; version-3 codes across plane lines and kept bytes.
#include "tests/encode/encode_fixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace duvoz::encode::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Checks the encoder against whole files written out as bytes. header turns words into big-endian
// bytes, operator+ appends the line codes, and filled makes images of one colour, so that a table
// row holds image, options and expected file together. The loop compares the encoder's output with
// the expected bytes and also decodes those bytes back to the image, which checks the table
// itself.
Bytes header(std::initializer_list<uint16_t> words) {
  Bytes out;
  for (uint16_t w : words) {
    out.push_back(static_cast<uint8_t>(w >> 8));
    out.push_back(static_cast<uint8_t>(w));
  }
  return out;
}

Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Image filled(uint32_t width, uint32_t height, PixelFormat format, Rgb colour) {
  return makeImage(width, height, format, [colour](uint32_t, uint32_t) { return colour; });
}

constexpr Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0}, kRed{255, 0, 0};

TEST(ImgEncoder, WritesTheseBytes) {
  struct Case {
    const char *name;
    Image image;
    EncodeOptions options;
    // The codes can be traced from the pixels. In the TIMG case 8, 16 and 24 become 1, 2 and 3 in
    // five bits, lowest bit first: red sets plane 0 (81), planes 1 to 5 are clear (05), green sets
    // plane 6 (81), 7 to 9 are clear (03), blue sets 10 and 11 (82), and 12 to 14 are clear (03).
    Bytes file;
  };
  // The second header word is the header's length in words, the fourth the pattern length. Among
  // the codes, 02 is two clear bytes, 82 two set ones, 80 n is followed by n plain bytes, and 00 n
  // repeats the next pattern n times. 00 00 FF n repeats a line: three white lines take 3 bytes
  // plainly and 5 with it, while four-plane red takes 8 bytes either way for two lines, and 12
  // against 8 for three.
  const Case cases[] = {
      {"600 white lines: repeats of 255, 255 and 90",
       filled(16, 600, PixelFormat::Bilevel, kWhite), {},
       header({1, 8, 1, 1, 372, 372, 16, 600}) +
           Bytes{0x00, 0x00, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0xFF, 0x5A, 0x02}},
      {"3 white lines: plainly shorter than a repeat",
       filled(16, 3, PixelFormat::Bilevel, kWhite), {},
       header({1, 8, 1, 1, 372, 372, 16, 3}) + Bytes{0x02, 0x02, 0x02}},
      {"black, width 9: the free bits join the run",
       filled(9, 1, PixelFormat::Bilevel, kBlack), {.patternLength = 2},
       header({1, 8, 1, 2, 372, 372, 9, 1}) + Bytes{0x82}},
      {"four planes, 2 lines: a repeat costs what it saves, so none",
       filled(8, 2, PixelFormat::Rgb8, kRed), {.kind = ImgKind::Planar16},
       header({1, 8, 4, 1, 372, 372, 8, 2}) + Bytes{0x81, 0x01, 0x01, 0x01, 0x81, 0x01, 0x01, 0x01}},
      {"four planes, 3 lines: the repeat comes before plane 0",
       filled(8, 3, PixelFormat::Rgb8, kRed), {.kind = ImgKind::Planar16},
       header({1, 8, 4, 1, 372, 372, 8, 3}) + Bytes{0x00, 0x00, 0xFF, 0x03, 0x81, 0x01, 0x01, 0x01}},
      {"8-bit, width 2: two values and the byte past them",
       makeImage(2, 1, PixelFormat::Rgb8, [](uint32_t x, uint32_t) { return x ? kWhite : Rgb{0, 0, 170}; }),
       {.kind = ImgKind::Palette8},
       header({1, 9, 8, 1, 372, 372, 2, 1, 1}) + Bytes{0x80, 0x03, 0xFE, 0xF0, 0x00}},
      {"24-bit, one pixel and the byte past it",
       filled(1, 1, PixelFormat::Rgb8, {10, 20, 30}), {.kind = ImgKind::Rgb24},
       header({1, 9, 24, 3, 372, 372, 1, 1, 0}) + Bytes{0x80, 0x04, 0x0A, 0x14, 0x1E, 0x00}},
      {"24-bit, width 8: no byte past the pixels",
       filled(8, 1, PixelFormat::Rgb8, {10, 20, 30}), {.kind = ImgKind::Rgb24},
       header({1, 9, 24, 3, 372, 372, 8, 1, 0}) + Bytes{0x00, 0x08, 0x0A, 0x14, 0x1E}},
      {"XIMG, 2 planes: the colour in thousandths, value 0 in both planes",
       filled(8, 1, PixelFormat::Rgb8, kRed), {.kind = ImgKind::Ximg2},
       header({1, 23, 2, 1, 372, 372, 8, 1, 0x5849, 0x4D47, 0, 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) +
           Bytes{0x01, 0x01}},
      {"XIMG, 24-bit: the colours as they are",
       filled(3, 1, PixelFormat::Rgb8, {10, 20, 30}), {.kind = ImgKind::Ximg24},
       header({1, 11, 24, 3, 372, 372, 3, 1, 0x5849, 0x4D47, 0}) + Bytes{0x00, 0x03, 0x0A, 0x14, 0x1E}},
      {"TIMG: 5-5-5, red in planes 0-4, green 5-9, blue 10-14",
       filled(8, 1, PixelFormat::Rgb8, {8, 16, 24}), {.kind = ImgKind::Timg},
       header({3, 14, 15, 1, 372, 372, 8, 1, 0x5449, 0x4D47, 3, 5, 5, 5}) +
           Bytes{0x81, 0x05, 0x81, 0x03, 0x82, 0x03}},
      {"counts x3: one pattern copy stands for three pixels of blue, green, red; the line as long as 24 plane "
       "lines (a solid run of 5 for 15 bytes of padding)",
       filled(3, 1, PixelFormat::Rgb8, {10, 20, 30}), {.kind = ImgKind::Rgb24x3},
       header({1, 9, 1, 3, 372, 372, 3, 1, 3}) + Bytes{0x00, 0x01, 0x1E, 0x14, 0x0A, 0x05}},
      {"grey, 4 planes: value 5 (grey 170) in planes 0 and 2",
       filled(8, 1, PixelFormat::Gray8, {170, 170, 170}), {.kind = ImgKind::Grey4},
       header({1, 9, 4, 1, 372, 372, 8, 1, 1}) + Bytes{0x81, 0x01, 0x81, 0x01}},
      {"version 3, four planes: codes run across the plane lines",
       filled(8, 2, PixelFormat::Rgb8, kRed), {.kind = ImgKind::Planar16V3},
       header({3, 8, 4, 1, 372, 372, 8, 2}) + Bytes{0x81, 0x03, 0x81, 0x03}},
      {"version 3, one plane: the second line keeps 7 bytes of the first",
       makeImage(64, 2, PixelFormat::Bilevel,
                 [](uint32_t x, uint32_t y) {
                   // The rows differ in the last byte alone, so the second can keep 7 bytes. Its
                   // code holds 06, one less than the number kept, then 81 for the FF.
                   const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, y == 0 ? uint8_t{0xF0} : uint8_t{0xFF}};
                   return bytes[x / 8] >> (7 - x % 8) & 1 ? kBlack : kWhite;
                 }),
       {.kind = ImgKind::MonoV3},
       header({3, 8, 1, 1, 372, 372, 64, 2}) +
           Bytes{0x80, 0x08, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x00, 0x00, 0x06, 0x81}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(encodeOrFail(c.image, c.options), c.file) << c.name;
    EXPECT_TRUE(samePixels(c.image, decodeByReference(c.file))) << c.name;
    // This relies on the order of the enumerators: kinds after Rgb24 are checked by the reference
    // decoder alone. A kind inserted before Rgb24 would also go through decodeToColours, whose
    // switch knows four image kinds.
    if (c.options.kind <= ImgKind::Rgb24) {
      EXPECT_TRUE(samePixels(c.image, decodeToColours(c.file))) << c.name;
    }
  }
}

}  // namespace
}  // namespace duvoz::encode::testing
