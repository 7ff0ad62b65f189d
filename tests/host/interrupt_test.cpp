// An interrupted conversion leaves nothing behind: neither the output nor
// the hidden temporary file it was being written to.
#include "host_test_support.h"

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

// A 16-byte header asking for 65535 x 65535 one-plane pixels: the data
// ends at once, so the lines are cheap to decode, but writing the PNG takes
// long enough to be interrupted.
std::vector<uint8_t> hugeHeader() {
  return {0, 1, 0, 8, 0, 1, 0, 2, 0, 85, 0, 85, 0xFF, 0xFF, 0xFF, 0xFF};
}

bool hasHiddenFile(const ScratchDir &dir) {
  for (const std::string &name : dir.names())
    if (!name.empty() && name[0] == '.') return true;
  return false;
}

TEST(Interrupt, SignalRemovesTheTemporaryOutput) {
  for (int sig : {SIGINT, SIGTERM}) {
    ScratchDir dir;
    writeFile(dir / "huge.img", hugeHeader());
    std::vector<std::string> args = {toolPath(), "--module", modulePath(), "convert",
                                     (dir / "huge.img").string(), "-o", (dir / "out.png").string(),
                                     "--max-pixels", "5000000000"};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child takes the signals' default action even where this test was
    // started with them ignored (a background job of a shell, say).
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, sig);
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ);
    ::posix_spawnattr_destroy(&attr);
    ASSERT_EQ(spawned, 0);

    // Wait until the conversion is writing its temporary file.
    bool writing = false;
    for (int i = 0; i < 20000 && !writing; ++i) {
      writing = hasHiddenFile(dir);
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(writing) << "the conversion never started writing";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"huge.img"}) << "signal " << sig;
  }
}

}  // namespace
}  // namespace duvoz::hosttest
