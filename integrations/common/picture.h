// What a viewer needs to know about a GEM IMG picture before its rows come,
// and the refusals a viewer makes before it decodes anything.
//
// The refusals are the duvoz tool's: a viewer shows a file exactly when
// `duvoz convert` converts it, with the same pixels.
#pragma once

#include "duvoz/host/decoder.h"
#include "duvoz/host/error.h"
#include "duvoz/host/img_header.h"
#include "duvoz_oza.h"

#include <array>
#include <cstdint>
#include <string>

namespace duvoz::viewer {

using duvoz::host::PaletteEntry;

struct PictureLayout {
  uint16_t imageKind = 0;  // KIND_MONO, KIND_PLANAR16, KIND_PALETTE8 or KIND_RGB24
  uint32_t width = 0;
  uint32_t height = 0;
  // For the palette kinds: entries 0..15 as the module sent them; entries
  // past 15 (an 8-bit index can reach 255) are grey levels of their index.
  std::array<PaletteEntry, 256> palette{};
};

enum class PictureProblem { notGemImg, unsupported, tooLarge };

class PictureError : public duvoz::host::HostError {
 public:
  PictureError(PictureProblem problem, const std::string &reason)
      : HostError(reason), problem_(problem) {}
  PictureProblem problem() const { return problem_; }

 private:
  PictureProblem problem_;
};

// The tool's limit: large enough for any real scan, small enough to refuse
// a header that claims 65535 x 65535 pixels before anything is allocated.
inline constexpr uint64_t kMaxPixels = 400'000'000;

// Throws PictureError when a viewer should not show the file: a header
// shorter than eight words (which the tool still converts), an unknown
// kind, an empty or too large picture, or a plane count whose pixels the
// module's kind would get wrong.
void checkShowable(const duvoz::host::RawImgHeader &raw, const ImgBitmapHeader &header);

// Grey levels, which the module's palette entries replace.
std::array<PaletteEntry, 256> greyPalette();

}  // namespace duvoz::viewer
