// SPDX-License-Identifier: MIT
#include "image_writer.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace duvoz::tool {

// Chooses the writer for an output format, and translates file names and format words to formats
// and formats to extensions. Both switches treat PNG as the default case. Only the PNG writer gets
// the counted colours, and the PNM writer gets no pixel size.
std::unique_ptr<ImageWriter> makeImageWriter(OutputFormat format, FILE *out, const Picture &picture,
                                             PixelSize pixel, const FewColours *few) {
  switch (format) {
    case OutputFormat::pnm: return makePnmWriter(out, picture);
    case OutputFormat::tiff: return makeTiffWriter(out, picture, pixel);
    default: return makePngWriter(out, picture, pixel, few);
  }
}

std::optional<OutputFormat> formatForName(const std::string &name) {
  // Only the part from the last dot counts, in either case: "a.b.PNG" gives ".png". A name that is
  // just ".png" has no extension here, so it gives no format.
  std::string ext = std::filesystem::path(name).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  if (ext == ".png") return OutputFormat::png;
  if (ext == ".pnm" || ext == ".pbm" || ext == ".ppm") return OutputFormat::pnm;
  if (ext == ".tif" || ext == ".tiff") return OutputFormat::tiff;
  return std::nullopt;
}

// Unlike extensions, the word must match exactly: "PNG" gives none.
std::optional<OutputFormat> formatNamed(const std::string &word) {
  if (word == "png") return OutputFormat::png;
  if (word == "pnm") return OutputFormat::pnm;
  if (word == "tiff") return OutputFormat::tiff;
  return std::nullopt;
}

const char *formatExtension(OutputFormat format) {
  switch (format) {
    case OutputFormat::pnm: return ".pnm";
    case OutputFormat::tiff: return ".tif";
    default: return ".png";
  }
}

}  // namespace duvoz::tool
