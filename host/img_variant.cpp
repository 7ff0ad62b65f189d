// SPDX-License-Identifier: MIT
#include "duvoz/host/img_variant.h"

#include "duvoz_oza.h"
#include "img_kinds.h"

#include <algorithm>

namespace duvoz::host {
namespace {

using duvoz::format::Layout;

// Classifies a header and puts the result into words. headerWords packs the raw words into the
// form the format's rule takes, and classifyVariant asks imgLayout for that rule and derives
// variant, colour source, storage and shown kind from it. The text functions work from these
// facts, some also from the header's plane count, and none of them touches the file.
ImgVariant variantOf(const RawImgHeader &h, const duvoz::format::ImgLayout &rule) {
  // Tested before the tag, so a header of 9 words is nineWord whatever tag the rule carries.
  if (h.headerLength == 9) return ImgVariant::nineWord;
  switch (rule.tag) {
    case duvoz::format::HeaderTag::Timg: return ImgVariant::timg;
    case duvoz::format::HeaderTag::Sttt: return ImgVariant::sttt;
    case duvoz::format::HeaderTag::Ximg:
      // The same tag gives two variants, depending on whether the header words leave room for the
      // palette.
      return duvoz::format::holdsXimgPalette(headerWords(h)) ? ImgVariant::ximg : ImgVariant::ximgWithoutPalette;
    case duvoz::format::HeaderTag::StPalette: return ImgVariant::stPaletteHeader;
    case duvoz::format::HeaderTag::None: break;
  }
  return ImgVariant::plain;
}

bool storedWhole(const duvoz::format::ImgLayout &rule) {
  // Bytes counts as whole pixels for every kind except mono, so a mono file in that layout is
  // described by its planes.
  return duvoz::format::isChunky(rule.layout) || rule.layout == Layout::ChunkyBgr ||
         (rule.layout == Layout::Bytes && rule.kind != KIND_MONO);
}

}  // namespace

duvoz::format::HeaderWords headerWords(const RawImgHeader &h) {
  duvoz::format::HeaderWords w;
  w.version = h.version;
  w.headerLength = h.headerLength;
  w.planes = h.planes;
  // An absent word becomes 0, so the rule cannot tell it from a stored 0; the same holds for word
  // 10 below.
  w.word8 = h.word8.value_or(0);
  // The min keeps the copy inside the tag: an empty one copies nothing, a longer one only its
  // first 4 characters.
  std::copy_n(h.tag.begin(), std::min<size_t>(h.tag.size(), 4), w.tag);
  w.word10 = h.word10.value_or(0);
  return w;
}

VariantFacts classifyVariant(const RawImgHeader &h) {
  VariantFacts f;
  f.rule = duvoz::format::imgLayout(headerWords(h));
  f.variant = variantOf(h, f.rule);
  f.colours = f.rule.colours;
  f.chunky = storedWhole(f.rule);
  // Stays 0 when the rule does not fit. findImageProblem compares this with the delivered kind,
  // and a difference becomes notShownAsStored.
  f.shownKind = f.rule.fits ? f.rule.kind : 0;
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
    case ColourSource::evenGreys: return "evenly spaced greys, value 0 white (word 8 = 1)";
    case ColourSource::sixteenColourTable: return "the module's 16-colour table";
    case ColourSource::trueColour: return "the pixels themselves (true colour)";
  }
  return "unknown";
}

std::string layoutText(const RawImgHeader &header, const VariantFacts &facts) {
  const duvoz::format::ImgLayout &rule = facts.rule;
  std::string text;
  // ChunkyBgr must come first: storedWhole marks it chunky as well, and the next branch would lose
  // its byte order and count scale. In that branch the Bytes layout takes its depth from the kind,
  // while other chunky layouts take it from the plane count.
  if (rule.layout == Layout::ChunkyBgr)
    text = "chunky, 24 bits per pixel (B, G, R), every count x " + std::to_string(rule.countScale);
  else if (facts.chunky)
    text = "chunky, " + std::to_string(rule.layout == Layout::Bytes ? duvoz::format::findKind(rule.kind)->bitsPerPixel
                                                                      : header.planes) +
           " bits per pixel";
  else
    text = std::to_string(header.planes) + (header.planes == 1 ? " plane" : " planes");
  // Planes555 and ChunkyBgr are left out, so their text does not mention the single stream even
  // when the rule reads them that way.
  if (rule.reading == duvoz::format::Reading::OneStream && rule.layout != Layout::Planes555 &&
      rule.layout != Layout::ChunkyBgr)
    text += ", coded as one stream";
  return text;
}

std::string colourText(const RawImgHeader &header, const VariantFacts &facts) {
  const unsigned planes = header.planes;
  // A palette has an entry for each value of the planes; the ST palette's
  // sixteen words are all a picture of more planes can show.
  const unsigned values = planes >= 1 && planes <= 8 ? 1u << planes : 0;
  const auto colours = [](unsigned n) { return std::to_string(n) + " colours from "; };
  // Comes before the switch because facts.colours holds a value even for a layout that does not
  // fit, and would name colours nobody sees.
  if (!facts.rule.fits) return "unknown (a layout the module does not show)";
  switch (facts.colours) {
    case ColourSource::blackAndWhite: return "black and white";
    case ColourSource::headerPalette:
    case ColourSource::fourPlanePalette: return colours(values) + colourSourceText(facts.colours);
    // 2 planes give 4 colours and 4 planes give 16; 8 planes have 256 values but are still
    // reported as 16, the number of palette words.
    case ColourSource::stPalette: return colours(values < 16 ? values : 16) + colourSourceText(facts.colours);
    case ColourSource::greyDefault: return std::to_string(values) + " grey levels (none in the header)";
    case ColourSource::sixteenColourTable: return colours(16) + colourSourceText(facts.colours);
    case ColourSource::evenGreys: return std::to_string(values) + " evenly spaced grey levels, value 0 white";
    case ColourSource::trueColour:
      // ChunkyBgr is 24 bits whatever the header's plane count says; other true-colour layouts
      // report the plane count, so 15 planes read as 15 bits per pixel.
      return "true colour, " + std::to_string(facts.rule.layout == Layout::ChunkyBgr ? 24u : planes) + " bits per pixel";
  }
  // Reached only for a value outside the cases above, where colourSourceText answers "unknown".
  return colourSourceText(facts.colours);
}

}  // namespace duvoz::host
