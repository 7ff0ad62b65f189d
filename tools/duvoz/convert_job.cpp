/*
 * Converts one IMG file by connecting a decoder to an image writer through a listener that passes
 * on each line as it is decoded. convertFile checks names, format and header first, then opens the
 * output, decodes into it and commits it as the last step that matters. Failures are thrown, and a
 * throw before the commit leaves the output uncommitted. Warnings gather in the report, and with
 * strict the first of them is thrown instead.
 */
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

  // Uses writer without a test, so convertFile must set it before decoder.read() delivers lines.
  void onLine(std::span<const uint8_t> line, uint32_t lineNumber) override {
    writer->writeRow(shown(line));
    if (progress_) progress_(lineNumber, picture.height);
  }

  // Empty at first: the decoder needs the listener when it is built, but the writer needs the
  // output, which is opened only after the checks.
  std::unique_ptr<ImageWriter> writer;

 private:
  // A reference, so the function must outlive the listener; convertFile's own parameter does.
  const LineProgress &progress_;
};

}  // namespace

void checkConvertible(const duvoz::host::RawImgHeader &raw, const ImgBitmapHeader &header,
                      const ConvertSettings &settings, std::vector<std::string> &warnings) {
  using duvoz::host::ImageProblemKind;
  // Returning means that the conversion may go on, perhaps with one more warning; every other
  // outcome throws.
  auto problem = duvoz::host::findImageProblem(raw, header, settings.limits);
  switch (problem.kind) {
    case ImageProblemKind::none:
      return;
    case ImageProblemKind::tooLarge:
      throw duvoz::host::ImageRefused(problem, " (see --max-pixels)");
    // The one problem that force overrides. With strict as well, convertFile turns the warning
    // back into an error.
    case ImageProblemKind::notShownAsStored:
      if (!settings.force) throw duvoz::host::ImageRefused(problem, " (--force converts it anyway)");
      warnings.push_back(describe(problem) + "; converted as --force asks");
      return;
    default:
      throw duvoz::host::ImageRefused(problem);
  }
}

// Replaces the last extension alone and keeps the folder: scans/a.b.img keeps scans/a.b in front
// of the new one.
std::string defaultOutputName(const std::string &input, OutputFormat format) {
  std::filesystem::path path(input);
  path.replace_extension(formatExtension(format));
  return path.string();
}

OutputFormat outputFormat(std::optional<OutputFormat> chosen, const std::string &output) {
  // An explicit choice wins even over a name with another extension.
  if (chosen) return *chosen;
  if (output == "-") return OutputFormat::png;
  if (auto byName = formatForName(output)) return *byName;
  throw HostError("cannot tell the format of " + output + ": name it " + kFormatExtensions +
                  ", or give --format png, pnm or tiff");
}

// Works on locals and its arguments, since batch calls it from several threads with one shared
// module.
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
  // Strict has to be tested here as well as at the end, so that a warning from the header stops
  // the work before the output is opened.
  if (settings.strict && !report.warnings.empty()) throw HostError(report.warnings.front() + " (--strict)");

  // Comes before OutputFile, so an exception here leaves no output begun.
  decoder.section();

  OutputFile out(output);
  listener.writer = makeImageWriter(format, out.stream(), listener.picture, {raw.pixelWidthUm, raw.pixelHeightUm});
  if (decoder.read() != duvoz::host::ReadOutcome::finished)
    throw HostError("decoding stopped at line " + std::to_string(decoder.linesDone()) + " of " +
                    std::to_string(header.height));
  listener.writer->finish();
  // Data that ends early is a warning and not a failure: the decoder has still finished the
  // picture.
  if (auto line = decoder.dataEndLine())
    report.warnings.push_back("data ends in line " + std::to_string(*line) + " of " +
                              std::to_string(header.height));
  // Until here the output has no name: a warning that is an error leaves none.
  if (settings.strict && !report.warnings.empty()) throw HostError(report.warnings.front() + " (--strict)");
  out.commit();

  report.lines = decoder.linesDone();
  return report;
}

}  // namespace duvoz::tool
