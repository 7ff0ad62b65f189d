// SPDX-License-Identifier: MIT
#include "convert_job.h"

#include "few_colours.h"
#include "output_file.h"

#include "duvoz/host/error.h"
#include "duvoz/host/image_check.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>

namespace duvoz::tool {
namespace {

using duvoz::host::HostError;

class ConvertListener final : public duvoz::host::PictureListener {
 public:
  explicit ConvertListener(const LineProgress &progress) : progress_(progress) {}

  void onLine(std::span<const uint8_t> line, uint32_t lineNumber) override {
    writer->writeRow(line);
    if (progress_) progress_(lineNumber, picture.height);
  }

  std::unique_ptr<ImageWriter> writer;

 private:
  const LineProgress &progress_;
};

// Ends the count of colours.
struct TooManyColours {};

class ColourCounter final : public duvoz::host::PictureListener {
 public:
  void onLine(std::span<const uint8_t> line, uint32_t) override {
    if (!count.add(picture, line)) throw TooManyColours{};
  }

  ColourCount count;
};

// For a PNG: the colours of a picture delivered with room for more than it
// may use (RGB: 8-plane pictures, drawings in true colour; indexed pictures
// that use few of their indices), counted in a decode of their own, which a
// photograph ends within its first rows; null when they are not few, for
// the kinds not counted, and when that decode fails (the conversion's own
// then says why).
std::unique_ptr<FewColours> countFewColours(const duvoz::host::Module &module, const InputFile &in,
                                            const Picture &picture) {
  if (!ColourCount::worthCounting(picture)) return nullptr;
  ColourCounter counter;
  try {
    duvoz::host::Decoder decoder(module, in.open(), counter);
    decoder.section();
    if (decoder.read() != duvoz::host::ReadOutcome::finished) return nullptr;
  } catch (const TooManyColours &) {
    return nullptr;
  } catch (const std::exception &) {
    return nullptr;
  }
  return counter.count.result(counter.picture);
}

}  // namespace

void checkConvertible(const duvoz::host::RawImgHeader &raw, const ImgBitmapHeader &header,
                      const ConvertSettings &settings, std::vector<std::string> &warnings) {
  duvoz::host::refuseUnlessForced(duvoz::host::findImageProblem(raw, header, settings.limits), settings.force,
                                  {" (see --max-pixels)", "; --force converts it anyway",
                                   "; converted as --force asks"},
                                  warnings);
}

std::string defaultOutputName(const std::string &input, OutputFormat format) {
  std::filesystem::path path(input);
  path.replace_extension(formatExtension(format));
  return path.string();
}

OutputFormat outputFormat(std::optional<OutputFormat> chosen, const std::string &output) {
  if (chosen) return *chosen;
  if (output == "-") return OutputFormat::png;
  if (auto byName = formatForName(output)) return *byName;
  throw HostError("cannot tell the format of " + output + ": name it " + kFormatExtensions +
                  ", or give --format png, pnm or tiff");
}

ConvertReport convertFile(const duvoz::host::Module &module, const std::string &input,
                          const std::string &output, const ConvertSettings &settings,
                          const LineProgress &progress) {
  ConvertReport report;
  std::error_code ec;
  if (output != "-" && std::filesystem::is_directory(output, ec))
    throw HostError("cannot write to " + output + ": is a directory");
  refuseOutputOverInput(input, output);
  const OutputFormat format = outputFormat(settings.format, output);
  InputFile in(input, settings.maxInputBytes);
  auto raw = in.rawHeader();
  ConvertListener listener(progress);
  duvoz::host::Decoder decoder(module, in.open(), listener);
  const ImgBitmapHeader &header = decoder.header();
  checkConvertible(raw, header, settings, report.warnings);
  if (settings.strict && !report.warnings.empty()) throw HostError(report.warnings.front() + " (--strict)");

  decoder.section();

  std::unique_ptr<FewColours> few;
  if (format == OutputFormat::png) few = countFewColours(module, in, listener.picture);

  OutputFile out(output);
  listener.writer = makeImageWriter(format, out.stream(), listener.picture, {raw.pixelWidthUm, raw.pixelHeightUm},
                                    few.get());
  if (decoder.read() != duvoz::host::ReadOutcome::finished)
    throw HostError(duvoz::host::decodingStoppedMessage(decoder.linesDone(), header.height));
  listener.writer->finish();
  if (auto line = decoder.dataEndLine())
    report.warnings.push_back(duvoz::host::dataEndsMessage(*line, header.height));
  // Until here the output has no name: a warning that is an error leaves none.
  if (settings.strict && !report.warnings.empty()) throw HostError(report.warnings.front() + " (--strict)");
  out.commit();

  report.lines = decoder.linesDone();
  return report;
}

}  // namespace duvoz::tool
