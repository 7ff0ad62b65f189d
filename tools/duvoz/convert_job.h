// Converting one IMG file to one picture file: the work behind `convert` and
// each file of `batch`. Every refusal happens before the output is created.
#pragma once

#include "image_writer.h"

#include "duvoz/host/decoder.h"
#include "duvoz/host/img_header.h"
#include "duvoz/host/module.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace duvoz::tool {

// Large enough for any real scan, small enough to refuse a header that
// claims 65535 x 65535 pixels before anything is decoded.
inline constexpr uint64_t kDefaultMaxPixels = 400'000'000;

struct ConvertSettings {
  std::optional<OutputFormat> format;  // empty: by the output's extension
  uint64_t maxPixels = kDefaultMaxPixels;
  bool force = false;                   // convert a kind that does not fit the planes
};

struct ConvertReport {
  std::vector<std::string> warnings;
  uint32_t lines = 0;
};

// Called after each line with (lines done, lines in all).
using LineProgress = std::function<void(uint32_t, uint32_t)>;

// Throws duvoz::host::HostError with the reason; the output file then does
// not exist (unless it is "-", standard output).
ConvertReport convertFile(const duvoz::host::Module &module, const std::string &input,
                          const std::string &output, const ConvertSettings &settings,
                          const LineProgress &progress = {});

// The refusals that come before decoding, shared with `info`: an empty or
// too large picture, an unknown kind, a kind that does not fit the planes.
// A kind that does not fit is only a warning (added to `warnings`) when
// `force` is set.
void checkConvertible(const duvoz::host::RawImgHeader &raw, const ImgBitmapHeader &header,
                      const ConvertSettings &settings, std::vector<std::string> &warnings);
// The sentence that explains a kind that does not fit the planes.
std::string planeMismatchText(uint16_t planes, uint16_t imageKind);

// The default output name: the input's name with the format's extension.
std::string defaultOutputName(const std::string &input, OutputFormat format);

}  // namespace duvoz::tool
