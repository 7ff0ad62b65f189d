// SPDX-License-Identifier: MIT
#include "tool_reference.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>

// POSIX leaves this declaration to the program. It has to stand outside the namespace to name the
// C library's variable.
extern char **environ;

namespace duvoz::integrationtest {
namespace {

struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    // mkdtemp() writes the unique name over the six X characters, so the pattern must be a
    // modifiable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "duvoz-integrations-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) dir = pattern;
  }
  ~Scratch() {
    // The overload with an error code does not throw, which matters in a destructor; a failed
    // clean-up is ignored.
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

const std::filesystem::path &scratchDir() {
  // The first call makes the folder and normal process exit removes it with all its contents, so
  // no path below it is of use after that.
  static Scratch scratch;
  return scratch.dir;
}

// Waits for the program and returns its exit status, or -1 if it could not be started or did not
// exit normally. argv[0] must be a path, since posix_spawn() does not search PATH. `errors` is
// left untouched when the start fails.
int runProgram(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnvironment,
               std::string *errors) {
  // These pointers lead into the caller's strings, which stay alive during the call; the list must
  // end with a null pointer.
  std::vector<char *> args;
  for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char *> env;
  // An added variable replaces the inherited one of the same name.
  auto replaced = [&extraEnvironment](const char *entry) {
    std::string_view inherited(entry);
    for (const auto &e : extraEnvironment) {
      // The name includes the "=", so "DUVOZ_MODULE=" does not match a longer name that begins
      // alike. Each added entry must contain "=": otherwise npos + 1 is 0, and the empty name
      // matches every inherited variable.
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
  // The counter keeps runs apart that go on at the same time.
  auto errorFile = scratchDir() / ("stderr-" + std::to_string(::getpid()) + "-" + std::to_string(runs++));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (errors != nullptr)
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  // Returns the error number itself and does not report through errno; 0 means started.
  int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // `status` means something only after waitpid() has returned this child, so that is tested
  // first.
  bool exited = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status);
  // Read only after the child has ended, when its output is complete.
  if (errors != nullptr) {
    std::ifstream in(errorFile);
    errors->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::error_code ec;
    std::filesystem::remove(errorFile, ec);
  }
  return exited ? WEXITSTATUS(status) : -1;
}

namespace {

using Colour = std::array<uint8_t, 3>;

// 37 x 23 pixels, an odd width, in blocks of the colours given.
std::string picture(const std::vector<Colour> &colours) {
  const uint32_t width = 37, height = 23;
  std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // Blocks of 5 x 6 pixels, 8 across and 4 down, numbered row by row. With 16 colours, x = 12,
      // y = 7 gives 2 + 1 * 8 = 10, the eleventh colour. `colours` must not be empty.
      const Colour &c = colours[(x / 5 + y / 6 * 8) % colours.size()];
      // Appended with an explicit length, because zero bytes are pixel data.
      ppm.append(reinterpret_cast<const char *>(c.data()), 3);
    }
  return ppm;
}

}  // namespace

std::vector<std::filesystem::path> encodedVariants() {
  static std::mutex guard;
  static std::vector<std::filesystem::path> files;
  std::lock_guard<std::mutex> lock(guard);
  // Encoded once per process; if nothing succeeded, the next call tries again.
  if (!files.empty()) return files;
  // Each kind takes only some colours: black and white; the eight of full
  // components (in the four-plane palette, and exact in 5-bit and 5-6-5
  // components); the 16 CGA/EGA colours of the 8-bit kind.
  const std::vector<Colour> bw = {{0, 0, 0}, {255, 255, 255}};
  const std::vector<Colour> four = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}};
  std::vector<Colour> full;
  // Each bit of c switches one component: 5 gives {255, 0, 255}.
  for (uint8_t c = 0; c < 8; ++c)
    full.push_back({static_cast<uint8_t>(c & 1 ? 255 : 0), static_cast<uint8_t>(c & 2 ? 255 : 0),
                    static_cast<uint8_t>(c & 4 ? 255 : 0)});
  const std::vector<Colour> cga = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                   {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                   {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                   {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
  const std::vector<std::pair<const char *, const std::vector<Colour> *>> kinds = {
      {"mono", &bw},    {"planar16", &full}, {"palette8", &cga}, {"rgb24", &cga},   {"ximg2", &four},
      {"ximg3", &full}, {"ximg4", &cga},     {"ximg5", &cga},    {"ximg6", &cga},   {"ximg7", &cga},
      {"ximg8", &cga},  {"ximg16", &full},   {"ximg24", &cga},   {"timg", &full}};
  for (const auto &[kind, colours] : kinds) {
    auto input = scratchDir() / (std::string("variant-") + kind + ".ppm");
    std::string ppm = picture(*colours);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tool reads it.
    std::ofstream(input, std::ios::binary).write(ppm.data(), static_cast<std::streamsize>(ppm.size()));
    auto img = scratchDir() / (std::string("variant-") + kind + ".img");
    if (runProgram({DUVOZ_TOOL, "encode", input.string(), "-o", img.string(), "--kind", kind},
                   {"DUVOZ_MODULE=" DUVOZ_MODULE_PATH}) == 0)
      files.push_back(img);
  }
  return files;
}

std::optional<std::filesystem::path> convertedByTool(const std::filesystem::path &img) {
  static std::mutex guard;
  static std::map<std::filesystem::path, std::optional<std::filesystem::path>> done;
  std::lock_guard<std::mutex> lock(guard);
  // Refusals are remembered as well, as an empty optional. A file changed under the same path is
  // not converted again.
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
