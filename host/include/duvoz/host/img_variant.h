// SPDX-License-Identifier: MIT
// Which of the header layouts found in real files a GEM IMG header is, where
// its colours come from, how its pixels are stored, and the image kind in
// which the module shows such a file as stored: the module's own rule
// (format/img_layout.h), named for people. `duvoz info`, the viewers and the
// refusal rule all read it from here.
#pragma once

#include "duvoz/host/img_header.h"
#include "img_layout.h"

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
  nineWord,            // 9 words: word 8 chooses the kind
};

using duvoz::format::ColourSource;

struct VariantFacts {
  ImgVariant variant = ImgVariant::plain;
  duvoz::format::ImgLayout rule;  // what the module does with the header
  ColourSource colours = ColourSource::blackAndWhite;
  bool chunky = false;     // pixels stored whole, one after another, not plane by plane
  uint16_t shownKind = 0;  // KIND_* the module delivers for it as stored; 0: none
};

// The rule's input from the words as they stand in the file.
duvoz::format::HeaderWords headerWords(const RawImgHeader &header);

VariantFacts classifyVariant(const RawImgHeader &header);

// "plain", "XIMG", "XIMG without palette", "ST palette header", "STTT",
// "TIMG", "9-word".
std::string variantName(ImgVariant variant);
// Where the colours come from, in a few words.
std::string colourSourceText(ColourSource colours);
// "N planes" or "chunky, N bits per pixel", and how the codes run when not
// plane line by plane line.
std::string layoutText(const RawImgHeader &header, const VariantFacts &facts);
// The picture's colours as a person reads them, how many and from where:
// "black and white", "4 colours from the header's 16 Atari ST palette
// words", "256 grey levels (none in the header)", "true colour, 15 bits per
// pixel". The one description that `duvoz info` and the page show.
std::string colourText(const RawImgHeader &header, const VariantFacts &facts);

}  // namespace duvoz::host
