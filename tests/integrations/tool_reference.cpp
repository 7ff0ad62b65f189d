#include "tool_reference.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>

extern char **environ;

namespace duvoz::integrationtest {
namespace {

struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "duvoz-integrations-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) dir = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

const std::filesystem::path &scratchDir() {
  static Scratch scratch;
  return scratch.dir;
}

int runProgram(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnvironment,
               std::string *errors) {
  std::vector<char *> args;
  for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char *> env;
  // An added variable replaces the inherited one of the same name.
  auto replaced = [&extraEnvironment](const char *entry) {
    std::string_view inherited(entry);
    for (const auto &e : extraEnvironment) {
      auto name = std::string_view(e).substr(0, e.find('=') + 1);
      if (inherited.starts_with(name)) return true;
    }
    return false;
  };
  for (char **e = environ; *e != nullptr; ++e)
    if (!replaced(*e)) env.push_back(*e);
  for (const auto &e : extraEnvironment) env.push_back(const_cast<char *>(e.c_str()));
  env.push_back(nullptr);
  // Standard error into a file of the scratch folder, when asked for.
  static std::atomic<int> runs{0};
  auto errorFile = scratchDir() / ("stderr-" + std::to_string(::getpid()) + "-" + std::to_string(runs++));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (errors != nullptr)
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  bool exited = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status);
  if (errors != nullptr) {
    std::ifstream in(errorFile);
    errors->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::error_code ec;
    std::filesystem::remove(errorFile, ec);
  }
  return exited ? WEXITSTATUS(status) : -1;
}

std::optional<std::filesystem::path> convertedByTool(const std::filesystem::path &img) {
  static std::mutex guard;
  static std::map<std::filesystem::path, std::optional<std::filesystem::path>> done;
  std::lock_guard<std::mutex> lock(guard);
  if (auto at = done.find(img); at != done.end()) return at->second;
  auto png = scratchDir() / (img.stem().string() + ".reference.png");
  int status = runProgram({DUVOZ_TOOL, "convert", img.string(), "-o", png.string()},
                          {"DUVOZ_MODULE=" DUVOZ_MODULE_PATH});
  std::optional<std::filesystem::path> result;
  if (status == 0) result = png;
  done.emplace(img, result);
  return result;
}

}  // namespace duvoz::integrationtest
