// SPDX-License-Identifier: MIT
// duvoz info IN.img...: what the file's header says and what the module
// makes of it: every detail for one file, a line each for several.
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
#include <optional>
#include <vector>

namespace duvoz::tool {
namespace {

using duvoz::host::HostError;

struct InfoArgs {
  std::vector<std::string> inputs;
  bool scan = false;  // decode every line, to learn whether the data suffices
  bool brief = false;  // one line a file
  bool full = false;   // every detail, also for several files
  duvoz::host::ImageLimits limits;
  uint64_t maxInputBytes = kDefaultMaxInputBytes;
};

// "169 x 372 µm (150.3 x 68.3 dpi, aspect ratio 1 : 2.201)"
std::string pixelSizeText(uint16_t widthUm, uint16_t heightUm) {
  if (widthUm == 0 || heightUm == 0)
    return std::to_string(widthUm) + " x " + std::to_string(heightUm) + " µm (not given)";
  char text[120];
  std::snprintf(text, sizeof text, "%u x %u µm (%.1f x %.1f dpi, aspect ratio 1 : %.3f)", widthUm, heightUm,
                25400.0 / widthUm, 25400.0 / heightUm, double(heightUm) / widthUm);
  return text;
}

std::string hex4(uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", v);
  return text;
}

// What the module hands a host, in words: the pixel form and the palette
// it sends with it, or that it applied the file's colours itself.
std::string deliveredText(const ImgBitmapHeader &h, size_t paletteEntries, duvoz::host::ColourSource colours) {
  using duvoz::host::ColourSource;
  const std::string palette = " and a palette of " + std::to_string(paletteEntries) + " colours";
  switch (h.imageKind) {
    case KIND_MONO: return "1 bit per pixel, black and white";
    case KIND_PLANAR16: return "4-bit palette indices" + palette;
    case KIND_PALETTE8: return "8-bit palette indices" + palette;
    case KIND_RGB24:
      return colours == ColourSource::trueColour
                 ? "24-bit RGB"
                 : "24-bit RGB, the file's colours already applied";
    default: return "pixels of an unknown kind, " + std::to_string(h.bitsPerPixel) + " bits each";
  }
}

// What one file's header says and what the module makes of it.
struct FileFacts {
  std::string name;
  duvoz::host::RawImgHeader raw;
  ImgBitmapHeader header{};
  duvoz::host::VariantFacts variant;
  size_t paletteEntries = 0;
  bool scanned = false;
  std::optional<uint32_t> dataEndLine;
  duvoz::host::ImageProblem problem;
};

// Throws HostError when the file cannot be read. Without --scan only the
// header is read, so that a header claiming billions of pixels costs
// nothing; --scan decodes up to --max-pixels.
FileFacts examine(const duvoz::host::Module &module, const InfoArgs &args, const std::string &input) {
  InputFile in(input, args.maxInputBytes);
  FileFacts f;
  f.name = in.displayName();
  f.raw = in.rawHeader();
  duvoz::host::PictureListener listener;
  duvoz::host::Decoder decoder(module, in.open(), listener);
  f.header = decoder.header();
  f.problem = duvoz::host::findImageProblem(f.raw, f.header, args.limits);
  if (f.problem.kind == duvoz::host::ImageProblemKind::notGemImg) throw duvoz::host::ImageRefused(f.problem);
  if (args.scan && f.problem.kind == duvoz::host::ImageProblemKind::tooLarge)
    throw duvoz::host::ImageRefused(f.problem, " to scan (see --max-pixels)");
  decoder.section();
  if (args.scan) decoder.read();
  f.scanned = args.scan;
  f.dataEndLine = decoder.dataEndLine();
  f.paletteEntries = listener.paletteEntries();
  f.variant = duvoz::host::classifyVariant(f.raw);
  return f;
}

bool refusedForForce(const FileFacts &f) {
  return f.problem.kind == duvoz::host::ImageProblemKind::notShownAsStored;
}

// "pc_duck.img: 320 x 200 pixels, 16 colours from the header's XIMG palette;
// XIMG, 4 planes; pixels 372 x 372 µm", as pamfile and identify give.
void printBrief(const FileFacts &f) {
  const auto &raw = f.raw;
  std::string line = f.name + ": " + std::to_string(raw.width) + " x " + std::to_string(raw.height) + " pixels, " +
                     duvoz::host::colourText(raw, f.variant) + "; " + duvoz::host::variantName(f.variant.variant) +
                     ", " + duvoz::host::layoutText(raw, f.variant) + "; ";
  if (raw.pixelWidthUm == 0 || raw.pixelHeightUm == 0)
    line += "pixel size not given";
  else
    line += "pixels " + std::to_string(raw.pixelWidthUm) + " x " + std::to_string(raw.pixelHeightUm) + " µm";
  if (f.scanned) line += f.dataEndLine ? "; data ends early, in line " + std::to_string(*f.dataEndLine) : "; data whole";
  if (f.problem) line += "; not converted: " + duvoz::host::explain(f.problem);
  std::printf("%s\n", line.c_str());
}

void printFull(const FileFacts &f) {
  const auto &raw = f.raw;
  const ImgBitmapHeader &h = f.header;
  std::string words = "version " + std::to_string(raw.version) + ", header length " +
                      std::to_string(raw.headerLength) + " words, planes " + std::to_string(raw.planes) +
                      ", pattern length " + std::to_string(raw.patternLength) + ", pixel " +
                      std::to_string(raw.pixelWidthUm) + " x " + std::to_string(raw.pixelHeightUm) +
                      " µm, " + std::to_string(raw.width) + " x " + std::to_string(raw.height) + " pixels";
  if (raw.word8) words += ", word 8 " + hex4(*raw.word8);
  std::printf("%s\n", f.name.c_str());
  std::printf("  size:            %u x %u pixels\n", h.width, h.height);
  std::printf("  colours:         %s\n", duvoz::host::colourText(raw, f.variant).c_str());
  std::printf("  pixel size:      %s\n", pixelSizeText(raw.pixelWidthUm, raw.pixelHeightUm).c_str());
  std::printf("  variant:         %s\n", duvoz::host::variantName(f.variant.variant).c_str());
  std::printf("  layout:          %s\n", duvoz::host::layoutText(raw, f.variant).c_str());
  std::printf("  module delivers: %s\n", deliveredText(h, f.paletteEntries, f.variant.colours).c_str());
  std::printf("  header words:    %s\n", words.c_str());
  if (!raw.tag.empty()) std::printf("  header tag:      %s\n", raw.tag.c_str());
  std::printf("  file size:       %llu bytes\n", static_cast<unsigned long long>(raw.fileSize));
  std::printf("  data starts at:  byte %llu\n", static_cast<unsigned long long>(raw.dataOffset()));
  if (!f.scanned)
    std::printf("  data ends early: not checked (--scan decodes the picture to find out)\n");
  else if (f.dataEndLine)
    std::printf("  data ends early: yes, in line %u of %u\n", *f.dataEndLine, h.height);
  else
    std::printf("  data ends early: no\n");
  if (f.problem) std::printf("  not converted:   %s\n", duvoz::host::explain(f.problem).c_str());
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
  // One file: every detail; several: a line each, as pamfile and identify.
  const bool brief = args.brief || (!args.full && args.inputs.size() > 1);
  bool first = true;
  size_t forceable = 0;
  for (const auto &input : args.inputs) {
    try {
      FileFacts facts = examine(*module, args, input);
      if (!brief && !first) std::printf("\n");
      first = false;
      brief ? printBrief(facts) : printFull(facts);
      forceable += refusedForForce(facts) ? 1 : 0;
    } catch (const HostError &e) {
      std::fflush(stdout);
      reportError(inputDisplayName(input), e.what());
      status = kExitFailure;
    }
    std::fflush(stdout);
  }
  // The advice once, on stderr, so that the lines on stdout stay one a file.
  if (forceable != 0) reportNote(forceAdvice("convert --force", forceable));
  return status;
}

}  // namespace

void addInfoCommand(CLI::App &app, ToolOptions &options) {
  auto args = std::make_shared<InfoArgs>();
  CLI::App *cmd = app.add_subcommand("info", "Show what GEM IMG files hold: size, colours, pixel size, layout");
  cmd->add_option("inputs", args->inputs, "IMG files; - for standard input")->required();
  cmd->add_flag("-1,--brief", args->brief, "One line a file (the default for several files)");
  cmd->add_flag("-l,--long", args->full, "Every detail of each file (the default for one file)");
  cmd->add_flag("--scan", args->scan, "Decode every line, to tell whether the data ends early");
  cmd->add_option("--max-pixels", args->limits.maxPixels, "With --scan: refuse images with more pixels than this")
      ->capture_default_str();
  cmd->add_option("--max-input-bytes", args->maxInputBytes,
                  "Refuse standard input or a pipe that holds more bytes than this")
      ->capture_default_str();
  cmd->callback([&options, args] { options.exitStatus = runInfo(options, *args); });
}

}  // namespace duvoz::tool
