// duvoz convert IN.img [-o OUT]: one IMG file to PNG or PNM.
#include "commands.h"
#include "convert_job.h"
#include "diagnostics.h"
#include "progress.h"

#include "duvoz/host/error.h"

#include <memory>

namespace duvoz::tool {
namespace {

struct ConvertArgs {
  std::string input;
  std::string output;
  std::string format;
  ConvertSettings settings;
};

int runConvert(const ToolOptions &options, const ConvertArgs &args) {
  ConvertSettings settings = args.settings;
  settings.format = formatNamed(args.format);
  const std::string inputName = inputDisplayName(args.input);
  if (args.output.empty() && args.input == "-") {
    reportError(inputName, "give the output's name with -o (- for standard output)");
    return kExitUsage;
  }
  std::string output = args.output.empty()
                           ? defaultOutputName(args.input, settings.format.value_or(OutputFormat::png))
                           : args.output;
  try {
    auto module = duvoz::host::Module::find(options.modulePath);
    ProgressBar bar("lines", 0, true);
    ConvertReport report = convertFile(module, args.input, output, settings,
                                       [&bar](uint32_t done, uint32_t total) {
                                         bar.setTotal(total);
                                         bar.update(done);
                                       });
    bar.clear();
    for (const auto &warning : report.warnings) reportWarning(inputName, warning);
    return report.warnings.empty() ? 0 : kExitWarning;
  } catch (const duvoz::host::HostError &e) {
    reportError(inputName, e.what());
    return kExitFailure;
  }
}

}  // namespace

void addConvertCommand(CLI::App &app, ToolOptions &options) {
  auto args = std::make_shared<ConvertArgs>();
  CLI::App *cmd = app.add_subcommand("convert", "Convert one GEM IMG file to PNG, PNM or TIFF");
  cmd->footer(kExitStatusHelp);
  cmd->add_option("input", args->input, "The IMG file; - for standard input")->required();
  cmd->add_option("-o,--output", args->output,
                  "Output file, named .png, .pnm/.pbm/.ppm or .tif/.tiff (default: the input's name with "
                  ".png); - for standard output");
  cmd->add_option("-f,--format", args->format, "png, pnm or tiff (default: by the output's extension)")
      ->check(CLI::IsMember({"png", "pnm", "tiff"}));
  cmd->add_option("--max-pixels", args->settings.limits.maxPixels,
                  "Refuse images with more pixels than this before decoding")
      ->capture_default_str();
  cmd->add_option("--max-input-bytes", args->settings.maxInputBytes,
                  "Refuse standard input or a pipe that holds more bytes than this")
      ->capture_default_str();
  cmd->add_flag("--strict", args->settings.strict, "Treat a warning as an error: no output is left");
  cmd->add_flag("--force", args->settings.force,
                "Convert even when the module's image kind does not fit the file's plane count");
  cmd->callback([&options, args] { options.exitStatus = runConvert(options, *args); });
}

}  // namespace duvoz::tool
