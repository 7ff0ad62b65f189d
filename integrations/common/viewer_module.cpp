#include "viewer_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

namespace duvoz::viewer {
namespace {

// The file this code was loaded from: the plug-in, not the viewer.
std::filesystem::path pluginDir() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&viewerModule), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  auto file = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::filesystem::path{} : file.parent_path();
}

duvoz::host::Module load(const char *relativeToPlugin) {
  std::vector<std::string> firstPlaces;
  if (relativeToPlugin != nullptr && *relativeToPlugin != '\0') {
    if (auto dir = pluginDir(); !dir.empty())
      firstPlaces.push_back((dir / relativeToPlugin).lexically_normal().string());
  }
  return duvoz::host::Module::find({}, firstPlaces);
}

}  // namespace

const duvoz::host::Module &viewerModule(const char *relativeToPlugin) {
  static std::mutex guard;
  static std::optional<duvoz::host::Module> module;
  std::lock_guard<std::mutex> lock(guard);
  if (!module) module.emplace(load(relativeToPlugin));
  return *module;
}

}  // namespace duvoz::viewer
