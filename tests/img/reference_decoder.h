// SPDX-License-Identifier: MIT
// A plain, slow model of the IMG reader's output, written from the format's
// rules alone: the header decision, the scan-line codes on both paths, the
// vertical repeat and the line delivery. Tests compare the module with it.
// Past the end of the data every byte reads 0xFF; positions are counted
// without any limit, so compare them only for files that end no more than
// 32768 bytes early.
//
// Two sets of rules. Stored: every plane count other than 1 takes the
// four-plane path with the fixed palette, whatever the header says, and
// every file is read plane line by plane line. Variants: the layouts and
// palettes of real files (2-8 planes, TIMG, 16/24/32-bit chunky, XIMG and
// ST palettes); the 9-word headers whose plane word does not fit their kind
// (2-4 planes with word 8 = 0 or 1 as plane lines in colour or grey; one
// plane with word 8 = 3 as 24-bit chunky B, G, R lines whose codes' counts
// stand for three times as many, read as one stream); and every version-3
// file read as one stream of codes.
#pragma once

#include <cstdint>
#include <vector>

namespace duvoz::imgtest {

enum class RefRules { Stored, Variants };

// How the scan lines are coded.
enum class RefLayout {
  Bytes,   // one coded line a scan line: mono, 8-bit and 24-bit of the 9-word header
  Planar,  // planePasses plane lines a scan line
  Chunky,  // one coded line of chunkyBits-bit pixels, chunkyBytes long
  Timg,    // 15 plane lines of 5-5-5 colour
};

// How the codes cover the scan lines.
enum class RefReading {
  PlaneLines,  // each plane line (or coded line) has codes of its own; one that runs past its end is cut there
  OneStream,   // the codes run on across plane lines and scan lines, and 00 00 n keeps n + 1 bytes of the line above
};

struct RefRgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const RefRgb &, const RefRgb &) = default;
};

enum class RefPaletteSource { None, Ximg, StHeader, Sttt, Grey };

struct RefHeader {
  uint16_t headerLength = 0;
  uint16_t planes = 0;
  uint16_t patternLength = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t headerExtra = 5;
  uint16_t imageKind = 0;
  uint16_t bitsPerPixel = 0;
  uint32_t dataStart = 16;  // offset of the first scan-line code
  uint32_t lineBytes = 0;   // bytes that complete a line (a plane pass for four planes)

  uint16_t version = 0;
  RefLayout layout = RefLayout::Bytes;
  RefReading reading = RefReading::PlaneLines;
  uint32_t countScale = 1;    // every count of a code stands for this many
  uint16_t planePasses = 0;   // Planar and Timg: plane lines a scan line
  uint32_t planeBytes = 0;    // bytes of one plane line: ceil(width / 8)
  uint16_t chunkyBits = 0;    // Chunky: 16, 24 or 32
  uint32_t chunkyBytes = 0;   // Chunky: coded bytes a line, the padding chosen for the file
  bool chunkyBgr = false;     // Chunky 24-bit: blue, green, red a pixel instead of red, green, blue
  // Bytes of a delivered line that hold pixels; compare lines of the new
  // layouts over these only (the rest of the line buffer is the reader's own).
  uint32_t pixelBytes = 0;
  RefPaletteSource paletteSource = RefPaletteSource::None;
  // Palette kinds: the 16 entries that go out through routines 37-39.
  std::vector<RefRgb> palette;
  // Planar layouts delivered as 24-bit: the colour of each pixel value.
  std::vector<RefRgb> colourOfValue;
};

RefHeader referenceHeader(const std::vector<uint8_t> &file, RefRules rules = RefRules::Stored);

// One delivered line, that is one copy of a decoded line.
struct RefLine {
  std::vector<uint8_t> bytes;   // the first bytes of lineBuf when the line goes out
  uint32_t codesStart = 0;      // reading position before the decoded line's first code
  uint32_t codesEnd = 0;        // reading position after its last code
  uint16_t repeatAtBreak = 0;   // repeatCount when the break after this copy is sent
  bool last = false;            // followed by SOBRK_END
};

struct RefImage {
  RefHeader header;
  std::vector<RefLine> lines;
};

// keepBytes: bytes of each line to keep; 0 keeps lineBytes.
RefImage referenceDecode(const std::vector<uint8_t> &file, uint32_t keepBytes = 0,
                         RefRules rules = RefRules::Stored);

// The picture a host shows for the lines: one colour per pixel, by the kind
// and the palette of the header; 24-bit lines are delivered complemented
// (for every layout), and hosts complement them back. Pixel values without a colour (8-bit values
// of 16 and more) come out as {1, 2, 3}.
std::vector<std::vector<RefRgb>> referenceColours(const RefHeader &header,
                                                  const std::vector<std::vector<uint8_t>> &lines);
std::vector<std::vector<RefRgb>> referenceColours(const RefImage &image);

}  // namespace duvoz::imgtest
