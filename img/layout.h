// How a file's codes make a line, and the sizes that follow, decided once
// from the header at open.
#pragma once

#include "frame/img_proc.h"

#include <cstddef>
#include <cstdint>

namespace duvoz {

enum class Layout : uint8_t {
  Bytes,      // one coded line is the line: mono, and the 8- and 24-bit kinds of 9-word headers
  Planar4,    // 2 to 4 plane lines merged into 4-bit pixels (and every plane count not named below)
  PlanarRgb,  // 5 to 8 plane lines; each pixel's value looked up in a palette, delivered as RGB
  Chunky16,   // one coded line of RGB565 pixels, big-endian
  Chunky24,   // one coded line of R, G, B bytes
  Chunky32,   // one coded line of x, R, G, B bytes
  Stream15,   // TIMG: 15 plane lines (5-5-5) coded as one stream across lines
};

inline Layout layoutOf(const ImgProc *p) { return static_cast<Layout>(p->layout); }

// Bytes a chunky pixel takes in the coded line.
inline uint32_t chunkyPixelBytes(Layout l) {
  return l == Layout::Chunky16 ? 2 : l == Layout::Chunky24 ? 3 : 4;
}

struct LineLayout {
  uint32_t lineBytes;       // bytes that complete a line (a plane pass for four planes)
  uint32_t planeBytes;      // one plane line; the whole coded line when chunky or a stream
  uint32_t lineBufSize;     // the line buffer: at least 8192 bytes and all a line writes
  uint32_t rowCount;        // rows of plane bytes or coded bytes after the line buffer
  uint32_t planeRowStride;  // bytes per row
  uint32_t allocSize;       // one block: line buffer, slack, rows, carried pattern
};

// Room after a row's last byte that lands in the line: the longest bit
// string (255 bytes) and the word-wide pattern reads fit without clipping.
inline constexpr uint32_t kRowSlack = 256;

// width x bitsPerPixel bits, rounded up to whole bytes the way the decoder
// counts them: one more byte whenever the width is not a multiple of 8.
// Never truncated to 16 bits.
uint32_t lineBytesOf(uint16_t width, uint16_t bitsPerPixel);

// Every size for a layout: `planes` plane lines (planar), `padding` pixels
// (chunky), patternLength bytes of carried pattern (stream).
LineLayout lineLayout(Layout layout, uint16_t width, uint16_t bitsPerPixel, uint32_t planes,
                      uint32_t padding, uint32_t patternLength);

inline uint8_t *planeRow(ImgProc *p, unsigned plane) {
  return p->planeRows + size_t{plane} * p->planeRowStride;
}

}  // namespace duvoz
