// SPDX-License-Identifier: MIT
// Writers for the converted picture. A writer gets the picture's description once
// and then one row at a time, as the module delivers them, so memory does
// not grow with the height.
#pragma once

#include "duvoz/host/picture.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace duvoz::tool {

enum class OutputFormat { png, pnm, tiff };

using duvoz::host::Picture;

class ImageWriter {
 public:
  virtual ~ImageWriter() = default;
  // `row` holds one line as the module delivers it, at least its pixel
  // bytes (duvoz::host::lineBytes): 24-bit lines still complemented, which
  // the writer folds into its copy of the line.
  virtual void writeRow(std::span<const uint8_t> row) = 0;
  // After the last row. Throws HostError when the output failed.
  virtual void finish() = 0;
};

// The size of a pixel in micrometres, from the file's header; 0 where the
// header gives none. Writers that can record it do (PNG pHYs, TIFF
// XResolution/YResolution), so that viewers show the picture's shape.
struct PixelSize {
  uint16_t widthUm = 0;
  uint16_t heightUm = 0;
  bool known() const { return widthUm != 0 && heightUm != 0; }
};

struct FewColours;  // few_colours.h

// All throw duvoz::host::HostError when the stream fails. With `few`, the
// PNG is a palette PNG of those colours (it must outlive the writer).
std::unique_ptr<ImageWriter> makePngWriter(FILE *out, const Picture &picture, PixelSize pixel = {},
                                           const FewColours *few = nullptr);
std::unique_ptr<ImageWriter> makePnmWriter(FILE *out, const Picture &picture);
std::unique_ptr<ImageWriter> makeTiffWriter(FILE *out, const Picture &picture, PixelSize pixel);
std::unique_ptr<ImageWriter> makeImageWriter(OutputFormat format, FILE *out, const Picture &picture,
                                             PixelSize pixel, const FewColours *few = nullptr);

// The format that a file name asks for by its extension: .png; .pnm, .pbm
// or .ppm; .tif or .tiff. Empty for any other name.
std::optional<OutputFormat> formatForName(const std::string &name);
// "png", "pnm", "tiff" to the format; empty for another word.
std::optional<OutputFormat> formatNamed(const std::string &word);
// The extension a file of the format gets: ".png", ".pnm", ".tif".
const char *formatExtension(OutputFormat format);
// For messages: the extensions that choose a format.
inline constexpr const char *kFormatExtensions = ".png, .pnm/.pbm/.ppm or .tif/.tiff";

}  // namespace duvoz::tool
