// What the module's image kinds mean for a host: how many bytes of a
// delivered line carry pixels, a name to show, and whether the kind the
// module chose fits the plane count that the file declares.
#pragma once

#include "duvoz_oza.h"

#include <cstdint>
#include <string>

namespace duvoz::host {

// "mono", "planar16", "palette8", "rgb24", or "unknown (N)".
std::string imageKindName(uint16_t imageKind);

// Bytes of a delivered line that hold the image's `width` pixels:
// width x bitsPerPixel bits, rounded up. The module's line buffer always
// holds at least this much; a four-plane line is longer (whole plane bytes).
uint32_t pixelBytesPerLine(const ImgBitmapHeader &header);

// Whether a file with `planes` planes stores its pixels the way the module's
// `imageKind` delivers them. The module chooses its kind from "one plane or
// not", the header length and word 8 alone, so a file with 2, 3 or 5 to 32
// planes, or a 9-word header whose planes do not fit its kind, comes out as
// a kind that does not match how its pixels are stored.
bool planesMatchKind(uint16_t planes, uint16_t imageKind);

// The plane count a kind stands for: 1, 4, 8 or 24 (0 for an unknown kind).
uint16_t planesOfKind(uint16_t imageKind);

// Why a host should not show a file as the module delivers it, checked in
// this order. The tool and the desktop viewers share the rule, so that a
// viewer shows a file exactly when the tool converts it; each words the
// reason its own way.
enum class ImageProblem { none, unknownKind, empty, tooLarge, planeMismatch };
ImageProblem findImageProblem(uint16_t filePlanes, const ImgBitmapHeader &header, uint64_t maxPixels);

}  // namespace duvoz::host
