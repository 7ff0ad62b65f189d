#include "convert_job.h"

#include "output_file.h"

#include "duvoz/host/error.h"
#include "duvoz/host/image_kind.h"

#include <filesystem>
#include <memory>

namespace duvoz::tool {
namespace {

using duvoz::host::HostError;
using duvoz::host::PaletteEntry;

class ConvertListener final : public duvoz::host::DecodeListener {
 public:
  explicit ConvertListener(const LineProgress &progress) : progress_(progress) {
    layout.palette = greyPalette();
  }

  void onPaletteBegin() override { nextEntry_ = 0; }
  void onPaletteEntry(PaletteEntry entry) override {
    if (nextEntry_ < layout.palette.size()) layout.palette[nextEntry_++] = entry;
  }
  void onLine(std::span<const uint8_t> line, uint32_t lineNumber) override {
    writer->writeRow(line);
    if (progress_) progress_(lineNumber, layout.height);
  }

  PictureLayout layout;
  std::unique_ptr<ImageWriter> writer;

 private:
  const LineProgress &progress_;
  size_t nextEntry_ = 0;
};

}  // namespace

std::string planeMismatchText(uint16_t planes, uint16_t imageKind) {
  return "has " + std::to_string(planes) + " plane" + (planes == 1 ? "" : "s") +
         ", which the module delivers as " + duvoz::host::imageKindName(imageKind) + " (" +
         std::to_string(duvoz::host::planesOfKind(imageKind)) +
         " bits per pixel): its pixels come out wrong";
}

void checkConvertible(const duvoz::host::RawImgHeader &raw, const ImgBitmapHeader &header,
                      const ConvertSettings &settings, std::vector<std::string> &warnings) {
  using duvoz::host::ImageProblem;
  switch (duvoz::host::findImageProblem(raw.planes, header, settings.maxPixels)) {
    case ImageProblem::none:
      return;
    case ImageProblem::unknownKind:
      throw HostError("the module delivers an unknown image kind " + std::to_string(header.imageKind));
    case ImageProblem::empty:
      throw HostError("empty image (" + std::to_string(header.width) + " x " +
                      std::to_string(header.height) + " pixels)");
    case ImageProblem::tooLarge:
      throw HostError("image too large (" + std::to_string(header.width) + " x " +
                      std::to_string(header.height) + " = " +
                      std::to_string(uint64_t{header.width} * header.height) +
                      " pixels; the limit is " + std::to_string(settings.maxPixels) +
                      ", see --max-pixels)");
    case ImageProblem::planeMismatch:
      if (!settings.force) throw HostError(planeMismatchText(raw.planes, header.imageKind) +
                                           " (--force converts it anyway)");
      warnings.push_back(planeMismatchText(raw.planes, header.imageKind) + "; converted as --force asks");
      return;
  }
}

std::string defaultOutputName(const std::string &input, OutputFormat format) {
  std::filesystem::path path(input);
  path.replace_extension(format == OutputFormat::pnm ? ".pnm" : ".png");
  return path.string();
}

ConvertReport convertFile(const duvoz::host::Module &module, const std::string &input,
                          const std::string &output, const ConvertSettings &settings,
                          const LineProgress &progress) {
  ConvertReport report;
  auto raw = duvoz::host::readRawImgHeader(input);
  ConvertListener listener(progress);
  duvoz::host::Decoder decoder(module, input, listener);
  const ImgBitmapHeader &header = decoder.header();
  checkConvertible(raw, header, settings, report.warnings);

  decoder.section();
  listener.layout.imageKind = header.imageKind;
  listener.layout.width = header.width;
  listener.layout.height = header.height;

  std::error_code ec;
  if (output != "-" && std::filesystem::equivalent(input, output, ec))
    throw HostError("the output " + output + " is the input file itself");
  OutputFormat format = settings.format.value_or(formatForName(output));
  OutputFile out(output);
  listener.writer = makeImageWriter(format, out.stream(), listener.layout);
  if (decoder.read() != duvoz::host::ReadOutcome::finished)
    throw HostError("decoding stopped at line " + std::to_string(decoder.linesDone()) + " of " +
                    std::to_string(header.height));
  listener.writer->finish();
  out.commit();

  report.lines = decoder.linesDone();
  if (auto line = decoder.dataEndLine())
    report.warnings.push_back("data ends in line " + std::to_string(*line) + " of " +
                              std::to_string(header.height));
  return report;
}

}  // namespace duvoz::tool
