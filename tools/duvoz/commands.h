// SPDX-License-Identifier: MIT
// The subcommands of the duvoz tool. Each lives in its own file and adds
// itself to the application with one function, listed in kCommands in
// main.cpp in the order they appear in --help.
//
// To add a subcommand: write NAME_command.cpp with
//   void addNameCommand(CLI::App &app, ToolOptions &options);
// declare it here, add it to kCommands in main.cpp, and list the file in
// tools/CMakeLists.txt.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace duvoz::tool {

// Options that every subcommand shares, and the exit status a subcommand sets.
struct ToolOptions {
  std::string modulePath;  // --module; empty: DUVOZ_MODULE or next to the tool
  int exitStatus = 0;
};

void addConvertCommand(CLI::App &app, ToolOptions &options);
void addInfoCommand(CLI::App &app, ToolOptions &options);
void addTraceCommand(CLI::App &app, ToolOptions &options);
void addBatchCommand(CLI::App &app, ToolOptions &options);
void addEncodeCommand(CLI::App &app, ToolOptions &options);  // writes IMG files through encode/

// `duvoz convert` on a command line of the plain forms alone (one input,
// -o/--output, -f/--format, --strict, --force, --module, each once and
// followed by its value), run without building the option parser: that cost
// more at each start than converting a small picture. Empty for any other
// command line (help, a mistake, another spelling), which the parser reads
// the same way and explains.
std::optional<int> runPlainConvert(int argc, char **argv);

}  // namespace duvoz::tool
