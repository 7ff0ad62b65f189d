// Which kind of IMG file an image becomes: the one asked for if the image
// fits it, otherwise the one its colours call for.
#pragma once

#include "encode/image.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace duvoz::encode {

// The first four are the module's own kinds, in files of the 8- and 9-word
// header. The others are the layouts of XIMG and TIMG files: XimgN holds N
// planes and the image's own colours in the header; Ximg16 (RGB565) and
// Ximg24 (R, G, B) are chunky; Timg holds 15 planes of 5-5-5 colour.
enum class ImgKind {
  Mono, Planar16, Palette8, Rgb24,
  Ximg2, Ximg3, Ximg4, Ximg5, Ximg6, Ximg7, Ximg8,
  Ximg16, Ximg24, Timg,
};

const char *kindName(ImgKind kind);  // "mono", "planar16", "palette8", "rgb24", "ximg2" ... "ximg8", "ximg16", "ximg24", "timg"
std::optional<ImgKind> parseKind(std::string_view name);

uint32_t planesOf(ImgKind kind);
// XIMG kinds whose header carries the image's colours (2 to 8 planes).
bool hasOwnPalette(ImgKind kind);

// Without a kind asked: black and white only -> Mono; at most 16 colours, all
// in the four-plane palette -> Planar16; anything else -> Rgb24. A kind asked
// for that the image does not fit is refused, naming a pixel that does not fit.
Result<ImgKind> chooseKind(const Image &image, std::optional<ImgKind> asked);

}  // namespace duvoz::encode
