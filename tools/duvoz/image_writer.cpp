#include "image_writer.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace duvoz::tool {

std::unique_ptr<ImageWriter> makeImageWriter(OutputFormat format, FILE *out, const PictureLayout &layout) {
  return format == OutputFormat::pnm ? makePnmWriter(out, layout) : makePngWriter(out, layout);
}

OutputFormat formatForName(const std::string &name) {
  std::string ext = std::filesystem::path(name).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return (ext == ".pnm" || ext == ".pbm" || ext == ".ppm") ? OutputFormat::pnm : OutputFormat::png;
}

std::array<duvoz::host::PaletteEntry, 256> greyPalette() {
  std::array<duvoz::host::PaletteEntry, 256> grey{};
  for (size_t i = 0; i < grey.size(); ++i) {
    auto v = static_cast<uint8_t>(i);
    grey[i] = {v, v, v};
  }
  return grey;
}

}  // namespace duvoz::tool
