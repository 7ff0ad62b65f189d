/*
 * Decides from header values alone whether a viewer may show a picture, and builds the grey
 * palette a viewer starts from. A refusal leaves as a PictureError carrying a problem code and a
 * readable reason; a plain return means the picture passed.
 */
#include "picture.h"

#include "duvoz/host/image_kind.h"

namespace duvoz::viewer {

void checkShowable(const duvoz::host::RawImgHeader &raw, const ImgBitmapHeader &header) {
  using duvoz::host::imageKindName;
  using duvoz::host::planesOfKind;
  // Every IMG header has at least eight words; a shorter one is some other file.
  if (raw.headerLength < 8)
    throw PictureError(PictureProblem::notGemImg,
                       "not a GEM IMG file (a header of " + std::to_string(raw.headerLength) + " words)");
  using duvoz::host::ImageProblem;
  // raw.planes is the file's own count and header the module's account of the picture, so the two
  // can disagree. A new ImageProblem value needs its own case: without one, control leaves the
  // switch and the picture passes.
  switch (duvoz::host::findImageProblem(raw.planes, header, kMaxPixels)) {
    case ImageProblem::none:
      return;
    case ImageProblem::unknownKind:
      throw PictureError(PictureProblem::unsupported,
                         "the module delivers an unknown image kind " + std::to_string(header.imageKind));
    case ImageProblem::empty:
      throw PictureError(PictureProblem::unsupported, "empty image (" + std::to_string(header.width) +
                                                          " x " + std::to_string(header.height) +
                                                          " pixels)");
    case ImageProblem::tooLarge:
      throw PictureError(PictureProblem::tooLarge,
                         "image too large (" + std::to_string(header.width) + " x " +
                             std::to_string(header.height) + " pixels)");
    case ImageProblem::planeMismatch:
      throw PictureError(PictureProblem::unsupported,
                         "has " + std::to_string(raw.planes) + " planes, which the module delivers as " +
                             imageKindName(header.imageKind) + " (" +
                             std::to_string(planesOfKind(header.imageKind)) +
                             " bits per pixel): its pixels would come out wrong");
  }
}

std::array<PaletteEntry, 256> greyPalette() {
  std::array<PaletteEntry, 256> grey{};
  // The counter is wider than a byte because a uint8_t would wrap from 255 to 0 and never reach
  // 256. Index 200 gives the entry 200, 200, 200.
  for (size_t i = 0; i < grey.size(); ++i) {
    auto v = static_cast<uint8_t>(i);
    grey[i] = {v, v, v};
  }
  return grey;
}

}  // namespace duvoz::viewer
