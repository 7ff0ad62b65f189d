// Which kind of IMG file an image becomes: the one asked for if the image
// fits it, otherwise the one its colours call for.
#ifndef DUVOZ_ENCODE_KIND_CHOICE_H
#define DUVOZ_ENCODE_KIND_CHOICE_H

#include "encode/image.h"

#include <optional>
#include <string_view>

namespace duvoz::encode {

enum class ImgKind { Mono, Planar16, Palette8, Rgb24 };

const char *kindName(ImgKind kind);  // "mono", "planar16", "palette8", "rgb24"
std::optional<ImgKind> parseKind(std::string_view name);

// Without a kind asked: black and white only -> Mono; at most 16 colours, all
// in the four-plane palette -> Planar16; anything else -> Rgb24. A kind asked
// for that the image does not fit is refused, naming a pixel that does not fit.
Result<ImgKind> chooseKind(const Image &image, std::optional<ImgKind> asked);

}  // namespace duvoz::encode

#endif
