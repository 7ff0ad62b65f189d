#include "encode/kind_choice.h"

#include "encode/palettes.h"
#include "format/img_kinds.h"

#include <string>

namespace duvoz::encode {
namespace {

bool isBlackOrWhite(Rgb c) { return c == Rgb{0, 0, 0} || c == Rgb{255, 255, 255}; }
bool inPlanar(Rgb c) { return planarIndexOf(c).has_value(); }
bool inPalette8(Rgb c) { return palette8IndexOf(c).has_value(); }
// A component of `bits` bits widened to 8 by repeating its top bits below.
bool widened(uint8_t v, unsigned bits) {
  const unsigned top = v >> (8 - bits);
  return v == static_cast<uint8_t>(top << (8 - bits) | top >> (2 * bits - 8));
}
bool inRgb565(Rgb c) { return widened(c.r, 5) && widened(c.g, 6) && widened(c.b, 5); }
bool inRgb555(Rgb c) { return widened(c.r, 5) && widened(c.g, 5) && widened(c.b, 5); }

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

// The module's kind behind each of its own four, from the shared table.
const format::KindInfo &moduleKind(ImgKind kind) {
  switch (kind) {
    case ImgKind::Mono: return *format::findKind(KIND_MONO);
    case ImgKind::Planar16: return *format::findKind(KIND_PLANAR16);
    case ImgKind::Palette8: return *format::findKind(KIND_PALETTE8);
    default: return *format::findKind(KIND_RGB24);
  }
}

constexpr ImgKind kAllKinds[] = {
    ImgKind::Mono,  ImgKind::Planar16, ImgKind::Palette8, ImgKind::Rgb24,  ImgKind::Ximg2,
    ImgKind::Ximg3, ImgKind::Ximg4,    ImgKind::Ximg5,    ImgKind::Ximg6,  ImgKind::Ximg7,
    ImgKind::Ximg8, ImgKind::Ximg16,   ImgKind::Ximg24,   ImgKind::Timg,
};

}  // namespace

const char *kindName(ImgKind kind) {
  switch (kind) {
    case ImgKind::Mono:
    case ImgKind::Planar16:
    case ImgKind::Palette8:
    case ImgKind::Rgb24: return moduleKind(kind).name.data();
    case ImgKind::Ximg2: return "ximg2";
    case ImgKind::Ximg3: return "ximg3";
    case ImgKind::Ximg4: return "ximg4";
    case ImgKind::Ximg5: return "ximg5";
    case ImgKind::Ximg6: return "ximg6";
    case ImgKind::Ximg7: return "ximg7";
    case ImgKind::Ximg8: return "ximg8";
    case ImgKind::Ximg16: return "ximg16";
    case ImgKind::Ximg24: return "ximg24";
    case ImgKind::Timg: return "timg";
  }
  return "?";
}

std::optional<ImgKind> parseKind(std::string_view name) {
  for (ImgKind k : kAllKinds)
    if (name == kindName(k)) return k;
  return std::nullopt;
}

uint32_t planesOf(ImgKind kind) {
  switch (kind) {
    case ImgKind::Mono:
    case ImgKind::Planar16:
    case ImgKind::Palette8:
    case ImgKind::Rgb24: return moduleKind(kind).planes;
    case ImgKind::Ximg16: return 16;
    case ImgKind::Ximg24: return 24;
    case ImgKind::Timg: return 15;
    default: return 2 + static_cast<uint32_t>(kind) - static_cast<uint32_t>(ImgKind::Ximg2);
  }
}

bool hasOwnPalette(ImgKind kind) { return kind >= ImgKind::Ximg2 && kind <= ImgKind::Ximg8; }

Result<ImgKind> chooseKind(const Image &image, std::optional<ImgKind> asked) {
  if (!asked) {
    if (!firstOutside(image, isBlackOrWhite)) return ImgKind::Mono;
    if (!firstOutside(image, inPlanar)) return ImgKind::Planar16;  // 16 colours at most, by construction
    return ImgKind::Rgb24;
  }
  std::optional<Offender> o;
  const std::string kind = std::string("kind ") + kindName(*asked);
  switch (*asked) {
    case ImgKind::Mono:
      if ((o = firstOutside(image, isBlackOrWhite))) return fail(kind + " takes only black and white, but " + describe(*o));
      break;
    case ImgKind::Planar16:
      if ((o = firstOutside(image, inPlanar)))
        return fail(kind + " takes only the 16 colours of the four-plane palette, but " + describe(*o));
      break;
    case ImgKind::Palette8:
      if ((o = firstOutside(image, inPalette8)))
        return fail(kind + " takes only the 16 CGA/EGA colours, but " + describe(*o));
      break;
    case ImgKind::Ximg16:
      if ((o = firstOutside(image, inRgb565)))
        return fail(kind + " takes only colours of 5, 6 and 5 bits (each component's top bits repeated below), but " +
                    describe(*o));
      break;
    case ImgKind::Timg:
      if ((o = firstOutside(image, inRgb555)))
        return fail(kind + " takes only colours of 5 bits a component (its top bits repeated below), but " +
                    describe(*o));
      break;
    case ImgKind::Rgb24:
    case ImgKind::Ximg24: break;
    default: {
      Result<OwnPalette> palette = OwnPalette::of(image, 1u << planesOf(*asked));
      if (!palette) return fail(kind + ": " + palette.error());
    }
  }
  return *asked;
}

}  // namespace duvoz::encode
