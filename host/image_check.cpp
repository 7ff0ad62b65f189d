// SPDX-License-Identifier: MIT
#include "duvoz/host/image_check.h"

#include "duvoz/host/image_kind.h"
#include "duvoz/host/img_variant.h"
#include "img_kinds.h"

namespace duvoz::host {
namespace {

// Decides whether a picture may be shown and words the answer. findImageProblem compares the
// file's own header words with the header the module delivered and records one reason together
// with both headers and the pixel limit. describe and explain turn that record into text without
// reading the file again, and refuseUnlessForced turns it into an exception, a warning or nothing.
bool knownKind(uint16_t imageKind) { return duvoz::format::findKind(imageKind) != nullptr; }

std::string size(const ImgBitmapHeader &h) {
  return std::to_string(h.width) + " x " + std::to_string(h.height);
}

}  // namespace

ImageProblem findImageProblem(const RawImgHeader &raw, const ImgBitmapHeader &header,
                              const ImageLimits &limits) {
  ImageProblem p{ImageProblemKind::none, raw, header, limits.maxPixels};
  // The chain stops at the first test that fails, so its order decides the reason given: zero
  // width with an unknown kind reports unknownKind. The product is formed in 64 bits, so 65535 x
  // 65535 gives 4294836225 whole, and a picture of exactly maxPixels still passes.
  if (!isGemImg(raw))
    p.kind = ImageProblemKind::notGemImg;
  else if (!knownKind(header.imageKind))
    p.kind = ImageProblemKind::unknownKind;
  else if (header.width == 0 || header.height == 0)
    p.kind = ImageProblemKind::empty;
  else if (uint64_t{header.width} * header.height > limits.maxPixels)
    p.kind = ImageProblemKind::tooLarge;
  else if (classifyVariant(raw).shownKind != header.imageKind)
    p.kind = ImageProblemKind::notShownAsStored;
  return p;
}

std::string describe(const ImageProblem &p) {
  const RawImgHeader &raw = p.raw;
  const ImgBitmapHeader &h = p.header;
  switch (p.kind) {
    case ImageProblemKind::none:
      return "no problem";
    case ImageProblemKind::notGemImg:
      return "not a GEM IMG file (version " + std::to_string(raw.version) + ", header length " +
             std::to_string(raw.headerLength) + " words, " + std::to_string(raw.planes) + " planes)";
    case ImageProblemKind::unknownKind:
      return "the module delivers an unknown image kind " + std::to_string(h.imageKind);
    case ImageProblemKind::empty:
      return "empty image (" + size(h) + " pixels)";
    case ImageProblemKind::tooLarge:
      return "image too large (" + size(h) + " = " + std::to_string(uint64_t{h.width} * h.height) +
             " pixels; the limit is " + std::to_string(p.maxPixels) + ")";
    case ImageProblemKind::notShownAsStored:
      return "this kind of IMG file is not shown: its colours would be wrong";
  }
  // Reached only when kind holds a value outside the enumerators above.
  return "unknown problem";
}

std::string explain(const ImageProblem &p) {
  if (p.kind != ImageProblemKind::notShownAsStored) return describe(p);
  return "has " + std::to_string(p.raw.planes) + (p.raw.planes == 1 ? " plane" : " planes") +
         ", which the module delivers as " + imageKindName(p.header.imageKind) + " (" +
         std::to_string(p.header.bitsPerPixel) + " bits per pixel): its pixels come out wrong";
}

void refuseUnlessForced(const ImageProblem &problem, bool force, const RefusalHints &hints,
                        std::vector<std::string> &warnings) {
  switch (problem.kind) {
    case ImageProblemKind::none: return;
    case ImageProblemKind::tooLarge: throw ImageRefused(problem, hints.tooLarge);
    case ImageProblemKind::notShownAsStored:
      // Only this problem yields to force; a picture that is too large is refused even then.
      if (!force) throw ImageRefused(problem, hints.forceable);
      warnings.push_back(explain(problem) + hints.forced);
      return;
    // notGemImg, unknownKind and empty land here and carry no hint.
    default: throw ImageRefused(problem);
  }
}

}  // namespace duvoz::host
