// SPDX-License-Identifier: MIT
// Which kind of IMG file an image becomes: the one asked for if the image
// fits it, otherwise the one its colours call for.
#pragma once

#include "encode/image.h"
#include "img_layout.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace duvoz::encode {

// The first four are the module's own kinds, in files of the 8- and 9-word
// header. The next are the layouts of XIMG and TIMG files: XimgN holds N
// planes and the image's own colours in the header; Ximg16 (RGB565) and
// Ximg24 (R, G, B) are chunky; Timg holds 15 planes of 5-5-5 colour.
// Rgb24x3 is the 9-word header of one plane and word 8 = 3: chunky blue,
// green, red lines whose every count stands for three times as many.
// Planar16Nine and Grey2-Grey4 are 9-word headers of 2-4 plane lines, word 8
// = 0 for the four-plane colours and 1 for as many greys as the planes hold
// (value 0 white, the highest black). The V3 kinds are the version-3
// files of a screen-snapshot writer: the layout of the kind they are named
// after, coded as one stream that may keep bytes of the line above.
enum class ImgKind {
  Mono, Planar16, Palette8, Rgb24,
  Ximg2, Ximg3, Ximg4, Ximg5, Ximg6, Ximg7, Ximg8,
  Ximg16, Ximg24, Timg,
  Rgb24x3, Planar16Nine, Grey2, Grey3, Grey4,
  MonoV3, Planar16V3, Ximg2V3, Ximg3V3, Ximg4V3, Ximg5V3, Ximg6V3, Ximg7V3, Ximg8V3,
};

// "mono", "planar16", "palette8", "rgb24", "ximg2" ... "ximg8", "ximg16",
// "ximg24", "timg", "rgb24x3", "planar16-nine", "grey2" ... "grey4", and
// "mono-v3", "planar16-v3", "ximg2-v3" ... "ximg8-v3".
const char *kindName(ImgKind kind);
std::optional<ImgKind> parseKind(std::string_view name);

// The header words a file of the kind starts with. A kind is named by its
// header alone: how its codes and colours are laid out is what the module's
// rule makes of these words (see layoutOf), so the file written is read the
// way it was written.
format::HeaderWords headerWordsOf(ImgKind kind);
// The module's rule for the kind's header.
format::ImgLayout layoutOf(ImgKind kind);

uint32_t planesOf(ImgKind kind);
// The grey of each pixel value of the Grey kinds: value 0 white, the
// highest value black, evenly spaced.
uint8_t greyOfValue(uint32_t value, uint32_t planes);

// Without a kind asked: black and white only -> Mono; at most 16 colours, all
// in the four-plane palette -> Planar16; anything else -> Rgb24. A kind asked
// for that the image does not fit is refused, naming a pixel that does not fit.
Result<ImgKind> chooseKind(const Image &image, std::optional<ImgKind> asked);

}  // namespace duvoz::encode
