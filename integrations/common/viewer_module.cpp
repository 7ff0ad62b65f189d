// SPDX-License-Identifier: MIT
#include "viewer_module.h"

#include <filesystem>
#include <mutex>
#include <optional>

namespace duvoz::viewer {
namespace {

duvoz::host::Module load(const char *relativeToPlugin) {
  std::vector<std::string> firstPlaces;
  // With a null or empty path firstPlaces stays empty, so find() gets no extra place.
  if (relativeToPlugin != nullptr && *relativeToPlugin != '\0') {
    // The folder of the plug-in, not of the viewer that loaded it.
    const std::filesystem::path dir = duvoz::host::folderOfCode(reinterpret_cast<const void *>(&viewerModule));
    if (!dir.empty()) firstPlaces.push_back((dir / relativeToPlugin).lexically_normal().string());
  }
  return duvoz::host::Module::find({}, firstPlaces);
}

}  // namespace

const duvoz::host::Module &viewerModule(const char *relativeToPlugin) {
  static std::mutex guard;
  static std::optional<duvoz::host::Module> module;
  std::lock_guard<std::mutex> lock(guard);
  // The lock covers the load, so threads arriving together share one module. Once it is filled,
  // relativeToPlugin is ignored, and nothing resets it, so the returned reference stays valid
  // after the lock ends.
  if (!module) module.emplace(load(relativeToPlugin));
  return *module;
}

}  // namespace duvoz::viewer
