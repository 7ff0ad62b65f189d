#include "duvoz/host/img_variant.h"

#include "duvoz_oza.h"

namespace duvoz::host {
namespace {

constexpr unsigned kStPaletteWords = 16;

// Whether the module reads 2 and 3 planes as such. Its four-plane path reads
// four plane lines whatever the count until it does, and the kind alone does
// not tell: until then they are not shown as stored.
constexpr bool kModuleReadsTwoAndThreePlanes = true;

bool fitsXimgPalette(const RawImgHeader &h) {
  return h.word10 == 0 && h.planes >= 1 && h.planes <= 8 &&
         h.headerLength >= 11u + 3u * (1u << h.planes);
}

ImgVariant variantOf(const RawImgHeader &h) {
  if (h.headerLength == 9) return ImgVariant::nineWord;
  if (h.tag == "TIMG") return ImgVariant::timg;
  if (h.tag == "STTT") return ImgVariant::sttt;
  if (h.tag == "XIMG") return fitsXimgPalette(h) ? ImgVariant::ximg : ImgVariant::ximgWithoutPalette;
  if (h.headerLength == 25 && h.word8 == 0x0080) return ImgVariant::stPaletteHeader;
  return ImgVariant::plain;
}

// The ST words must lie inside the header: STTT's from byte 22, the other's
// from byte 18.
bool holdsStPalette(const RawImgHeader &h, ImgVariant variant) {
  if (variant == ImgVariant::sttt) return 2u * h.headerLength >= 22 + 2 * kStPaletteWords;
  return variant == ImgVariant::stPaletteHeader;
}

VariantFacts nineWordFacts(const RawImgHeader &h) {
  VariantFacts f{ImgVariant::nineWord, ColourSource::unknown, false, 0};
  bool eightBits = (h.word8.value_or(0) & 1) != 0;
  if (h.planes == 1) {
    f.colours = ColourSource::blackAndWhite;
    f.shownKind = KIND_MONO;
  } else if (eightBits && h.planes == 8) {
    f = {ImgVariant::nineWord, ColourSource::sixteenColourTable, true, KIND_PALETTE8};
  } else if (!eightBits && h.planes == 24) {
    f = {ImgVariant::nineWord, ColourSource::trueColour, true, KIND_RGB24};
  }
  return f;
}

}  // namespace

VariantFacts classifyVariant(const RawImgHeader &h) {
  if (h.headerLength == 9) return nineWordFacts(h);
  VariantFacts f;
  f.variant = variantOf(h);
  const uint16_t planes = h.planes;
  if (planes == 1) {
    f.colours = ColourSource::blackAndWhite;
    f.shownKind = KIND_MONO;
  } else if (planes >= 2 && planes <= 8) {
    if (f.variant == ImgVariant::ximg)
      f.colours = ColourSource::headerPalette;
    else if (planes <= 4 && holdsStPalette(h, f.variant))
      f.colours = ColourSource::stPalette;
    else
      f.colours = planes <= 4 ? ColourSource::fourPlanePalette : ColourSource::greyDefault;
    f.shownKind = planes <= 4 ? KIND_PLANAR16 : KIND_RGB24;
    if (planes < 4 && !kModuleReadsTwoAndThreePlanes) f.shownKind = 0;
  } else if ((planes == 15 && f.variant == ImgVariant::timg) || planes == 16 || planes == 24 ||
             planes == 32) {
    f.colours = ColourSource::trueColour;
    f.chunky = planes != 15;
    f.shownKind = KIND_RGB24;
  }
  return f;
}

std::string variantName(ImgVariant variant) {
  switch (variant) {
    case ImgVariant::plain: return "plain";
    case ImgVariant::ximg: return "XIMG";
    case ImgVariant::ximgWithoutPalette: return "XIMG without palette";
    case ImgVariant::stPaletteHeader: return "ST palette header";
    case ImgVariant::sttt: return "STTT";
    case ImgVariant::timg: return "TIMG";
    case ImgVariant::nineWord: return "9-word";
  }
  return "unknown";
}

std::string colourSourceText(ColourSource colours) {
  switch (colours) {
    case ColourSource::blackAndWhite: return "black and white (one plane, no palette)";
    case ColourSource::headerPalette: return "the header's XIMG palette";
    case ColourSource::stPalette: return "the header's 16 Atari ST palette words";
    case ColourSource::fourPlanePalette: return "the module's four-plane palette (none in the header)";
    case ColourSource::greyDefault: return "grey levels (none in the header)";
    case ColourSource::sixteenColourTable: return "the module's 16-colour table";
    case ColourSource::trueColour: return "the pixels themselves (true colour)";
    case ColourSource::unknown: return "unknown (a layout the module does not show)";
  }
  return "unknown";
}

std::string layoutText(const RawImgHeader &header, const VariantFacts &facts) {
  std::string planes = std::to_string(header.planes);
  if (facts.chunky) return "chunky, " + planes + " bits per pixel";
  return planes + (header.planes == 1 ? " plane" : " planes");
}

}  // namespace duvoz::host
