// duvoz info IN.img...: what the file's header says and what the module
// makes of it, one block per file.
#include "commands.h"
#include "convert_job.h"
#include "diagnostics.h"
#include "input_file.h"

#include "duvoz/host/decoder.h"
#include "duvoz/host/error.h"
#include "duvoz/host/image_check.h"
#include "duvoz/host/image_kind.h"
#include "duvoz/host/img_header.h"
#include "duvoz/host/img_variant.h"
#include "duvoz/host/picture.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace duvoz::tool {
namespace {

using duvoz::host::HostError;

struct InfoArgs {
  std::vector<std::string> inputs;
  bool scan = false;  // decode every line, to learn whether the data suffices
  duvoz::host::ImageLimits limits;
  uint64_t maxInputBytes = kDefaultMaxInputBytes;
};

// "169 x 372 um (150.3 x 68.3 dpi, aspect ratio 1 : 2.201)"
std::string pixelSizeText(uint16_t widthUm, uint16_t heightUm) {
  if (widthUm == 0 || heightUm == 0)
    return std::to_string(widthUm) + " x " + std::to_string(heightUm) + " um (not given)";
  char text[120];
  std::snprintf(text, sizeof text, "%u x %u um (%.1f x %.1f dpi, aspect ratio 1 : %.3f)", widthUm, heightUm,
                25400.0 / widthUm, 25400.0 / heightUm, double(heightUm) / widthUm);
  return text;
}

std::string hex4(uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", v);
  return text;
}

std::string paletteText(uint16_t imageKind, size_t entries) {
  switch (imageKind) {
    case KIND_PLANAR16:
    case KIND_PALETTE8: return std::to_string(entries) + " entries from the module";
    default: return "none";
  }
}

// Prints the block for one file; throws HostError when the file cannot be read.
// Without --scan only the header is read, so that a header claiming
// billions of pixels costs nothing; --scan decodes up to --max-pixels.
void showFile(const duvoz::host::Module &module, const InfoArgs &args, const std::string &input) {
  InputFile in(input, args.maxInputBytes);
  auto raw = in.rawHeader();
  duvoz::host::PictureListener listener;
  duvoz::host::Decoder decoder(module, in.open(), listener);
  const ImgBitmapHeader &h = decoder.header();
  auto problem = duvoz::host::findImageProblem(raw, h, args.limits);
  if (problem.kind == duvoz::host::ImageProblemKind::notGemImg) throw duvoz::host::ImageRefused(problem);
  if (args.scan && problem.kind == duvoz::host::ImageProblemKind::tooLarge)
    throw duvoz::host::ImageRefused(problem, " to scan (see --max-pixels)");
  decoder.section();
  if (args.scan) decoder.read();
  auto variant = duvoz::host::classifyVariant(raw);

  std::string words = "version " + std::to_string(raw.version) + ", header length " +
                      std::to_string(raw.headerLength) + " words, planes " + std::to_string(raw.planes) +
                      ", pattern length " + std::to_string(raw.patternLength) + ", pixel " +
                      std::to_string(raw.pixelWidthUm) + " x " + std::to_string(raw.pixelHeightUm) +
                      " um, " + std::to_string(raw.width) + " x " + std::to_string(raw.height) + " pixels";
  if (raw.word8) words += ", word 8 " + hex4(*raw.word8);
  std::printf("%s\n", in.displayName().c_str());
  std::printf("  header words:    %s\n", words.c_str());
  if (!raw.tag.empty()) std::printf("  header tag:      %s\n", raw.tag.c_str());
  std::printf("  file size:       %llu bytes\n", static_cast<unsigned long long>(raw.fileSize));
  std::printf("  pixel size:      %s\n", pixelSizeText(raw.pixelWidthUm, raw.pixelHeightUm).c_str());
  std::printf("  variant:         %s\n", duvoz::host::variantName(variant.variant).c_str());
  std::printf("  colours from:    %s\n", duvoz::host::colourSourceText(variant.colours).c_str());
  std::printf("  layout:          %s\n", duvoz::host::layoutText(raw, variant).c_str());
  std::printf("  image kind:      %s (%u)\n", duvoz::host::imageKindName(h.imageKind).c_str(), h.imageKind);
  std::printf("  size:            %u x %u pixels\n", h.width, h.height);
  std::printf("  bits per pixel:  %u\n", h.bitsPerPixel);
  std::printf("  palette:         %s\n", paletteText(h.imageKind, listener.paletteEntries()).c_str());
  std::printf("  data starts at:  byte %llu\n", static_cast<unsigned long long>(raw.dataOffset()));
  if (!args.scan)
    std::printf("  data ends early: not checked (--scan decodes the picture to find out)\n");
  else if (auto line = decoder.dataEndLine())
    std::printf("  data ends early: yes, in line %u of %u\n", *line, h.height);
  else
    std::printf("  data ends early: no\n");
  if (problem)
    std::printf("  warning:         %s; convert refuses it%s\n", duvoz::host::describe(problem).c_str(),
                problem.kind == duvoz::host::ImageProblemKind::notShownAsStored ? " without --force" : "");
  std::fflush(stdout);
}

int runInfo(const ToolOptions &options, const InfoArgs &args) {
  int status = 0;
  std::unique_ptr<duvoz::host::Module> module;
  try {
    module = std::make_unique<duvoz::host::Module>(duvoz::host::Module::find(options.modulePath));
  } catch (const HostError &e) {
    reportError(args.inputs.front(), e.what());
    return kExitFailure;
  }
  bool first = true;
  for (const auto &input : args.inputs) {
    if (!first) std::printf("\n");
    first = false;
    try {
      showFile(*module, args, input);
    } catch (const HostError &e) {
      std::fflush(stdout);
      reportError(inputDisplayName(input), e.what());
      status = kExitFailure;
    }
  }
  return status;
}

}  // namespace

void addInfoCommand(CLI::App &app, ToolOptions &options) {
  auto args = std::make_shared<InfoArgs>();
  CLI::App *cmd = app.add_subcommand("info", "Show the header and image kind of GEM IMG files");
  cmd->add_option("inputs", args->inputs, "IMG files; - for standard input")->required();
  cmd->add_flag("--scan", args->scan, "Decode every line, to tell whether the data ends early");
  cmd->add_option("--max-pixels", args->limits.maxPixels, "With --scan: refuse images with more pixels than this")
      ->capture_default_str();
  cmd->add_option("--max-input-bytes", args->maxInputBytes,
                  "Refuse standard input or a pipe that holds more bytes than this")
      ->capture_default_str();
  cmd->callback([&options, args] { options.exitStatus = runInfo(options, *args); });
}

}  // namespace duvoz::tool
