#include "refusal.h"

#include "duvoz/host/error.h"
#include "duvoz/host/image_kind.h"

#include <string>

namespace duvoz::web {

// The tool's default limit; the page has no option to raise it.
constexpr uint64_t kMaxPixels = 400'000'000;

void checkConvertible(const duvoz::host::RawImgHeader &raw, const ImgBitmapHeader &header) {
  using duvoz::host::HostError;
  using duvoz::host::ImageProblem;
  const std::string size = std::to_string(header.width) + " x " + std::to_string(header.height);
  switch (duvoz::host::findImageProblem(raw.planes, header, kMaxPixels)) {
    case ImageProblem::none:
      return;
    case ImageProblem::unknownKind:
      throw HostError("the module delivers an unknown image kind " + std::to_string(header.imageKind));
    case ImageProblem::empty:
      throw HostError("empty image (" + size + " pixels)");
    case ImageProblem::tooLarge:
      throw HostError("image too large (" + size + " = " +
                      std::to_string(uint64_t{header.width} * header.height) + " pixels; the limit is " +
                      std::to_string(kMaxPixels) + ")");
    case ImageProblem::planeMismatch:
      throw HostError("has " + std::to_string(raw.planes) + " plane" + (raw.planes == 1 ? "" : "s") +
                      ", which the module delivers as " + duvoz::host::imageKindName(header.imageKind) +
                      " (" + std::to_string(duvoz::host::planesOfKind(header.imageKind)) +
                      " bits per pixel): its pixels come out wrong");
  }
}

}  // namespace duvoz::web
