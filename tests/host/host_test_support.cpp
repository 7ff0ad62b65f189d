// SPDX-License-Identifier: MIT
#include "host_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Gives the host tests scratch directories, whole-file reads and writes, and child processes whose
// exit code and output come back as values. run() builds on the scratch directory: the child's
// output streams go to files there, which are read back after the child has ended and vanish with
// the directory on return. The paths of the module and the tool come from the environment or else
// from the build, and builtModule() keeps one loaded module for the whole test process.
extern char **environ;

namespace duvoz::hosttest {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "duvoz-host-test-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so it needs the string's own writable buffer; the
  // finished name is then read from that same string.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload reports failure through ec instead of throwing, since an exception
  // leaving a destructor would end the test program.
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> ScratchDir::names() const {
  std::vector<std::string> out;
  for (const auto &entry : std::filesystem::directory_iterator(path_)) out.push_back(entry.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

void writeFile(const std::filesystem::path &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open is caught here too: writing to a stream that did not open leaves it in the
  // failed state.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> readFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

std::string slurp(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

RunResult run(const std::string &program, const std::vector<std::string> &args,
              const std::vector<std::string> &env) {
  ScratchDir io;
  std::string outPath = (io / "out").string(), errPath = (io / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // These pointers lead into argStore's strings, so the vector must be complete before the first
  // is taken and stay unchanged until the spawn.
  for (auto &a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStore;
  for (char **e = environ; *e != nullptr; ++e) envStore.emplace_back(*e);
  envStore.insert(envStore.end(), env.begin(), env.end());
  std::vector<char *> envp;
  for (auto &e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  RunResult result;
  // exitCode keeps its initial -1 here, which no child that ran can produce.
  if (spawned != 0) {
    result.err = "cannot start " + program;
    return result;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = slurp(outPath);
  result.err = slurp(errPath);
  return result;
}

RunResult runTool(const std::vector<std::string> &args, const std::vector<std::string> &env) {
  return run(toolPath(), args, env);
}

// The built files, unless the environment names copies elsewhere (a check
// runs the tool's cases on copies where the checkout could lie).
std::string modulePath() {
  // A variable that is set but empty counts as unset.
  const char *copy = std::getenv("DUVOZ_TEST_MODULE");
  return copy != nullptr && *copy != '\0' ? copy : DUVOZ_TEST_MODULE;
}
std::string toolPath() {
  const char *copy = std::getenv("DUVOZ_TEST_TOOL");
  return copy != nullptr && *copy != '\0' ? copy : DUVOZ_TEST_TOOL;
}

const duvoz::host::Module &builtModule() {
  static duvoz::host::Module module(modulePath());
  return module;
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // Empty lines in the middle are kept, but a final newline adds no entry: "a\n\nb\n" gives "a",
  // "" and "b".
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace duvoz::hosttest
