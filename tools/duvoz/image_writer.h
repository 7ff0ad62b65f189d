// Writers for the converted picture. A writer gets the picture's layout once
// and then one row at a time, as the module delivers them, so memory does
// not grow with the height.
#pragma once

#include "duvoz/host/decoder.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace duvoz::tool {

enum class OutputFormat { png, pnm };

// How the rows that the module delivers are laid out, and their colours.
struct PictureLayout {
  uint16_t imageKind = 0;   // KIND_MONO, KIND_PLANAR16, KIND_PALETTE8, KIND_RGB24
  uint32_t width = 0;
  uint32_t height = 0;
  // For the palette kinds: entries 0..15 as the module sent them. Entries
  // past 15 (an 8-bit index can reach 255) are grey levels of their index.
  std::array<duvoz::host::PaletteEntry, 256> palette{};
};

class ImageWriter {
 public:
  virtual ~ImageWriter() = default;
  // `row` holds the pixel bytes of one delivered line (pixelBytesPerLine).
  virtual void writeRow(std::span<const uint8_t> row) = 0;
  // After the last row. Throws HostError when the output failed.
  virtual void finish() = 0;
};

// Both throw duvoz::host::HostError when the stream fails.
std::unique_ptr<ImageWriter> makePngWriter(FILE *out, const PictureLayout &layout);
std::unique_ptr<ImageWriter> makePnmWriter(FILE *out, const PictureLayout &layout);
std::unique_ptr<ImageWriter> makeImageWriter(OutputFormat format, FILE *out, const PictureLayout &layout);

// The format that a file name asks for: .pnm/.pbm/.ppm give PNM, else PNG.
OutputFormat formatForName(const std::string &name);
// The palette to start from: grey levels, which the module's entries replace.
std::array<duvoz::host::PaletteEntry, 256> greyPalette();

}  // namespace duvoz::tool
