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

void planarLine(const Image &image, uint32_t y, uint8_t blackIndex, uint32_t planeBytes, uint8_t *out) {
  std::fill_n(out, 4 * planeBytes, uint8_t{0});
  Rgb last = image.pixel(0, y);
  uint8_t lastIndex = planarIndexOf(last, blackIndex).value_or(0);
  for (uint32_t x = 0; x < image.width(); ++x) {
    const Rgb c = image.pixel(x, y);
    if (!(c == last)) {
      last = c;
      lastIndex = planarIndexOf(c, blackIndex).value_or(0);
    }
    const auto planeBits = static_cast<uint8_t>(~lastIndex & 0x0F);
    const auto bit = static_cast<uint8_t>(0x80u >> (x % 8));
    for (uint32_t p = 0; p < 4; ++p)
      if (planeBits >> p & 1) out[p * planeBytes + x / 8] |= bit;
  }
}

void palette8Line(const Image &image, uint32_t y, uint8_t *out) {
  for (uint32_t x = 0; x < image.width(); ++x)
    out[x] = static_cast<uint8_t>(~palette8IndexOf(image.pixel(x, y)).value_or(0));
}

void rgb24Line(const Image &image, uint32_t y, uint8_t *out) {
  for (uint32_t x = 0; x < image.width(); ++x) {
    const Rgb c = image.pixel(x, y);
    out[3 * x] = static_cast<uint8_t>(~c.r);
    out[3 * x + 1] = static_cast<uint8_t>(~c.g);
    out[3 * x + 2] = static_cast<uint8_t>(~c.b);
  }
}

}  // namespace

LineShape lineShape(ImgKind kind, uint32_t width) {
  const uint32_t remainder = width % 8;
  const uint8_t pixelMask = remainder == 0 ? uint8_t{0xFF} : static_cast<uint8_t>(0xFF00u >> remainder);
  const uint32_t extra = remainder == 0 ? 0 : 1;
  switch (kind) {
    case ImgKind::Mono: return {1, (width + 7) / 8, pixelMask};
    case ImgKind::Planar16: return {4, (width + 7) / 8, pixelMask};
    case ImgKind::Palette8: return {1, width + extra, extra ? uint8_t{0} : uint8_t{0xFF}};
    case ImgKind::Rgb24: return {1, 3 * width + extra, extra ? uint8_t{0} : uint8_t{0xFF}};
  }
  return {1, 0, 0xFF};
}

void fileLine(const Image &image, uint32_t y, ImgKind kind, uint8_t blackIndex, std::vector<uint8_t> &out) {
  const LineShape shape = lineShape(kind, image.width());
  out.assign(size_t{shape.planes} * shape.planeBytes, 0);  // the extra byte of 8/24-bit lines stays 0
  switch (kind) {
    case ImgKind::Mono: monoLine(image, y, out.data()); break;
    case ImgKind::Planar16: planarLine(image, y, blackIndex, shape.planeBytes, out.data()); break;
    case ImgKind::Palette8: palette8Line(image, y, out.data()); break;
    case ImgKind::Rgb24: rgb24Line(image, y, out.data()); break;
  }
}

}  // namespace duvoz::encode
