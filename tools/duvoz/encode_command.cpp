// SPDX-License-Identifier: MIT
// duvoz encode IN -o OUT.img [--kind K] [--pattern-length N]: a PNG or PNM
// image (- for standard input) to a GEM IMG file that the module decodes
// back to exactly its pixels.
#include "commands.h"
#include "diagnostics.h"
#include "output_file.h"
#include "to_bilevel.h"

#include "duvoz/host/error.h"
#include "encode/image_reader.h"
#include "encode/img_encoder.h"
#include "encode/kind_choice.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace duvoz::tool {
namespace {

// CLI11 fills these fields while it parses the command line, and runEncode reads them afterwards.
// Each default stands for "not given", in which case runEncode leaves the encoder's own setting
// alone.
struct EncodeArgs {
  std::string input;
  std::string output;
  std::string kind;
  int patternLength = -1;  // -1: the encoder tries a few and keeps the best
  // Optional because giving a threshold is in itself a request for black and white, even without
  // --dither.
  std::optional<int> threshold;
  bool dither = false;
  std::vector<uint16_t> pixelSize;  // width, height in micrometres
};

// Reads, converts if asked, encodes in memory and only then opens the output, so a picture that
// cannot be read or encoded never gets as far as the output file. Returns the exit status.
int runEncode(const EncodeArgs &args) {
  const std::string inputName = args.input == "-" ? "standard input" : args.input;
  encode::Result<encode::Image> image = encode::readImage(args.input);
  if (!image) {
    reportError(inputName, image.error());
    return kExitFailure;
  }
  encode::EncodeOptions options;
  if (!args.kind.empty()) options.kind = encode::parseKind(args.kind);
  // Either empty or a full pair: 169,372 sets a width of 169 and a height of 372.
  if (args.pixelSize.size() == 2) {
    options.pixelWidthUm = args.pixelSize[0];
    options.pixelHeightUm = args.pixelSize[1];
  }
  // A grey or colour picture made black and white, for the one-plane kind.
  if (args.threshold || args.dither) {
    // An unset kind passes and becomes Mono below; --kind rgb24 with --dither stops here as a
    // usage error, status 2 rather than 1.
    if (options.kind && *options.kind != encode::ImgKind::Mono) {
      reportError(inputName, "--threshold and --dither make a black-and-white picture: they go with --kind mono");
      return kExitUsage;
    }
    BilevelSettings bilevel;
    // The option's range of 1 to 255 makes the narrowing lossless. With --dither alone the default
    // in BilevelSettings stands.
    if (args.threshold) bilevel.threshold = static_cast<uint8_t>(*args.threshold);
    bilevel.dither = args.dither;
    // The result replaces the picture that was read, so it needs its own check before encodeImg
    // dereferences it.
    image = toBilevel(*image, bilevel);
    if (!image) {
      reportError(inputName, image.error());
      return kExitFailure;
    }
    options.kind = encode::ImgKind::Mono;
  }
  // 0 is a real choice, no pattern runs, and is passed on; only -1 leaves the encoder to choose.
  if (args.patternLength >= 0) options.patternLength = static_cast<uint32_t>(args.patternLength);
  encode::Result<std::vector<uint8_t>> file = encode::encodeImg(*image, options);
  if (!file) {
    reportError(inputName, file.error());
    return kExitFailure;
  }
  try {
    // Comes before OutputFile is constructed, so a HostError thrown here ends the run with no
    // output opened.
    refuseOutputOverInput(args.input, args.output);
    OutputFile out(args.output);
    // A short count is a failure too; the throw skips commit().
    if (std::fwrite(file->data(), 1, file->size(), out.stream()) != file->size())
      throw duvoz::host::HostError("cannot write " + args.output);
    out.commit();
  } catch (const duvoz::host::HostError &e) {
    reportError(args.output, e.what());
    return kExitFailure;
  }
  return 0;
}

}  // namespace

// The option bindings and the callback are used only later, during app.parse. The callback's copy
// of the shared pointer keeps args alive until then; options is held by reference, so the caller
// must keep it alive.
void addEncodeCommand(CLI::App &app, ToolOptions &options) {
  auto args = std::make_shared<EncodeArgs>();
  CLI::App *cmd = app.add_subcommand("encode", "Write a PNG or PNM image as a GEM IMG file");
  cmd->add_option("input", args->input, "The PNG or PNM image; - for standard input")->required();
  cmd->add_option("-o,--output", args->output, "The IMG file to write; - for standard output")
      ->required()
      ->option_text("FILE (required)");
  cmd->add_option("--kind", args->kind,
                  "mono, planar16, palette8 or rgb24; or ximg2 ... ximg8 (that many planes and the image's own "
                  "colours), ximg16 (RGB565), ximg24 (chunky RGB), timg (15 planes, 5-5-5); rgb24x3 (a 9-word "
                  "header whose word 8 is 3: blue, green, red, every count three times as large), planar16-nine, "
                  "grey2 ... grey4 (9-word headers of 4 planes in colour, of 2-4 planes in grey); mono-v3, "
                  "planar16-v3, ximg2-v3 ... ximg8-v3 (version 3, coded as one stream). Default: mono for "
                  "black and white, planar16 for the four-plane palette's colours, else rgb24")
      ->option_text("KIND")
      ->check([](const std::string &name) {
        // CLI11 takes an empty string as valid and any other as the error text, so an unknown name
        // fails in parsing and runEncode can rely on parseKind succeeding.
        return encode::parseKind(name) ? std::string() : "unknown kind " + name;
      });
  cmd->add_option("--pattern-length", args->patternLength,
                  "Bytes in a pattern run, 1 to 255, or 0 for none (default: the best of a few for the kind)")
      ->check(CLI::Range(0, 255));
  cmd->add_option("--threshold", args->threshold,
                  "Make a grey or colour picture black and white (kind mono): luminance below N is black")
      ->check(CLI::Range(1, 255));
  cmd->add_flag("--dither", args->dither,
                "Make a grey or colour picture black and white (kind mono) by Floyd-Steinberg error diffusion "
                "(around --threshold, default 128)");
  // The comma splits one argument into the two values; the upper bound is the largest that fits
  // uint16_t.
  cmd->add_option("--pixel-size", args->pixelSize, "The pixel size the header records, W,H in micrometres (default 372,372)")
      ->option_text("W,H")
      ->delimiter(',')
      ->expected(2)
      ->check(CLI::Range(1, 65535));
  cmd->callback([&options, args] { options.exitStatus = runEncode(*args); });
}

}  // namespace duvoz::tool
