#include "encode/file_lines.h"

#include "encode/palettes.h"

#include <algorithm>

namespace duvoz::encode {
namespace {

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
  Rgb last = image.pixel(0, y);
  uint32_t value = valueOf(last);
  for (uint32_t x = 0; x < image.width(); ++x) {
    const Rgb c = image.pixel(x, y);
    if (!(c == last)) {
      last = c;
      value = valueOf(c);
    }
    const auto bit = static_cast<uint8_t>(0x80u >> (x % 8));
    for (uint32_t p = 0; p < planes; ++p)
      if (value >> p & 1) out[p * planeBytes + x / 8] |= bit;
  }
}

void planarLine(const Image &image, uint32_t y, uint8_t blackIndex, uint32_t planeBytes, uint8_t *out) {
  planeLines(image, y, 4, planeBytes,
             [&](Rgb c) { return static_cast<uint8_t>(~planarIndexOf(c, blackIndex).value_or(0) & 0x0F); }, out);
}

void palette8Line(const Image &image, uint32_t y, uint8_t *out) {
  for (uint32_t x = 0; x < image.width(); ++x)
    out[x] = static_cast<uint8_t>(~palette8IndexOf(image.pixel(x, y)).value_or(0));
}

// Colours as they are: RGB565 big-endian, or R, G, B.
void chunkyLine(const Image &image, uint32_t y, bool rgb565, uint8_t *out) {
  for (uint32_t x = 0; x < image.width(); ++x) {
    const Rgb c = image.pixel(x, y);
    if (rgb565) {
      const uint32_t v = uint32_t{c.r} >> 3 << 11 | uint32_t{c.g} >> 2 << 5 | uint32_t{c.b} >> 3;
      out[2 * x] = static_cast<uint8_t>(v >> 8);
      out[2 * x + 1] = static_cast<uint8_t>(v);
    } else {
      out[3 * x] = c.r;
      out[3 * x + 1] = c.g;
      out[3 * x + 2] = c.b;
    }
  }
}

// TIMG: 5 bits a component, red in planes 0-4, green 5-9, blue 10-14.
uint32_t value555(Rgb c) { return uint32_t{c.r} >> 3 | uint32_t{c.g} >> 3 << 5 | uint32_t{c.b} >> 3 << 10; }

}  // namespace

LineShape lineShape(ImgKind kind, uint32_t width) {
  const uint32_t remainder = width % 8;
  const uint8_t pixelMask = remainder == 0 ? uint8_t{0xFF} : static_cast<uint8_t>(0xFF00u >> remainder);
  const uint32_t extra = remainder == 0 ? 0 : 1;
  switch (kind) {
    case ImgKind::Palette8: return {1, width + extra, extra ? uint8_t{0} : uint8_t{0xFF}};
    case ImgKind::Rgb24: return {1, 3 * width + extra, extra ? uint8_t{0} : uint8_t{0xFF}};
    case ImgKind::Ximg16: return {1, 2 * width, 0xFF};
    case ImgKind::Ximg24: return {1, 3 * width, 0xFF};
    default: return {planesOf(kind), (width + 7) / 8, pixelMask};
  }
}

void fileLine(const Image &image, uint32_t y, ImgKind kind, const LineValues &values, std::vector<uint8_t> &out) {
  const LineShape shape = lineShape(kind, image.width());
  out.assign(size_t{shape.planes} * shape.planeBytes, 0);  // the extra byte of 8/24-bit lines stays 0
  switch (kind) {
    case ImgKind::Mono: monoLine(image, y, out.data()); break;
    case ImgKind::Planar16: planarLine(image, y, values.blackIndex, shape.planeBytes, out.data()); break;
    case ImgKind::Palette8: palette8Line(image, y, out.data()); break;
    case ImgKind::Rgb24:
    case ImgKind::Ximg24:
    case ImgKind::Ximg16: chunkyLine(image, y, kind == ImgKind::Ximg16, out.data()); break;
    case ImgKind::Timg: planeLines(image, y, 15, shape.planeBytes, value555, out.data()); break;
    default:
      planeLines(image, y, shape.planes, shape.planeBytes, [&](Rgb c) { return values.palette->valueOf(c); },
                 out.data());
  }
}

}  // namespace duvoz::encode
