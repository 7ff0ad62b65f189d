// SPDX-License-Identifier: MIT
// Converting one IMG file to one picture file: the work behind `convert` and
// each file of `batch`. Every refusal happens before the output is created.
#pragma once

#include "image_writer.h"
#include "input_file.h"

#include "duvoz/host/decoder.h"
#include "duvoz/host/image_check.h"
#include "duvoz/host/img_header.h"
#include "duvoz/host/module.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace duvoz::tool {

struct ConvertSettings {
  std::optional<OutputFormat> format;  // empty: by the output's extension
  duvoz::host::ImageLimits limits;
  uint64_t maxInputBytes = kDefaultMaxInputBytes;  // for input read into memory
  bool force = false;                   // convert a file the module does not show as stored
  bool strict = false;                  // a warning is an error: no output
};

struct ConvertReport {
  std::vector<std::string> warnings;
  uint32_t lines = 0;
};

// Called after each line with (lines done, lines in all).
using LineProgress = std::function<void(uint32_t, uint32_t)>;

// Throws duvoz::host::HostError with the reason; the output file then does
// not exist (unless it is "-", standard output, or a device or FIFO).
// `input` "-" is standard input.
ConvertReport convertFile(const duvoz::host::Module &module, const std::string &input,
                          const std::string &output, const ConvertSettings &settings,
                          const LineProgress &progress = {});

// The refusals that come before decoding (the host library's rule): throws
// duvoz::host::ImageRefused. A file the module does not show as stored is
// only a warning (added to `warnings`) when `force` is set; a file that is
// not a GEM IMG file at all is refused whatever `force` says.
void checkConvertible(const duvoz::host::RawImgHeader &raw, const ImgBitmapHeader &header,
                      const ConvertSettings &settings, std::vector<std::string> &warnings);

// The default output name: the input's name with the format's extension.
std::string defaultOutputName(const std::string &input, OutputFormat format);

// The format to write `output` in: `chosen` when given, else by the name's
// extension; standard output is PNG. Throws HostError naming the formats
// for a name whose extension names none.
OutputFormat outputFormat(std::optional<OutputFormat> chosen, const std::string &output);

}  // namespace duvoz::tool
