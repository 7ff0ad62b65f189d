// SPDX-License-Identifier: MIT
// A conversion ended by a signal while it writes leaves nothing behind:
// neither the output nor a temporary file, whatever the signal, SIGKILL
// and a file-size limit included, and for every job of a batch.
#include "host_test_support.h"

#include "tests/support/img_builder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char **environ;

namespace duvoz::hosttest {
namespace {

namespace fs = std::filesystem;

// A 16-byte header asking for 65535 x 65535 one-plane pixels: the data
// ends at once, so the lines are cheap to decode, but writing the PNG takes
// long enough to be interrupted.
std::vector<uint8_t> hugeHeader() {
  return {0, 1, 0, 8, 0, 1, 0, 2, 0, 85, 0, 85, 0xFF, 0xFF, 0xFF, 0xFF};
}

// Starts `args` with every signal at its default action, even where this
// test was started with some ignored (a background job of a shell, say).
pid_t start(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  ::posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigfillset(&defaults);
  ::posix_spawnattr_setsigdefault(&attr, &defaults);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  ::posix_spawnattr_destroy(&attr);
  return spawned == 0 ? pid : -1;
}

// How many files below `dir` the process holds open for writing: an output
// in progress, with or without a name.
int openOutputs(pid_t pid, const fs::path &dir) {
  int count = 0;
  std::error_code ec;
  for (const auto &fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code linkError;
    std::string target = fs::read_symlink(fd.path(), linkError).string();
    if (!linkError && target.rfind(dir.string() + "/", 0) == 0 && target.find(".img") == std::string::npos)
      ++count;
  }
  return count;
}

// Waits until `pid` writes `outputs` files below `dir`, then sends `sig`;
// returns the exit status. `writing` tells whether it got that far.
int interruptWhileWriting(pid_t pid, const fs::path &dir, int outputs, int sig, bool &writing) {
  writing = false;
  for (int i = 0; i < 20000 && !writing; ++i) {
    writing = openOutputs(pid, dir) >= outputs;
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(pid, sig);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

std::vector<std::string> convertArgs(const ScratchDir &dir) {
  return {toolPath(), "--module", modulePath(), "convert", (dir / "huge.img").string(),
          "-o", (dir / "out.png").string(), "--max-pixels", "5000000000"};
}

TEST(Interrupt, NoSignalLeavesAFileBehind) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL, SIGQUIT, SIGPIPE, SIGUSR1}) {
    ScratchDir dir;
    writeFile(dir / "huge.img", hugeHeader());
    pid_t pid = start(convertArgs(dir));
    ASSERT_GT(pid, 0);
    bool writing = false;
    int status = interruptWhileWriting(pid, dir.path(), 1, sig, writing);
    ASSERT_TRUE(writing) << "the conversion never started writing";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"huge.img"}) << "signal " << sig;
  }
}

TEST(Interrupt, AFileSizeLimitLeavesNoFileBehind) {
  ScratchDir dir;
  writeFile(dir / "huge.img", hugeHeader());
  std::vector<std::string> args = {"prlimit", "--fsize=100000"};
  for (const std::string &a : convertArgs(dir)) args.push_back(a);
  RunResult r = run("prlimit", std::vector<std::string>(args.begin() + 1, args.end()));
  if (r.exitCode == -1) GTEST_SKIP() << "prlimit (util-linux) is not installed";
  EXPECT_EQ(r.exitCode, 128 + SIGXFSZ) << r.err;
  EXPECT_EQ(dir.names(), std::vector<std::string>{"huge.img"});
}

TEST(Interrupt, AKilledBatchLeavesNoFileOfAnyJob) {
  ScratchDir dir;
  fs::create_directories(dir / "in");
  for (int i = 0; i < 8; ++i) writeFile(dir / "in" / ("huge" + std::to_string(i) + ".img"), hugeHeader());
  pid_t pid = start({toolPath(), "--module", modulePath(), "batch", (dir / "in").string(), "-o",
                     (dir / "out").string(), "-j", "8", "--max-pixels", "5000000000"});
  ASSERT_GT(pid, 0);
  bool writing = false;
  int status = interruptWhileWriting(pid, dir / "out", 8, SIGKILL, writing);
  ASSERT_TRUE(writing) << "the batch never wrote eight files at once";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

}  // namespace
}  // namespace duvoz::hosttest
