// Which of the header layouts found in real files a GEM IMG header is, where
// its colours come from, how its pixels are stored, and the image kind in
// which the module shows such a file as stored. `duvoz info`, the viewers and
// the refusal rule all read it from here.
#pragma once

#include "duvoz/host/img_header.h"

#include <cstdint>
#include <string>

namespace duvoz::host {

enum class ImgVariant {
  plain,               // the eight words and no more that anyone reads
  ximg,                // `XIMG` at byte 16 with a palette of 2^planes triples
  ximgWithoutPalette,  // `XIMG` with a header too short for the palette, or true colour
  stPaletteHeader,     // 25 words, word 8 = 0x0080: 16 Atari ST palette words from byte 18
  sttt,                // `STTT` at byte 16: 16 ST palette words from byte 22
  timg,                // `TIMG` at byte 16: 15-plane true colour
  nineWord,            // 9 words: word 8 chooses 8 or 24 bits per pixel
};

enum class ColourSource {
  blackAndWhite,       // one plane: no palette, whatever the header holds
  headerPalette,       // the XIMG triples, 0-1000 scaled to 0-255
  stPalette,           // the 16 ST palette words of the header
  fourPlanePalette,    // the module's four-plane palette (no palette in the header)
  greyDefault,         // 5 to 8 planes without a palette: grey of the reversed bits
  sixteenColourTable,  // a 9-word 8-bit header: the module's 16-colour table
  trueColour,          // the pixels carry their colours
  unknown,             // a layout the module does not show as stored
};

struct VariantFacts {
  ImgVariant variant = ImgVariant::plain;
  ColourSource colours = ColourSource::unknown;
  bool chunky = false;     // pixels stored whole, one after another, not plane by plane
  uint16_t shownKind = 0;  // KIND_* the module delivers for it as stored; 0: none
};

VariantFacts classifyVariant(const RawImgHeader &header);

// "plain", "XIMG", "XIMG without palette", "ST palette header", "STTT",
// "TIMG", "9-word".
std::string variantName(ImgVariant variant);
// Where the colours come from, in a few words.
std::string colourSourceText(ColourSource colours);
// "N planes" or "chunky, N bits per pixel".
std::string layoutText(const RawImgHeader &header, const VariantFacts &facts);

}  // namespace duvoz::host
