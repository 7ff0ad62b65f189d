// SPDX-License-Identifier: MIT
// duvoz: converts GEM IMG files through the duvoz_oza module, and shows
// what the module does, the way a viewer host drives it.
#include "commands.h"
#include "diagnostics.h"
#include "help_text.h"

#include "duvoz/host/error.h"
#include "duvoz/host/module.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

// The first word that is not one of the tool's own options: the command's
// name, or a mistake. Empty when there is none (--help, --version).
std::string_view commandWord(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word == "--module") {
      ++i;  // its value
      continue;
    }
    if (!word.starts_with("-")) return word;
  }
  return {};
}

const Command *commandNamed(std::string_view word) {
  for (const Command &c : kCommands)
    if (word == c.name) return &c;
  return nullptr;
}

// Edits (insert, delete, replace a letter) that turn `a` into `b`.
size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string commandList() {
  std::string list;
  for (const Command &c : kCommands) list += std::string(list.empty() ? "" : ", ") + c.name;
  return list;
}

// "unknown command "conver" (did you mean convert?); the commands are ...".
std::string unknownCommandText(std::string_view word) {
  std::string text = "unknown command \"" + std::string(word) + "\"";
  for (const Command &c : kCommands) {
    const std::string_view name = c.name;
    if (editDistance(word, name) <= 2 || (word.size() >= 2 && name.starts_with(word))) {
      text += " (did you mean " + std::string(name) + "?)";
      break;
    }
  }
  return text + "; the commands are " + commandList();
}

// For a command line that names no command: what to type, on stderr.
void printUsage() {
  std::fprintf(stderr,
               "Usage: duvoz COMMAND ARGUMENTS...\n"
               "Commands: %s\n"
               "See duvoz --help, and duvoz COMMAND --help for a command's options.\n",
               commandList().c_str());
}

// Building every subcommand's options costs more than a small conversion
// itself, so only the one named is built; help and mistakes get them all.
void registerCommands(CLI::App &app, ToolOptions &options, const Command *named) {
  if (named != nullptr) {
    named->add(app, options);
  } else {
    for (const Command &c : kCommands) c.add(app, options);
  }
  writeHelpForPeople(app);
}

// The version the module's file name carries ("libduvoz_oza.so.1.0.0"), or
// empty for a copy under a plain name: the module itself answers only a
// fixed information stamp, the same for every build.
std::string versionInName(const std::string &file) {
  const auto so = file.rfind(".so.");
  if (so == std::string::npos || file.find('/', so) != std::string::npos) return {};
  return file.substr(so + 4);
}

// The tool's version, and the module's with the file it was loaded from.
std::string versionText(const std::string &modulePath) {
  std::string text = std::string("duvoz ") + DUVOZ_VERSION + "\n";
  try {
    auto module = duvoz::host::Module::find(modulePath);
    std::error_code ec;
    auto canonical = std::filesystem::canonical(module.path(), ec);
    const std::string file = ec ? module.path() : canonical.string();
    const std::string version = versionInName(file);
    text += "module " + (version.empty() ? std::string("(version not in its file name)") : version) + ", " + file;
  } catch (const duvoz::host::HostError &e) {
    text += std::string("module: ") + e.what();
  }
  return text;
}

// The words CLI11 did not expect, in the order they were given (its own
// message lists them backwards).
std::string extrasText(const CLI::App &app) {
  const auto extras = app.remaining(true);
  std::string text = extras.size() == 1 ? "unexpected argument" : "unexpected arguments";
  for (const auto &word : extras)
    text += word.find_first_of(" \t") == std::string::npos ? " " + word : " \"" + word + "\"";
  return text;
}

}  // namespace

namespace {

// The tool's whole run; main only hands over.
int run(int argc, char **argv) {
  const std::string_view word = commandWord(argc, argv);
  const Command *named = commandNamed(word);
  if (named != nullptr && named->add == addConvertCommand) {
    try {
      if (auto status = runPlainConvert(argc, argv)) return *status;
    } catch (const std::exception &e) {
      std::fprintf(stderr, "duvoz: %s\n", e.what());
      return kExitFailure;
    }
  }
  CLI::App app{"duvoz: convert and inspect GEM IMG files through the duvoz_oza module", "duvoz"};
  ToolOptions options;
  app.add_option("--module", options.modulePath,
                 "The module to load (default: $DUVOZ_MODULE, else libduvoz_oza.so next to this tool)")
      ->option_text("FILE");
  app.set_version_flag("--version", [&options] { return versionText(options.modulePath); },
                       "Show the tool's version and the module's, with the module's file");
  app.require_subcommand(1);
  app.fallthrough();  // --module also after the subcommand's name

  if (!word.empty() && named == nullptr) {
    std::fprintf(stderr, "duvoz: %s (see duvoz --help)\n", unknownCommandText(word).c_str());
    return kExitUsage;
  }
  registerCommands(app, options, named);
  // Where a mistake is explained: the command's own help, else the tool's.
  const std::string helpHint = named != nullptr ? std::string("duvoz ") + named->name + " --help" : "duvoz --help";
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e);
  } catch (const CLI::RequiredError &e) {
    if (named == nullptr) {  // no command at all: a script that forgot its file must not succeed
      printUsage();
      return kExitUsage;
    }
    std::fprintf(stderr, "duvoz: %s (see %s)\n", e.what(), helpHint.c_str());
    return kExitUsage;
  } catch (const CLI::ExtrasError &) {
    std::fprintf(stderr, "duvoz: %s (see %s)\n", extrasText(app).c_str(), helpHint.c_str());
    return kExitUsage;
  } catch (const CLI::ParseError &e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "duvoz: %s (see %s)\n", e.what(), helpHint.c_str());
    return kExitUsage;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "duvoz: %s\n", e.what());
    return kExitFailure;
  }
  return options.exitStatus;
}

}  // namespace
}  // namespace duvoz::tool

int main(int argc, char **argv) {
  try {
    return duvoz::tool::run(argc, argv);
  } catch (...) {  // only where reporting a failure failed too, out of memory say
    std::fputs("duvoz: failed, and the reason could not be reported\n", stderr);
    return duvoz::tool::kExitFailure;
  }
}
