// duvoz: converts GEM IMG files through the duvoz_oza module, and shows
// what the module does, the way a viewer host drives it.
#include "commands.h"
#include "diagnostics.h"

#include "duvoz/host/error.h"
#include "duvoz/host/module.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace duvoz::tool {
namespace {

struct Command {
  const char *name;
  void (*add)(CLI::App &, ToolOptions &);
};

constexpr Command kCommands[] = {
    {"convert", addConvertCommand}, {"info", addInfoCommand},   {"trace", addTraceCommand},
    {"batch", addBatchCommand},     {"encode", addEncodeCommand},
};

// The subcommand the command line names: the first word that is not the
// tool's own option. Null when there is none (help, a mistake).
const Command *namedCommand(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word == "--module") {
      ++i;  // its value
      continue;
    }
    if (word.starts_with("-")) continue;
    for (const Command &c : kCommands)
      if (word == c.name) return &c;
    return nullptr;
  }
  return nullptr;
}

// Building every subcommand's options costs more than a small conversion
// itself, so only the one named is built; help and mistakes get them all.
void registerCommands(CLI::App &app, ToolOptions &options, int argc, char **argv) {
  if (const Command *named = namedCommand(argc, argv)) {
    named->add(app, options);
    return;
  }
  for (const Command &c : kCommands) c.add(app, options);
}

// The tool's version, and the module's: its file and the build stamp it
// answers through VwGetInfo (questions 8 and 9: date and time).
std::string versionText(const std::string &modulePath) {
  std::string text = std::string("duvoz ") + DUVOZ_VERSION + "\n";
  try {
    auto module = duvoz::host::Module::find(modulePath);
    char date[32] = {}, time[32] = {};
    module.entry().getInfo(date, 8, 0);
    module.entry().getInfo(time, 9, 0);
    date[sizeof date - 1] = time[sizeof time - 1] = '\0';
    std::error_code ec;
    auto file = std::filesystem::canonical(module.path(), ec);
    text += "module " + (ec ? module.path() : file.string()) + ", built " + date + " " + time;
  } catch (const duvoz::host::HostError &e) {
    text += std::string("module: ") + e.what();
  }
  return text;
}

// The tool's whole run; main only hands over.
int run(int argc, char **argv) {
  CLI::App app{"duvoz: convert and inspect GEM IMG files through the duvoz_oza module", "duvoz"};
  ToolOptions options;
  app.add_option("--module", options.modulePath,
                 "The module to load (default: $DUVOZ_MODULE, else libduvoz_oza.so next to this tool)");
  app.set_version_flag("--version", [&options] { return versionText(options.modulePath); },
                       "Show the tool's version and the module's");
  app.require_subcommand(1);
  app.fallthrough();  // --module also after the subcommand's name
  registerCommands(app, options, argc, argv);
  if (argc == 1) {  // nothing asked: the help, and a clean exit
    std::fputs(app.help().c_str(), stdout);
    return 0;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "duvoz: %s (see duvoz --help)\n", e.what());
    return kExitUsage;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "duvoz: %s\n", e.what());
    return kExitFailure;
  }
  return options.exitStatus;
}

}  // namespace
}  // namespace duvoz::tool

int main(int argc, char **argv) { return duvoz::tool::run(argc, argv); }
