// SPDX-License-Identifier: MIT
#include "help_text.h"

#include <functional>
#include <string>
#include <string_view>

namespace duvoz::tool {
namespace {

// "TEXT:{png,pnm,tiff}" -> "png|pnm|tiff"; empty when the type offers no
// choice of words.
std::string choiceOf(const std::string &typeName) {
  const auto open = typeName.find(":{");
  const auto close = typeName.rfind('}');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  std::string words = typeName.substr(open + 2, close - open - 2);
  for (char &c : words)
    if (c == ',') c = '|';
  return words;
}

std::string valueName(const CLI::Option &opt) {
  const std::string type = opt.get_type_name();
  if (std::string choice = choiceOf(type); !choice.empty()) return choice;
  const std::string_view base = std::string_view(type).substr(0, type.find(':'));
  if (base == "UINT" || base == "INT" || base == "FLOAT" || base == "NUMBER") return "N";
  return "VALUE";
}

void describe(CLI::Option &opt) {
  if (opt.get_type_name().empty()) return;  // a flag: no value to name
  if (!opt.get_default_str().empty()) {
    opt.description(opt.get_description() + " (default: " + opt.get_default_str() + ")");
    opt.default_str("");
  }
  if (!opt.get_option_text().empty()) return;
  // A positional's name says what it is; its help says the rest.
  opt.option_text(opt.nonpositional() ? valueName(opt) + (opt.get_required() ? " (required)" : "") : " ");
}

}  // namespace

void writeHelpForPeople(CLI::App &app) {
  if (app.get_parent() == nullptr) {  // one formatter, shared by the subcommands
    auto formatter = app.get_formatter();
    formatter->label("SUBCOMMAND", "COMMAND");
    formatter->label("SUBCOMMANDS", "COMMANDS");
    formatter->label("Subcommands", "Commands");
    formatter->label("Positionals", "Arguments");
  }
  for (CLI::Option *opt : app.get_options(std::function<bool(CLI::Option *)>{})) describe(*opt);
  for (CLI::App *sub : app.get_subcommands(std::function<bool(CLI::App *)>{})) writeHelpForPeople(*sub);
}

}  // namespace duvoz::tool
