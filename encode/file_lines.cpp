// SPDX-License-Identifier: MIT
#include "encode/file_lines.h"

#include "encode/palettes.h"

#include <algorithm>

namespace duvoz::encode {
namespace {

// A Bilevel row already has a set bit for black, so it is copied whole; its stride equals the
// plane length that lineShape gives. In the other formats only a pure black pixel sets a bit, and
// even Rgb{1, 1, 1} stays clear.
void monoLine(const Image &image, uint32_t y, uint8_t *out) {
  if (image.format() == PixelFormat::Bilevel) {
    std::copy_n(image.row(y), image.stride(), out);
    return;
  }
  std::fill_n(out, (image.width() + 7) / 8, uint8_t{0});
  for (uint32_t x = 0; x < image.width(); ++x)
    if (image.pixel(x, y) == Rgb{0, 0, 0}) out[x / 8] = static_cast<uint8_t>(out[x / 8] | (0x80u >> (x % 8)));
}

// Plane p of the line holds bit p of each pixel's value.
template <typename ValueOf>
void planeLines(const Image &image, uint32_t y, uint32_t planes, uint32_t planeBytes, ValueOf valueOf, uint8_t *out) {
  // Neighbouring pixels often share a colour, so valueOf, which may search a palette, runs again
  // only when the colour changes. Reading pixel 0 first needs a width of at least 1, which
  // Image::create ensures.
  Rgb last = image.pixel(0, y);
  uint32_t value = valueOf(last);
  for (uint32_t x = 0; x < image.width(); ++x) {
    const Rgb c = image.pixel(x, y);
    if (!(c == last)) {
      last = c;
      value = valueOf(c);
    }
    // Bits are only ever set, so out must arrive zeroed, as fileLine leaves it. A value of 5 at x
    // = 9 sets bit 0x40 in byte 1 of planes 0 and 2.
    const auto bit = static_cast<uint8_t>(0x80u >> (x % 8));
    for (uint32_t p = 0; p < planes; ++p)
      if (value >> p & 1) out[p * planeBytes + x / 8] |= bit;
  }
}

void planarLine(const Image &image, uint32_t y, uint8_t blackIndex, uint32_t planeBytes, uint8_t *out) {
  // The index is complemented within its four bits: index 5 becomes 10, which sets planes 1 and 3.
  // A colour without an index counts as index 0 and sets all four.
  planeLines(image, y, 4, planeBytes,
             [&](Rgb c) { return static_cast<uint8_t>(~planarIndexOf(c, blackIndex).value_or(0) & 0x0F); }, out);
}

void palette8Line(const Image &image, uint32_t y, uint8_t *out) {
  for (uint32_t x = 0; x < image.width(); ++x)
    out[x] = static_cast<uint8_t>(~palette8IndexOf(image.pixel(x, y)).value_or(0));
}

enum class Chunky { Rgb565, Rgb, Bgr };

// Colours as they are: RGB565 big-endian, R, G, B or B, G, R.
void chunkyLine(const Image &image, uint32_t y, Chunky form, uint8_t *out) {
  for (uint32_t x = 0; x < image.width(); ++x) {
    const Rgb c = image.pixel(x, y);
    if (form == Chunky::Rgb565) {
      // The shifts bind tighter than the ors, so each component is cut to its top bits and then
      // moved into place: r 255, g 128, b 0 gives 0xFC00, written as FC 00.
      const uint32_t v = uint32_t{c.r} >> 3 << 11 | uint32_t{c.g} >> 2 << 5 | uint32_t{c.b} >> 3;
      out[2 * size_t{x}] = static_cast<uint8_t>(v >> 8);
      out[2 * size_t{x} + 1] = static_cast<uint8_t>(v);
    } else {
      out[3 * size_t{x}] = form == Chunky::Rgb ? c.r : c.b;
      out[3 * size_t{x} + 1] = c.g;
      out[3 * size_t{x} + 2] = form == Chunky::Rgb ? c.b : c.r;
    }
  }
}

// The value whose grey the colour is (the image fits the kind).
uint32_t greyValueOf(Rgb c, uint32_t planes) {
  // Comparing red alone is enough because a grey has three equal components. If no value matches,
  // the result is 0.
  for (uint32_t v = 0; v < 1u << planes; ++v)
    if (greyOfValue(v, planes) == c.r) return v;
  return 0;
}

// TIMG: 5 bits a component, red in planes 0-4, green 5-9, blue 10-14.
uint32_t value555(Rgb c) { return uint32_t{c.r} >> 3 | uint32_t{c.g} >> 3 << 5 | uint32_t{c.b} >> 3 << 10; }

}  // namespace

LineShape lineShape(const format::ImgLayout &layout, uint32_t width) {
  using format::Layout;
  const uint32_t remainder = width % 8;
  // The cast keeps the low byte of the shifted 0xFF00: width 10 leaves a remainder of 2, and
  // 0x3FC0 becomes 0xC0, the two leftmost pixels.
  const uint8_t pixelMask = remainder == 0 ? uint8_t{0xFF} : static_cast<uint8_t>(0xFF00u >> remainder);
  const uint32_t extra = remainder == 0 ? 0 : 1;
  // When there is an extra byte it is the line's last one and holds no pixel, so its mask is 0.
  const uint8_t extraMask = extra ? uint8_t{0} : uint8_t{0xFF};
  switch (layout.layout) {
    case Layout::Bytes:
      if (layout.kind == KIND_PALETTE8) return {1, width + extra, extraMask};
      if (layout.kind == KIND_RGB24) return {1, 3 * width + extra, extraMask};
      return {1, (width + 7) / 8, pixelMask};
    case Layout::Chunky16: return {1, 2 * width, 0xFF};
    case Layout::Chunky24: return {1, 3 * width, 0xFF};
    // At width 10 this is 48 bytes, of which the pixels fill 30; the other 18 keep the zeros from
    // fileLine.
    case Layout::ChunkyBgr: return {1, 3 * 8 * ((width + 7) / 8), 0xFF};  // as long as 24 plane lines
    case Layout::Chunky32: return {1, 4 * width, 0xFF};
    case Layout::Planar4:
    case Layout::PlanarRgb:
    case Layout::Planes555: break;
  }
  return {layout.planeLines, (width + 7) / 8, pixelMask};
}

void fileLine(const Image &image, uint32_t y, const format::ImgLayout &layout, const LineValues &values,
              std::vector<uint8_t> &out) {
  using format::ColourSource;
  using format::Layout;
  const LineShape shape = lineShape(layout, image.width());
  // The zeros also matter because out is reused from row to row, and the mono and plane writers
  // only add bits to it.
  out.assign(size_t{shape.planes} * shape.planeBytes, 0);  // the extra byte of 8/24-bit lines stays 0
  switch (layout.layout) {
    case Layout::Bytes:
      if (layout.kind == KIND_PALETTE8)
        palette8Line(image, y, out.data());
      else if (layout.kind == KIND_RGB24)
        chunkyLine(image, y, Chunky::Rgb, out.data());
      else
        monoLine(image, y, out.data());
      return;
    case Layout::Chunky16: chunkyLine(image, y, Chunky::Rgb565, out.data()); return;
    case Layout::Chunky24: chunkyLine(image, y, Chunky::Rgb, out.data()); return;
    case Layout::ChunkyBgr: chunkyLine(image, y, Chunky::Bgr, out.data()); return;
    // The plane count is fixed at 15 here, while out was sized from layout.planeLines, so that
    // layout must give at least 15 lines.
    case Layout::Planes555: planeLines(image, y, 15, shape.planeBytes, value555, out.data()); return;
    case Layout::Chunky32:  // no kind writes it
    case Layout::Planar4:
    case Layout::PlanarRgb: break;
  }
  // Only layouts that broke out of the switch above get here; the others have written their line
  // and returned.
  switch (layout.colours) {
    case ColourSource::fourPlanePalette: planarLine(image, y, values.blackIndex, shape.planeBytes, out.data()); break;
    case ColourSource::evenGreys:
      planeLines(image, y, shape.planes, shape.planeBytes, [&](Rgb c) { return greyValueOf(c, shape.planes); },
                 out.data());
      break;
    default:
      // values.palette is dereferenced for each new colour, so it must be set for these layouts;
      // encodeImg builds it when the colours come from the header palette.
      planeLines(image, y, shape.planes, shape.planeBytes, [&](Rgb c) { return values.palette->valueOf(c); },
                 out.data());
  }
}

}  // namespace duvoz::encode
