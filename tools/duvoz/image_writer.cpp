/*
 * Chooses between the PNG and PNM writers for a converted picture, and derives that choice from a
 * file name's extension alone, without looking at any file.
 */
#include "image_writer.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace duvoz::tool {

std::unique_ptr<ImageWriter> makeImageWriter(OutputFormat format, FILE *out, const Picture &picture) {
  return format == OutputFormat::pnm ? makePnmWriter(out, picture) : makePngWriter(out, picture);
}

OutputFormat formatForName(const std::string &name) {
  std::string ext = std::filesystem::path(name).extension().string();
  // Compares without regard to case, so .PBM counts as .pbm; unsigned char keeps negative values
  // out of std::tolower.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return (ext == ".pnm" || ext == ".pbm" || ext == ".ppm") ? OutputFormat::pnm : OutputFormat::png;
}

}  // namespace duvoz::tool
