// SPDX-License-Identifier: MIT
// --help written for people: option values named by what they are (N,
// FILE, png|pnm|tiff) instead of the parser's types, defaults in words.
#pragma once

#include <CLI/CLI.hpp>

namespace duvoz::tool {

// Gives every option of `app` and its subcommands that names its value
// itself no text yet: numbers become N, a choice of words a|b|c, and a
// captured default goes into the description as "(default: ...)".
void writeHelpForPeople(CLI::App &app);

}  // namespace duvoz::tool
