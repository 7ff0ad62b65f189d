// Writers for the converted picture. A writer gets the picture's description once
// and then one row at a time, as the module delivers them, so memory does
// not grow with the height.
#pragma once

#include "duvoz/host/picture.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace duvoz::tool {

enum class OutputFormat { png, pnm };

using duvoz::host::Picture;

class ImageWriter {
 public:
  virtual ~ImageWriter() = default;
  // `row` holds the pixel bytes of one delivered line (pixelBytesPerLine).
  virtual void writeRow(std::span<const uint8_t> row) = 0;
  // After the last row. Throws HostError when the output failed.
  virtual void finish() = 0;
};

// Both throw duvoz::host::HostError when the stream fails.
std::unique_ptr<ImageWriter> makePngWriter(FILE *out, const Picture &picture);
std::unique_ptr<ImageWriter> makePnmWriter(FILE *out, const Picture &picture);
std::unique_ptr<ImageWriter> makeImageWriter(OutputFormat format, FILE *out, const Picture &picture);

// The format that a file name asks for: .pnm/.pbm/.ppm give PNM, else PNG.
OutputFormat formatForName(const std::string &name);

}  // namespace duvoz::tool
