// SPDX-License-Identifier: MIT
#include "encode/kind_choice.h"

#include "encode/palettes.h"
#include "img_kinds.h"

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
bool isGreyOf(Rgb c, uint32_t planes) {
  if (c.r != c.g || c.g != c.b) return false;
  for (uint32_t v = 0; v < 1u << planes; ++v)
    if (greyOfValue(v, planes) == c.r) return true;
  return false;
}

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

struct KindRow {
  ImgKind kind;
  std::string_view name;
  uint16_t version, headerLength, planes, word8;
  const char *tag;  // bytes 16-19, or empty
};

// XIMG headers carry 2^planes colours after word 10 where the file has its
// own, and none for the chunky layouts.
constexpr uint16_t ximgWords(uint16_t planes) { return static_cast<uint16_t>(11 + (planes <= 8 ? 3u << planes : 0)); }

// Mono and four-plane files have the 8-word header; the 8- and 24-bit kinds
// need the 9th word, whose lowest bit tells them apart, and so do the 9-word
// layouts of other plane counts (word 8 = 0 colour, 1 grey, 3 counts three
// times as large). The version-3 kinds are the header of the kind they are
// named after with version 3, as their writer made them; TIMG files come
// from that writer too.
constexpr KindRow kKindRows[] = {
    {ImgKind::Mono, format::findKind(KIND_MONO)->name, 1, 8, 1, 0, ""},
    {ImgKind::Planar16, format::findKind(KIND_PLANAR16)->name, 1, 8, 4, 0, ""},
    {ImgKind::Palette8, format::findKind(KIND_PALETTE8)->name, 1, 9, 8, 1, ""},
    {ImgKind::Rgb24, format::findKind(KIND_RGB24)->name, 1, 9, 24, 0, ""},
    {ImgKind::Ximg2, "ximg2", 1, ximgWords(2), 2, 0, "XIMG"},
    {ImgKind::Ximg3, "ximg3", 1, ximgWords(3), 3, 0, "XIMG"},
    {ImgKind::Ximg4, "ximg4", 1, ximgWords(4), 4, 0, "XIMG"},
    {ImgKind::Ximg5, "ximg5", 1, ximgWords(5), 5, 0, "XIMG"},
    {ImgKind::Ximg6, "ximg6", 1, ximgWords(6), 6, 0, "XIMG"},
    {ImgKind::Ximg7, "ximg7", 1, ximgWords(7), 7, 0, "XIMG"},
    {ImgKind::Ximg8, "ximg8", 1, ximgWords(8), 8, 0, "XIMG"},
    {ImgKind::Ximg16, "ximg16", 1, ximgWords(16), 16, 0, "XIMG"},
    {ImgKind::Ximg24, "ximg24", 1, ximgWords(24), 24, 0, "XIMG"},
    {ImgKind::Timg, "timg", 3, 14, 15, 0, "TIMG"},
    {ImgKind::Rgb24x3, "rgb24x3", 1, 9, 1, 3, ""},
    {ImgKind::Planar16Nine, "planar16-nine", 1, 9, 4, 0, ""},
    {ImgKind::Grey2, "grey2", 1, 9, 2, 1, ""},
    {ImgKind::Grey3, "grey3", 1, 9, 3, 1, ""},
    {ImgKind::Grey4, "grey4", 1, 9, 4, 1, ""},
    {ImgKind::MonoV3, "mono-v3", 3, 8, 1, 0, ""},
    {ImgKind::Planar16V3, "planar16-v3", 3, 8, 4, 0, ""},
    {ImgKind::Ximg2V3, "ximg2-v3", 3, ximgWords(2), 2, 0, "XIMG"},
    {ImgKind::Ximg3V3, "ximg3-v3", 3, ximgWords(3), 3, 0, "XIMG"},
    {ImgKind::Ximg4V3, "ximg4-v3", 3, ximgWords(4), 4, 0, "XIMG"},
    {ImgKind::Ximg5V3, "ximg5-v3", 3, ximgWords(5), 5, 0, "XIMG"},
    {ImgKind::Ximg6V3, "ximg6-v3", 3, ximgWords(6), 6, 0, "XIMG"},
    {ImgKind::Ximg7V3, "ximg7-v3", 3, ximgWords(7), 7, 0, "XIMG"},
    {ImgKind::Ximg8V3, "ximg8-v3", 3, ximgWords(8), 8, 0, "XIMG"},
};

constexpr const KindRow &rowOf(ImgKind kind) { return kKindRows[static_cast<size_t>(kind)]; }

constexpr bool rowsInOrder() {
  for (size_t i = 0; i < std::size(kKindRows); ++i)
    if (static_cast<size_t>(kKindRows[i].kind) != i) return false;
  return true;
}
static_assert(rowsInOrder(), "rowOf indexes the table by the kind");

constexpr format::HeaderWords wordsOf(const KindRow &row) {
  format::HeaderWords h;
  h.version = row.version;
  h.headerLength = row.headerLength;
  h.planes = row.planes;
  h.word8 = row.word8;
  for (size_t i = 0; i < 4 && row.tag[i] != 0; ++i) h.tag[i] = static_cast<uint8_t>(row.tag[i]);
  return h;
}

// Every kind is written so that the module shows it as stored.
constexpr bool everyKindFits() {
  for (const KindRow &row : kKindRows)
    if (!format::imgLayout(wordsOf(row)).fits) return false;
  return true;
}
static_assert(everyKindFits());

}  // namespace

const char *kindName(ImgKind kind) { return rowOf(kind).name.data(); }

std::optional<ImgKind> parseKind(std::string_view name) {
  for (const KindRow &row : kKindRows)
    if (name == row.name) return row.kind;
  return std::nullopt;
}

format::HeaderWords headerWordsOf(ImgKind kind) { return wordsOf(rowOf(kind)); }

format::ImgLayout layoutOf(ImgKind kind) { return format::imgLayout(headerWordsOf(kind)); }

uint32_t planesOf(ImgKind kind) { return rowOf(kind).planes; }

uint8_t greyOfValue(uint32_t value, uint32_t planes) { return format::evenGrey(value, planes); }

Result<ImgKind> chooseKind(const Image &image, std::optional<ImgKind> asked) {
  if (!asked) {
    if (!firstOutside(image, isBlackOrWhite)) return ImgKind::Mono;
    if (!firstOutside(image, inPlanar)) return ImgKind::Planar16;  // 16 colours at most, by construction
    return ImgKind::Rgb24;
  }
  std::optional<Offender> o;
  const std::string kind = std::string("kind ") + kindName(*asked);
  // What the image must hold follows from where the module takes the
  // file's colours.
  const format::ImgLayout layout = layoutOf(*asked);
  const uint32_t planes = planesOf(*asked);
  switch (layout.colours) {
    case format::ColourSource::blackAndWhite:
      if ((o = firstOutside(image, isBlackOrWhite))) return fail(kind + " takes only black and white, but " + describe(*o));
      break;
    case format::ColourSource::fourPlanePalette:
      if ((o = firstOutside(image, inPlanar)))
        return fail(kind + " takes only the 16 colours of the four-plane palette, but " + describe(*o));
      break;
    case format::ColourSource::sixteenColourTable:
      if ((o = firstOutside(image, inPalette8)))
        return fail(kind + " takes only the 16 CGA/EGA colours, but " + describe(*o));
      break;
    case format::ColourSource::evenGreys:
      if ((o = firstOutside(image, [planes](Rgb c) { return isGreyOf(c, planes); })))
        return fail(kind + " takes only the " + std::to_string(1u << planes) +
                    " greys of its planes (white to black, evenly spaced), but " + describe(*o));
      break;
    case format::ColourSource::headerPalette: {
      Result<OwnPalette> palette = OwnPalette::of(image, 1u << planes);
      if (!palette) return fail(kind + ": " + palette.error());
      break;
    }
    case format::ColourSource::trueColour:
      if (layout.layout == format::Layout::Chunky16 && (o = firstOutside(image, inRgb565)))
        return fail(kind + " takes only colours of 5, 6 and 5 bits (each component's top bits repeated below), but " +
                    describe(*o));
      if (layout.layout == format::Layout::Planes555 && (o = firstOutside(image, inRgb555)))
        return fail(kind + " takes only colours of 5 bits a component (its top bits repeated below), but " +
                    describe(*o));
      break;
    case format::ColourSource::stPalette:
    case format::ColourSource::greyDefault: break;  // no kind writes these
  }
  return *asked;
}

}  // namespace duvoz::encode
