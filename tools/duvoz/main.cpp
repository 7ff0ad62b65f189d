// duvoz: converts GEM IMG files through the duvoz_oza module, and shows
// what the module does, the way a viewer host drives it.
#include "commands.h"
#include "diagnostics.h"

#include <cstdio>
#include <exception>

namespace duvoz::tool {
namespace {

void registerCommands(CLI::App &app, ToolOptions &options) {
  addConvertCommand(app, options);
  addInfoCommand(app, options);
  addTraceCommand(app, options);
  addBatchCommand(app, options);
#ifdef DUVOZ_TOOL_HAS_ENCODE
  addEncodeCommand(app, options);
#endif
}

}  // namespace
}  // namespace duvoz::tool

int main(int argc, char **argv) {
  using namespace duvoz::tool;
  CLI::App app{"duvoz: convert and inspect GEM IMG files through the duvoz_oza module", "duvoz"};
  ToolOptions options;
  app.add_option("--module", options.modulePath,
                 "The module to load (default: $DUVOZ_MODULE, else libduvoz_oza.so next to this tool)");
  app.require_subcommand(1);
  app.fallthrough();  // --module also after the subcommand's name
  registerCommands(app, options);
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
