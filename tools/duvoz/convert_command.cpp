// SPDX-License-Identifier: MIT
// duvoz convert IN.img [-o OUT]: one IMG file to PNG or PNM.
#include "commands.h"
#include "convert_job.h"
#include "diagnostics.h"
#include "progress.h"

#include "duvoz/host/error.h"

#include <memory>
#include <optional>
#include <string_view>

namespace duvoz::tool {
namespace {

// Filled either by runPlainConvert or by the option parser; both then hand it to runConvert. An
// empty output means that -o was not given.
struct ConvertArgs {
  std::string input;
  std::string output;
  std::string format;
  ConvertSettings settings;
};

// Returns the exit status instead of throwing for a HostError: 0, kExitWarning when the file was
// converted with warnings, kExitFailure, or kExitUsage when the output's name is missing.
int runConvert(const ToolOptions &options, const ConvertArgs &args) {
  ConvertSettings settings = args.settings;
  settings.format = formatNamed(args.format);
  const std::string inputName = inputDisplayName(args.input);
  // Standard input has no name from which an output name could be made, so this is refused before
  // the module is looked for.
  if (args.output.empty() && args.input == "-") {
    reportError(inputName, "give the output's name with -o (- for standard output)");
    return kExitUsage;
  }
  // The default name takes the extension of the chosen format, or that of PNG. settings.format
  // itself stays empty when none was chosen, and convertFile then goes by the output's name.
  std::string output = args.output.empty()
                           ? defaultOutputName(args.input, settings.format.value_or(OutputFormat::png))
                           : args.output;
  try {
    auto module = duvoz::host::Module::find(options.modulePath);
    // The total starts at 0 because the picture's height is not known yet; the callback sets it
    // with each line.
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

// The value after an option: taken only once, and only when it cannot be
// an option itself ("-" alone is standard input or output).
bool takeValue(int argc, char **argv, int &i, bool &seen, std::string &into, bool dashAlone) {
  // A repeated option or a missing value makes the whole command line fall to the parser.
  if (seen || i + 1 >= argc) return false;
  const std::string_view value = argv[i + 1];
  if (value.empty() || (value.front() == '-' && !(dashAlone && value == "-"))) return false;
  seen = true;
  into = value;
  // Moves i onto the value, and the caller's loop then steps past it. In "convert a.img -o b.png"
  // the -o is word 3, i becomes 4 and the loop ends.
  ++i;
  return true;
}

}  // namespace

// Prints nothing and converts nothing until every word is accepted, so after an empty result the
// parser can start afresh on the same arguments.
std::optional<int> runPlainConvert(int argc, char **argv) {
  ToolOptions options;
  ConvertArgs args;
  bool command = false, module = false, input = false, output = false, format = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    bool ok = true;
    // Tested ahead of the command word because --module may stand before or after "convert".
    if (word == "--module") {
      ok = takeValue(argc, argv, i, module, options.modulePath, false);
    } else if (!command) {
      // The first word that is not --module or its value must be the command; another subcommand
      // ends the attempt here.
      ok = command = word == "convert";
    } else if (word == "-o" || word == "--output") {
      ok = takeValue(argc, argv, i, output, args.output, true);
    } else if (word == "-f" || word == "--format") {
      // An unknown format name is declined too, which leaves the message to the parser's own
      // check.
      ok = takeValue(argc, argv, i, format, args.format, false) && formatNamed(args.format).has_value();
    } else if (word == "--strict" || word == "--force") {
      bool &flag = word == "--strict" ? args.settings.strict : args.settings.force;
      // A flag given twice is declined, like a repeated option.
      ok = !flag;
      flag = true;
    } else {
      // Options not handled above, such as --max-pixels or --help, also arrive here and are
      // declined for their leading dash. So are a second input and an empty word.
      ok = !input && !word.empty() && (word.front() != '-' || word == "-");
      input = true;
      args.input = word;
    }
    if (!ok) return std::nullopt;
  }
  if (!input) return std::nullopt;
  // From here on the result is final: a failed conversion returns its status and is not tried
  // again through the parser.
  return runConvert(options, args);
}

void addConvertCommand(CLI::App &app, ToolOptions &options) {
  // The options keep references to these fields and fill them during parsing, after this function
  // has returned. The callback's copy of the pointer keeps them alive until then.
  auto args = std::make_shared<ConvertArgs>();
  CLI::App *cmd = app.add_subcommand("convert", "Convert one GEM IMG file to PNG, PNM or TIFF");
  cmd->footer(kExitStatusHelp);
  cmd->add_option("input", args->input, "The IMG file; - for standard input")->required();
  cmd->add_option("-o,--output", args->output,
                  "Output file, named .png, .pnm/.pbm/.ppm or .tif/.tiff (default: the input's name with "
                  ".png); - for standard output")
      ->option_text("FILE");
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
  // options is held by reference, so it must outlive the parsing of the command line.
  cmd->callback([&options, args] { options.exitStatus = runConvert(options, *args); });
}

}  // namespace duvoz::tool
