#include "encode/kind_choice.h"

#include "encode/palettes.h"

#include <string>

namespace duvoz::encode {
namespace {

bool isBlackOrWhite(Rgb c) { return c == Rgb{0, 0, 0} || c == Rgb{255, 255, 255}; }
bool inPlanar(Rgb c) { return planarIndexOf(c).has_value(); }
bool inPalette8(Rgb c) { return palette8IndexOf(c).has_value(); }

struct Offender {
  uint32_t x = 0, y = 0;
  Rgb colour;
};

// The first pixel, in reading order, whose colour fails the test.
template <typename Test>
std::optional<Offender> firstOutside(const Image &image, Test fits) {
  if (image.format() == PixelFormat::Bilevel) {
    if (fits(Rgb{0, 0, 0}) && fits(Rgb{255, 255, 255})) return std::nullopt;
  }
  // Neighbouring pixels mostly share their colour: test each colour once per run.
  for (uint32_t y = 0; y < image.height(); ++y) {
    Rgb last = image.pixel(0, y);
    bool lastFits = fits(last);
    for (uint32_t x = 0; x < image.width(); ++x) {
      const Rgb c = image.pixel(x, y);
      if (!(c == last)) {
        last = c;
        lastFits = fits(c);
      }
      if (!lastFits) return Offender{x, y, c};
    }
  }
  return std::nullopt;
}

std::string describe(const Offender &o) {
  return "the pixel at (" + std::to_string(o.x) + ", " + std::to_string(o.y) + ") is (" + std::to_string(o.colour.r) +
         ", " + std::to_string(o.colour.g) + ", " + std::to_string(o.colour.b) + ")";
}

}  // namespace

const char *kindName(ImgKind kind) {
  switch (kind) {
    case ImgKind::Mono: return "mono";
    case ImgKind::Planar16: return "planar16";
    case ImgKind::Palette8: return "palette8";
    case ImgKind::Rgb24: return "rgb24";
  }
  return "?";
}

std::optional<ImgKind> parseKind(std::string_view name) {
  for (ImgKind k : {ImgKind::Mono, ImgKind::Planar16, ImgKind::Palette8, ImgKind::Rgb24})
    if (name == kindName(k)) return k;
  return std::nullopt;
}

Result<ImgKind> chooseKind(const Image &image, std::optional<ImgKind> asked) {
  if (!asked) {
    if (!firstOutside(image, isBlackOrWhite)) return ImgKind::Mono;
    if (!firstOutside(image, inPlanar)) return ImgKind::Planar16;  // 16 colours at most, by construction
    return ImgKind::Rgb24;
  }
  std::optional<Offender> o;
  switch (*asked) {
    case ImgKind::Mono:
      if ((o = firstOutside(image, isBlackOrWhite)))
        return fail("kind mono takes only black and white, but " + describe(*o));
      break;
    case ImgKind::Planar16:
      if ((o = firstOutside(image, inPlanar)))
        return fail("kind planar16 takes only the 16 colours of the four-plane palette, but " + describe(*o));
      break;
    case ImgKind::Palette8:
      if ((o = firstOutside(image, inPalette8)))
        return fail("kind palette8 takes only the 16 CGA/EGA colours, but " + describe(*o));
      break;
    case ImgKind::Rgb24: break;
  }
  return *asked;
}

}  // namespace duvoz::encode
