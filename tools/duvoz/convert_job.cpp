#include "convert_job.h"

#include "output_file.h"

#include "duvoz/host/error.h"
#include "duvoz/host/image_check.h"

#include <filesystem>
#include <memory>

namespace duvoz::tool {
namespace {

using duvoz::host::HostError;

class ConvertListener final : public duvoz::host::PictureListener {
 public:
  explicit ConvertListener(const LineProgress &progress) : progress_(progress) {}

  void onLine(std::span<const uint8_t> line, uint32_t lineNumber) override {
    writer->writeRow(shown(line));
    if (progress_) progress_(lineNumber, picture.height);
  }

  std::unique_ptr<ImageWriter> writer;

 private:
  const LineProgress &progress_;
};

}  // namespace

void checkConvertible(const duvoz::host::RawImgHeader &raw, const ImgBitmapHeader &header,
                      const ConvertSettings &settings, std::vector<std::string> &warnings) {
  using duvoz::host::ImageProblemKind;
  auto problem = duvoz::host::findImageProblem(raw, header, settings.limits);
  switch (problem.kind) {
    case ImageProblemKind::none:
      return;
    case ImageProblemKind::tooLarge:
      throw duvoz::host::ImageRefused(problem, " (see --max-pixels)");
    case ImageProblemKind::notShownAsStored:
      if (!settings.force) throw duvoz::host::ImageRefused(problem, " (--force converts it anyway)");
      warnings.push_back(describe(problem) + "; converted as --force asks");
      return;
    default:
      throw duvoz::host::ImageRefused(problem);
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

  refuseOutputOverInput(input, output);
  OutputFormat format = settings.format.value_or(formatForName(output));
  OutputFile out(output);
  listener.writer = makeImageWriter(format, out.stream(), listener.picture);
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
