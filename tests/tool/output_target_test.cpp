// SPDX-License-Identifier: MIT
// What the tool's outputs do to what already stands at the output's name:
// a device, a FIFO or a symbolic link is never replaced by a regular file,
// and a replaced file keeps its permission bits. Device nodes are made in a
// scratch folder, never the system's own: a faulty build would replace them.
#include "host_test_support.h"

#include "tests/support/img_builder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace duvoz::hosttest {
namespace {

namespace fs = std::filesystem;
using duvoz::testhost::ImgCodes;
using duvoz::testhost::ImgHeader;
using duvoz::testhost::imgFile;

bool contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

std::vector<uint8_t> smallImage() {
  ImgCodes codes;
  for (int y = 0; y < 8; ++y) codes.bits({static_cast<uint8_t>(y * 17), 0x5a});
  return imgFile(ImgHeader{.planes = 1, .width = 16, .height = 8}, codes);
}

mode_t typeOf(const fs::path &p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & S_IFMT;
}

mode_t permissionsOf(const fs::path &p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// The null and the full device (character devices 1,3 and 1,7), as nodes of
// our own. False when this process may not make device nodes.
bool makeDevices(const ScratchDir &dir) {
  return ::mknod((dir / "null.png").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
         ::mknod((dir / "full.png").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
}

// The three commands that write a file, each aimed at `target`.
struct Writer {
  const char *name;
  std::vector<std::string> (*args)(const ScratchDir &dir, const std::string &target);
};
const Writer kWriters[] = {
    {"convert", [](const ScratchDir &dir, const std::string &target) {
       return std::vector<std::string>{"convert", (dir / "in.img").string(), "-o", target};
     }},
    {"encode", [](const ScratchDir &dir, const std::string &target) {
       return std::vector<std::string>{"encode", (dir / "in.pbm").string(), "-o", target};
     }},
    // batch writes OUTDIR/in.png: the target is made to be that name.
    {"batch", [](const ScratchDir &dir, const std::string &) {
       return std::vector<std::string>{"batch", (dir / "in.img").string(), "-o", (dir / "batch").string()};
     }},
};

// `dir` with in.img, in.pbm and a batch folder; returns the name each writer
// writes to when aimed at `name` (for batch: batch/in.png).
fs::path prepare(const ScratchDir &dir, const Writer &w, const std::string &name) {
  writeFile(dir / "in.img", smallImage());
  const std::string pbm = "P4\n8 2\n\x81\x42";
  writeFile(dir / "in.pbm", std::vector<uint8_t>(pbm.begin(), pbm.end()));
  fs::create_directories(dir / "batch");
  return std::string(w.name) == "batch" ? dir / "batch" / "in.png" : dir / name;
}

TEST(OutputTarget, ADeviceIsWrittenIntoAndAFullOneIsAnError) {
  for (const Writer &w : kWriters) {
    ScratchDir dir;
    if (!makeDevices(dir)) GTEST_SKIP() << "cannot make device nodes here (needs CAP_MKNOD)";
    for (const char *device : {"null.png", "full.png"}) {
      fs::path target = prepare(dir, w, device);
      if (target.parent_path() != dir.path()) {
        ASSERT_EQ(::mknod(target.c_str(), S_IFCHR | 0666, makedev(1, std::string(device) == "null.png" ? 3 : 7)), 0);
      }
      RunResult r = runTool(w.args(dir, target.string()));
      if (std::string(device) == "null.png") {
        EXPECT_EQ(r.exitCode, 0) << w.name << ": " << r.err;
      } else {
        EXPECT_EQ(r.exitCode, 1) << w.name;
        EXPECT_TRUE(contains(r.err, "No space left on device")) << w.name << ": " << r.err;
        EXPECT_EQ(lines(r.err).size(), std::string(w.name) == "batch" ? 2u : 1u) << r.err;
      }
      EXPECT_EQ(typeOf(target), S_IFCHR) << w.name << " replaced the " << device << " device";
      if (target.parent_path() != dir.path()) fs::remove(target);
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"batch", "full.png", "in.img", "in.pbm", "null.png"})) << w.name;
  }
}

// A reader at the other end of a FIFO gets the same bytes as a file would.
TEST(OutputTarget, AFifoIsWrittenIntoForItsReader) {
  for (const Writer &w : kWriters) {
    ScratchDir dir;
    fs::path fifo = prepare(dir, w, "fifo.png");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::path got = dir / "got";
    // cat < fifo > got, as a separate process that opens the FIFO itself
    // (posix_spawn returns only once the child runs its program).
    std::vector<std::string> args = {"sh", "-c", "exec cat < \"$0\" > \"$1\"", fifo.string(), got.string()};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t reader = 0;
    ASSERT_EQ(::posix_spawnp(&reader, "sh", nullptr, nullptr, argv.data(), environ), 0);

    RunResult r = runTool(w.args(dir, fifo.string()));
    // Should the tool never have opened the FIFO, the reader still ends.
    int release = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) ::close(release);
    int status = 0;
    ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    EXPECT_EQ(r.exitCode, 0) << w.name << ": " << r.err;
    EXPECT_EQ(typeOf(fifo), S_IFIFO) << w.name << " replaced the FIFO";

    fs::path plain = dir / "plain.png";
    fs::remove(fifo);
    RunResult again = runTool(w.args(dir, plain.string()));
    ASSERT_EQ(again.exitCode, 0) << again.err;
    if (std::string(w.name) == "batch") plain = fifo;  // batch writes to the same name again
    EXPECT_TRUE(readFile(got) == readFile(plain)) << w.name;
  }
}

// A link is followed: the file it leads to is replaced in its own folder
// and keeps its permission bits; a link to nothing yet makes that file.
TEST(OutputTarget, ASymbolicLinkIsFollowedAndTheFileItLeadsToReplaced) {
  for (const Writer &w : kWriters) {
    ScratchDir dir;
    fs::path link = prepare(dir, w, "link.png");
    fs::create_directories(dir / "elsewhere");
    fs::path real = dir / "elsewhere" / "real.png";
    writeFile(real, {'o', 'l', 'd'});
    ::chmod(real.c_str(), 0640);
    fs::create_symlink(link.parent_path() == dir.path() ? "elsewhere/real.png" : "../elsewhere/real.png", link);
    ASSERT_TRUE(fs::exists(link)) << "the test's link leads nowhere";

    RunResult r = runTool(w.args(dir, link.string()));
    ASSERT_EQ(r.exitCode, 0) << w.name << ": " << r.err;
    EXPECT_EQ(typeOf(link), S_IFLNK) << w.name << " replaced the link";
    EXPECT_GT(fs::file_size(real), 3u) << w.name;
    EXPECT_EQ(permissionsOf(real), 0640u) << w.name;
    EXPECT_EQ(fs::directory_iterator(dir / "elsewhere")->path().filename(), "real.png");

    fs::remove(real);  // now a link to a name that does not exist yet
    r = runTool(w.args(dir, link.string()));
    ASSERT_EQ(r.exitCode, 0) << w.name << ": " << r.err;
    EXPECT_EQ(typeOf(link), S_IFLNK) << w.name;
    EXPECT_EQ(typeOf(real), S_IFREG) << w.name;
  }
}

TEST(OutputTarget, AReplacedFileKeepsItsPermissionsAndANewOneFollowsTheUmask) {
  ScratchDir dir;
  writeFile(dir / "in.img", smallImage());
  writeFile(dir / "private.png", {'x'});
  ::chmod((dir / "private.png").c_str(), 0600);
  ASSERT_EQ(runTool({"convert", (dir / "in.img").string(), "-o", (dir / "private.png").string()}).exitCode, 0);
  EXPECT_EQ(permissionsOf(dir / "private.png"), 0600u);
  EXPECT_GT(fs::file_size(dir / "private.png"), 1u);

  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_EQ(runTool({"convert", (dir / "in.img").string(), "-o", (dir / "new.png").string()}).exitCode, 0);
  EXPECT_EQ(permissionsOf(dir / "new.png"), 0666u & ~mask);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.img", "new.png", "private.png"}));
}

TEST(OutputTarget, EncodeRefusesToWriteOverItsInput) {
  ScratchDir dir;
  const std::string pbm = "P4\n8 1\n\x81";
  writeFile(dir / "in.pbm", std::vector<uint8_t>(pbm.begin(), pbm.end()));
  fs::create_symlink("in.pbm", dir / "alias.img");
  for (const char *out : {"in.pbm", "alias.img"}) {
    RunResult r = runTool({"encode", (dir / "in.pbm").string(), "-o", (dir / out).string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "is the input file itself")) << r.err;
    EXPECT_EQ(readFile(dir / "in.pbm"), std::vector<uint8_t>(pbm.begin(), pbm.end()));
  }
}

}  // namespace
}  // namespace duvoz::hosttest
