// The duvoz tool as a person or a script uses it: a separate process, its
// exit status, its one-line messages and the files it leaves.
#include "host_test_support.h"

#include "duvoz/host/img_header.h"
#include "tests/support/img_builder.h"
#include "tests/support/samples.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

namespace duvoz::hosttest {
namespace {

using duvoz::testhost::ImgCodes;
using duvoz::testhost::ImgHeader;
using duvoz::testhost::imgFile;

// None of the eight bytes is zero, so building the string from a literal keeps them all.
const std::string kPngSignature = "\x89PNG\r\n\x1a\n";

// Searching backwards from position 0 can match at the very start and nowhere else, and a string
// shorter than the prefix gives false.
bool startsWith(const std::string &s, const std::string &prefix) { return s.rfind(prefix, 0) == 0; }
bool contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

// Returns the bytes as a string so that a file can be compared directly with the captured standard
// output of a run.
std::string fileText(const std::filesystem::path &p) {
  auto bytes = readFile(p);
  return std::string(bytes.begin(), bytes.end());
}

// A small mono picture with a different pattern for each `seed`.
std::vector<uint8_t> monoImage(int seed, uint16_t width = 64, uint16_t height = 16) {
  ImgCodes codes;
  for (int y = 0; y < height; ++y) {
    // Rounded up to whole bytes: 64 pixels take 8 bytes, 200 take 25.
    std::vector<uint8_t> row((width + 7) / 8);
    // The sum wraps at 256, so seeds that differ by 256 give the same picture.
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(seed * 13 + y * 5 + int(i) * 3);
    // Each row becomes one bit string of two code bytes and then the row, so a 64-pixel line takes
    // 10 bytes in the file. The truncation test counts on this.
    codes.bits(row);
  }
  return imgFile(ImgHeader{.planes = 1, .width = width, .height = height}, codes);
}

// Pixels of a binary PBM (P4) file, after its header.
struct Pbm {
  int width = 0, height = 0;
  // The packed raster as read, eight pixels to a byte, held in a string because it may contain
  // zero bytes.
  std::string bits;
};
// Reads the two sizes as text and the rest as raw bytes. It expects a header without comment
// lines.
Pbm parsePbm(const std::string &text) {
  Pbm p;
  std::istringstream in(text);
  std::string magic;
  in >> magic >> p.width >> p.height;
  in.get();  // the single whitespace before the raster
  // Any other format gives a picture of size 0 x 0 without bits.
  if (magic != "P4") return {};
  // A stream buffer iterator keeps every byte; formatted reading would drop raster bytes that
  // happen to equal a space or a line feed.
  p.bits.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return p;
}

TEST(Tool, HelpForTheToolAndEverySubcommand) {
  // The first list is spelled out as a vector because the element type is deduced from it; the
  // bare braces after it are converted to that type.
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"convert", "--help"},
                                        {"info", "--help"}, {"trace", "--help"}, {"batch", "--help"}}) {
    RunResult r = runTool(args);
    EXPECT_EQ(r.exitCode, 0) << args[0];
    EXPECT_TRUE(contains(r.out, "Usage")) << r.out;
  }
  RunResult none = runTool({});  // the help, not a complaint
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_TRUE(contains(none.out, "Usage")) << none.out;
  EXPECT_TRUE(contains(runTool({"convert", "--help"}).out, "Exit status: 0 when every output was written cleanly"));
}

TEST(Tool, EverySampleConvertsWithoutACrash) {
  auto samples = duvoz::testhost::sampleFiles();
  if (samples.empty()) GTEST_SKIP() << "no sample files in " << duvoz::testhost::samplesDir();
  ScratchDir out;
  for (const auto &sample : samples) {
    for (const char *ext : {".png", ".pnm"}) {
      // The name comes from the sample's stem, so the count at the end, two files per sample, also
      // needs the stems to differ.
      auto target = out / (sample.stem().string() + ext);
      // With --force a sample whose layout the module delivers as another kind is converted too,
      // instead of being refused.
      RunResult r = runTool({"convert", "--force", sample.string(), "-o", target.string()});
      // 2: written with a warning (a damaged sample, a forced layout), which it then names.
      EXPECT_TRUE(r.exitCode == 0 || (r.exitCode == 2 && contains(r.err, ": warning: "))) << sample << ": " << r.err;
      std::string written = fileText(target);
      // A .pnm name may hold either binary form: P4 for black and white, P6 for colour.
      if (std::string(ext) == ".png")
        EXPECT_TRUE(startsWith(written, kPngSignature)) << sample;
      else
        EXPECT_TRUE(startsWith(written, "P4\n") || startsWith(written, "P6\n")) << sample;
    }
  }
  // Only the pictures: no temporary file is left behind.
  EXPECT_EQ(out.names().size(), 2 * samples.size());
}

// Debian's netpbm reads one-plane files on its own; its PBM and ours must
// agree bit for bit (the module's set bit is white, PBM's is black).
TEST(Tool, OnePlaneSamplesMatchNetpbmGemtopnm) {
  auto samples = duvoz::testhost::sampleFiles();
  if (samples.empty()) GTEST_SKIP() << "no sample files in " << duvoz::testhost::samplesDir();
  // An exit code of -1 is taken to mean that the program could not be started; any other status
  // counts as installed.
  if (run("gemtopnm", {"--version"}).exitCode == -1) GTEST_SKIP() << "netpbm's gemtopnm is not installed";
  ScratchDir out;
  int compared = 0;
  for (const auto &sample : samples) {
    // The raw header is enough to pick the files, so nothing is decoded for the samples passed
    // over.
    if (duvoz::host::readRawImgHeader(sample.string()).planes != 1) continue;
    RunResult ours = runTool({"convert", sample.string(), "--format", "pnm", "-o", "-"});
    RunResult theirs = run("gemtopnm", {sample.string()});
    // Status 2 fails here as well: a picture written with a warning is not accepted for the
    // comparison.
    ASSERT_EQ(ours.exitCode, 0) << sample << ": " << ours.err;
    ASSERT_EQ(theirs.exitCode, 0) << sample << ": " << theirs.err;
    Pbm a = parsePbm(ours.out), b = parsePbm(theirs.out);
    EXPECT_EQ(a.width, b.width) << sample;
    EXPECT_EQ(a.height, b.height) << sample;
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole rasters.
    EXPECT_TRUE(a.bits == b.bits) << sample << ": pixels differ from gemtopnm";
    ++compared;
  }
  // Without this the test would pass having compared nothing when no sample has one plane.
  EXPECT_GT(compared, 0);
}

TEST(Tool, WritesPngOrPnmByNameFormatOrToStandardOutput) {
  ScratchDir dir;
  writeFile(dir / "pic.img", monoImage(1));
  RunResult r = runTool({"convert", (dir / "pic.img").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(startsWith(fileText(dir / "pic.png"), kPngSignature));  // default name beside the input

  // No --format is given, so the .pbm name alone has to select the P4 output.
  ASSERT_EQ(runTool({"convert", (dir / "pic.img").string(), "-o", (dir / "x.pbm").string()}).exitCode, 0);
  EXPECT_TRUE(startsWith(fileText(dir / "x.pbm"), "P4\n64 16\n"));

  RunResult toStdout = runTool({"convert", (dir / "pic.img").string(), "-o", "-"});
  EXPECT_EQ(toStdout.exitCode, 0);
  EXPECT_TRUE(startsWith(toStdout.out, kPngSignature));
  // The same picture must give identical bytes whether it goes to a file or to standard output.
  EXPECT_EQ(toStdout.out, fileText(dir / "pic.png"));
  // Standard output has no extension to go by, so here the option selects the format.
  RunResult pnm = runTool({"convert", (dir / "pic.img").string(), "--format", "pnm", "-o", "-"});
  EXPECT_EQ(pnm.out, fileText(dir / "x.pbm"));
}

// Every refusal: one line on stderr that names the file and the reason, a
// non-zero exit, and no output file (nor a temporary one) left behind.
TEST(Tool, EveryErrorIsOneLineANonZeroExitAndNoOutput) {
  ScratchDir dir;
  writeFile(dir / "good.img", monoImage(2));
  // Starts like a valid header, version 1 and length 8 words, but stops after 5 of the 16 bytes.
  writeFile(dir / "tiny.img", {0, 1, 0, 8, 0});
  writeFile(dir / "empty.img", {});
  writeFile(dir / "twelveplanes.img", imgFile(ImgHeader{.planes = 12, .width = 16, .height = 2}, ImgCodes().solid(false, 8)));
  // Its first letters are read as big-endian header words: "A " is 0x4120 = 16672, "te" is 0x7465
  // = 29797 and "xt" is 0x7874 = 30836, the numbers in the message expected below.
  const std::string text = "A text file is not a picture.\n";
  writeFile(dir / "text.img", std::vector<uint8_t>(text.begin(), text.end()));
  writeFile(dir / "zero.img", imgFile(ImgHeader{.planes = 1, .width = 0, .height = 5}, ImgCodes()));
  writeFile(dir / "notamodule.so", {'n', 'o'});
  // Kept apart from the inputs so that it can be checked for being empty. It also serves as an
  // output path that is a folder.
  std::filesystem::create_directory(dir / "out");
  std::string good = (dir / "good.img").string();
  std::string out = (dir / "out" / "result.png").string();

  struct Case {
    std::vector<std::string> args;
    std::string named;   // the file the message must name
    std::string reason;  // part of the reason
  };
  // good.img has 64 x 16 = 1024 pixels, which is why a limit of 100 refuses it. The cases with a
  // bad module or a bad output path still expect the message to name the input file.
  std::vector<Case> cases = {
      {{"convert", (dir / "missing.img").string(), "-o", out}, "missing.img", "No such file or directory"},
      {{"convert", dir.path().string(), "-o", out}, dir.path().string(), "is a directory"},
      {{"convert", (dir / "tiny.img").string(), "-o", out}, "tiny.img", "not a GEM IMG file"},
      {{"convert", (dir / "empty.img").string(), "-o", out}, "empty.img", "not a GEM IMG file"},
      {{"convert", good, "--max-pixels", "100", "-o", out}, "good.img", "image too large"},
      {{"convert", (dir / "twelveplanes.img").string(), "-o", out}, "twelveplanes.img",
       "has 12 planes, which the module delivers as planar16 (4 bits per pixel): its pixels come out wrong (--force converts it anyway)"},
      {{"convert", (dir / "text.img").string(), "-o", out}, "text.img",
       "not a GEM IMG file (version 16672, header length 29797 words, 30836 planes)"},
      {{"convert", "--force", (dir / "text.img").string(), "-o", out}, "text.img", "not a GEM IMG file"},
      {{"info", (dir / "text.img").string()}, "text.img", "not a GEM IMG file"},
      {{"convert", (dir / "zero.img").string(), "-o", out}, "zero.img", "empty image"},
      {{"--module", (dir / "nomodule.so").string(), "convert", good, "-o", out}, "good.img", "module not found"},
      {{"--module", (dir / "notamodule.so").string(), "convert", good, "-o", out}, "good.img", "module not loadable"},
      {{"convert", good, "-o", (dir / "nowhere" / "result.png").string()}, "good.img", "cannot write"},
      {{"convert", good, "-o", (dir / "out").string()}, "good.img", "is a directory"},
      {{"convert", good, "-o", good}, "good.img", "is the input file itself"},
      {{"info", (dir / "tiny.img").string()}, "tiny.img", "not a GEM IMG file"},
      {{"trace", (dir / "missing.img").string()}, "missing.img", "No such file or directory"},
  };
  for (const Case &c : cases) {
    RunResult r = runTool(c.args);
    // Every case has at least two arguments. For the module cases these are the option and its
    // path.
    std::string what = c.args[0] + " " + c.args[1];
    EXPECT_NE(r.exitCode, 0) << what;
    auto errLines = lines(r.err);
    // Stops the test when there is no line at all, because the checks below read errLines[0].
    ASSERT_EQ(errLines.size(), 1u) << what << ": " << r.err;
    EXPECT_TRUE(startsWith(errLines[0], "duvoz: ")) << errLines[0];
    EXPECT_TRUE(contains(errLines[0], c.named)) << errLines[0];
    EXPECT_TRUE(contains(errLines[0], c.reason)) << errLines[0];
    // --force helps with a mismatched layout, not with a file that has no valid header, so the
    // message must not suggest it.
    if (contains(errLines[0], "not a GEM IMG file")) {
      EXPECT_FALSE(contains(errLines[0], "--force")) << errLines[0];
    }
    // Compares the complete listing, in sorted order, so a stray file under any name is noticed. A
    // file added to the setup above has to be added here too.
    EXPECT_TRUE(dir.names() == (std::vector<std::string>{"empty.img", "good.img", "notamodule.so", "out", "text.img",
                                                          "tiny.img", "twelveplanes.img", "zero.img"}))
        << what << " left a file behind";
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out")) << what << " left a file behind";
  }
}

// As root every file is readable, so the case runs as the unprivileged
// user nobody (through setpriv), in a folder of its own that nobody can reach.
TEST(Tool, UnreadableInputIsReported) {
  // The effective user is the one that file permission checks go by, whatever the real user is.
  const bool root = ::geteuid() == 0;
  if (root && run("setpriv", {"--version"}).exitCode != 0) GTEST_SKIP() << "setpriv (util-linux) is not installed";
  // A modifiable string, because mkdtemp writes the chosen name over the X characters in place.
  std::string pattern = "/tmp/duvoz-unreadable-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  // mkdtemp creates the folder for its owner alone. Others need read and search permission here,
  // or the tool would fail on the folder and not on the file under test.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                        std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                        std::filesystem::perms::others_exec);
  writeFile(dir / "locked.img", monoImage(3));
  // Taken away after the file is written; an unprivileged owner could not open it for writing
  // afterwards.
  std::filesystem::permissions(dir / "locked.img", std::filesystem::perms::none);
  std::vector<std::string> args = {"convert", (dir / "locked.img").string(), "-o", (dir / "x.png").string()};
  RunResult r;
  if (root) {
    // The supplementary groups are cleared as well, so that none of root's groups stay with the
    // child. The tool's path ends setpriv's own options, and what follows goes to the tool.
    std::vector<std::string> asNobody = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", toolPath()};
    asNobody.insert(asNobody.end(), args.begin(), args.end());
    r = run("setpriv", asNobody);
  } else {
    r = runTool(args);
  }
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(lines(r.err), std::vector<std::string>{"duvoz: " + (dir / "locked.img").string() + ": Permission denied"});
  EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
  // This folder is not a ScratchDir, so it is removed by hand. Deleting the locked file needs
  // write permission on the folder, not on the file.
  std::filesystem::remove_all(dir);
}

// The tool copied elsewhere with the module beside it under its plain name,
// as the README says, finds it there.
TEST(Tool, FindsTheModuleBesideItUnderItsPlainName) {
  ScratchDir dir;
  // The copy runs from the scratch folder, so a module found beside it can only be the one copied
  // there.
  std::filesystem::copy_file(toolPath(), dir / "duvoz");
  std::filesystem::copy_file(modulePath(), dir / "libduvoz_oza.so");
  writeFile(dir / "pic.img", monoImage(7));
  RunResult r = run((dir / "duvoz").string(), {"convert", (dir / "pic.img").string()}, {"DUVOZ_MODULE="});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "pic.png"));
  // The version text includes the path of the module, which shows which copy was picked; a
  // successful conversion alone would not.
  EXPECT_TRUE(contains(run((dir / "duvoz").string(), {"--version"}, {"DUVOZ_MODULE="}).out,
                       (dir / "libduvoz_oza.so").string()));
}

TEST(Tool, ForceConvertsAMismatchedKindWithAWarning) {
  ScratchDir dir;
  writeFile(dir / "twelve.img", imgFile(ImgHeader{.planes = 12, .width = 16, .height = 1}, ImgCodes().solid(false, 8)));
  RunResult r = runTool({"convert", "--force", (dir / "twelve.img").string()});
  // Without --force the same kind of file is an error that leaves no output, as the table of
  // refusals checks.
  EXPECT_EQ(r.exitCode, 2);  // written, with a warning
  EXPECT_TRUE(contains(r.err, "warning: has 12 planes")) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "twelve.png"));
}

// The module complements every byte of a 24-bit line; the picture shows
// the file's colours.
TEST(Tool, TwentyFourBitLinesShowTheFilesColours) {
  ScratchDir dir;
  // Two pixels whose six bytes all differ, so swapped channels or swapped pixels would show.
  const std::vector<uint8_t> colours = {0x12, 0x34, 0x56, 0xFF, 0x00, 0x80};
  writeFile(dir / "rgb.img", imgFile(ImgHeader{.headerLength = 9, .planes = 24, .width = 2, .height = 1, .word8 = 0},
                                     ImgCodes().bits(colours)));
  RunResult r = runTool({"convert", (dir / "rgb.img").string(), "--format", "pnm", "-o", "-"});
  ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 2) << r.err;  // 2: the module reads past these bytes
  // The first pixel is delivered as ED CB A9 and must come out as 12 34 56 again. The string is
  // built from a range because the raster contains a zero byte, which would end a literal.
  EXPECT_EQ(r.out, "P6\n2 1\n255\n" + std::string(colours.begin(), colours.end()));
}

// A damaged file is written with a warning and exit status 2, as libjpeg's
// djpeg does; --strict makes the warning a failure that leaves no output.
TEST(Tool, TruncatedInputIsWrittenWithAWarningAndStatus2) {
  ScratchDir dir;
  auto bytes = monoImage(4, 64, 10);
  bytes.resize(16 + 2 * 10 + 5);  // two whole lines and part of the third
  writeFile(dir / "cut.img", bytes);
  const std::string cut = (dir / "cut.img").string();
  RunResult r = runTool({"convert", cut});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(lines(r.err), (std::vector<std::string>{"duvoz: " + cut + ": warning: data ends in line 3 of 10"}));
  EXPECT_TRUE(std::filesystem::exists(dir / "cut.png"));

  RunResult strict = runTool({"convert", "--strict", cut, "-o", (dir / "strict.png").string()});
  EXPECT_EQ(strict.exitCode, 1);
  // The same reason as before, but without the word "warning" and with the option that turned it
  // into a failure.
  EXPECT_EQ(lines(strict.err), (std::vector<std::string>{"duvoz: " + cut + ": data ends in line 3 of 10 (--strict)"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "strict.png"));

  // --scan is needed because the header alone does not show that the data is cut.
  RunResult info = runTool({"info", "--scan", cut});
  EXPECT_TRUE(contains(info.out, "data ends early: yes, in line 3 of 10")) << info.out;

  // A batch in which only warnings occurred exits 2 and counts them apart.
  std::filesystem::create_directories(dir / "in");
  writeFile(dir / "in" / "good.img", monoImage(5));
  writeFile(dir / "in" / "cut.img", bytes);
  // The output folder does not exist yet; the batch has to create it.
  RunResult batch = runTool({"batch", (dir / "in").string(), "-o", (dir / "out").string()});
  EXPECT_EQ(batch.exitCode, 2) << batch.err;
  // The damaged file is counted under the warnings and not also as converted, so the three numbers
  // add up to the total.
  EXPECT_TRUE(contains(batch.err, "batch: 1 converted, 1 with warnings, 0 failed (of 2 files)")) << batch.err;
  RunResult strictBatch = runTool({"batch", "--strict", (dir / "in").string(), "-o", (dir / "strict").string()});
  // With --strict the damaged file moves from the warnings to the failures, and a failure gives
  // status 1 instead of 2.
  EXPECT_EQ(strictBatch.exitCode, 1) << strictBatch.err;
  EXPECT_TRUE(contains(strictBatch.err, "batch: 1 converted, 0 with warnings, 1 failed (of 2 files)")) << strictBatch.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "strict" / "cut.png"));
}

TEST(Tool, InfoShowsOneBlockPerFile) {
  ScratchDir dir;
  writeFile(dir / "a.img", monoImage(5));
  writeFile(dir / "b.img", imgFile(ImgHeader{.planes = 12, .pixelWidth = 169, .pixelHeight = 372, .width = 16, .height = 1},
                                   ImgCodes().solid(false, 8)));
  RunResult r = runTool({"info", (dir / "a.img").string(), (dir / "b.img").string()});
  // The second file is one that convert refuses without --force; describing it is still a success.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Both blocks are in the same output, so these checks find a text in either of them. The values
  // for the first file come first, then those for the 12-plane file.
  EXPECT_TRUE(contains(r.out, "variant:         plain")) << r.out;
  EXPECT_TRUE(contains(r.out, "colours from:    black and white"));
  EXPECT_TRUE(contains(r.out, "layout:          1 plane\n"));
  EXPECT_TRUE(contains(r.out, "image kind:      mono (4)"));
  EXPECT_TRUE(contains(r.out, "size:            64 x 16 pixels"));
  EXPECT_TRUE(contains(r.out, "data starts at:  byte 16"));
  EXPECT_TRUE(contains(r.out, "planes 12"));
  EXPECT_TRUE(contains(r.out, "layout:          12 planes"));
  EXPECT_TRUE(contains(r.out, "has 12 planes, which the module delivers as planar16"));
  EXPECT_TRUE(contains(r.out, "convert refuses it without --force"));
  // The resolution is 25400 um per inch divided by the pixel size: 25400 / 85 = 298.8. The first
  // file shows the header's default size.
  EXPECT_TRUE(contains(r.out, "pixel size:      85 x 85 um (298.8 x 298.8 dpi, aspect ratio 1 : 1.000)"));
  // Here 25400 / 169 = 150.3 and 25400 / 372 = 68.3, and the aspect ratio is 372 / 169 = 2.201.
  EXPECT_TRUE(contains(r.out, "pixel size:      169 x 372 um (150.3 x 68.3 dpi, aspect ratio 1 : 2.201)"));
  // Only the header is read unless --scan asks for every line.
  EXPECT_TRUE(contains(r.out, "data ends early: not checked")) << r.out;
  EXPECT_TRUE(contains(runTool({"info", "--scan", (dir / "a.img").string()}).out, "data ends early: no"));
}

// The variant, the colours and the layout of the real files, as `info`
// names them.
TEST(Tool, InfoNamesTheVariantOfTheSamples) {
  if (duvoz::testhost::sampleFiles().empty()) GTEST_SKIP() << "no sample files in " << duvoz::testhost::samplesDir();
  struct Case {
    const char *file, *variant, *colours, *layout;
  };
  const Case cases[] = {
      {"fc1.img", "plain", "black and white", "1 plane"},
      {"mednopal.img", "plain", "the module's four-plane palette", "2 planes"},
      {"jinnee4.img", "XIMG", "the header's XIMG palette", "4 planes"},
      {"new8.img", "XIMG", "the header's XIMG palette", "8 planes"},
      {"xaaes_slide.img", "XIMG without palette", "grey levels", "8 planes"},
      {"t2_ic2.img", "XIMG without palette", "the pixels themselves", "chunky, 24 bits per pixel"},
      {"test16.img", "XIMG without palette", "the pixels themselves", "chunky, 16 bits per pixel"},
      {"stsorry.img", "ST palette header", "the header's 16 Atari ST palette words", "4 planes"},
      {"teststtt.img", "STTT", "the header's 16 Atari ST palette words", "4 planes"},
      {"fsnap32k.img", "TIMG", "the pixels themselves", "15 planes"},
      {"16color.img", "9-word", "unknown", "4 planes"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    // The files are opened by name, and the skip above covers just an empty folder: once there are
    // samples, each file in the table has to be among them.
    RunResult r = runTool({"info", (duvoz::testhost::samplesDir() / c.file).string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The line feed closes the match, so "XIMG" does not also accept "XIMG without palette".
    EXPECT_TRUE(contains(r.out, std::string("  variant:         ") + c.variant + "\n")) << r.out;
    // No line feed here: the line may go on after the expected words.
    EXPECT_TRUE(contains(r.out, std::string("  colours from:    ") + c.colours)) << r.out;
    EXPECT_TRUE(contains(r.out, std::string("  layout:          ") + c.layout + "\n")) << r.out;
  }
}

// The lines of a trace, without the open/save/restore notes.
std::vector<std::string> outputCalls(const std::string &trace) {
  // Break lines are dropped along with the notes, so two traces are compared by the section and
  // line calls that remain, in order.
  std::vector<std::string> calls;
  for (const auto &line : lines(trace))
    if (!startsWith(line, "#") && !contains(line, "SORTN_BREAK")) calls.push_back(line);
  return calls;
}

TEST(Tool, TraceShowsTheCallsAndResumesIntoAFreshRecord) {
  ScratchDir dir;
  ImgCodes codes;
  codes.bits({1, 2}).repeat(4).bits({3, 4}).bits({5, 6}).bits({7, 8});
  writeFile(dir / "t.img", imgFile(ImgHeader{.planes = 1, .width = 16, .height = 7}, codes));
  std::string in = (dir / "t.img").string();
  RunResult plain = runTool({"trace", in});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  auto calls = lines(plain.out);
  // Guards the access to calls[1] and calls.back() below.
  ASSERT_GE(calls.size(), 4u);
  // Kind 4 is mono, the number that info prints beside that name.
  EXPECT_TRUE(startsWith(calls[1], "26 SORTN_SECTION_KIND kind=4"));
  // The first line holds 01 02 in the file and is delivered complemented, as FE FD.
  EXPECT_TRUE(contains(plain.out, "40 SORTN_SCAN_LINE line=1 bytes=2 hex=fefd"));
  EXPECT_TRUE(contains(calls.back(), "13 SORTN_BREAK kind=2"));

  for (const char *every : {"1", "2", "3"}) {
    RunResult resumed = runTool({"trace", "--stop-every", every, in});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    // Without the notes the comparison below would also pass for a run that had not stopped at
    // all.
    EXPECT_TRUE(contains(resumed.out, "# save seekPos="));
    EXPECT_TRUE(contains(resumed.out, "# restore"));
    // However often the run is saved and restored, no line may be lost, sent twice or changed.
    EXPECT_EQ(outputCalls(resumed.out), outputCalls(plain.out)) << "stopping every " << every;
  }

  RunResult json = runTool({"trace", "--json", "--digest", "--stop-every", "3", in});
  ASSERT_EQ(json.exitCode, 0);
  for (const auto &line : lines(json.out)) {
    // The prefix is tested first, so back() is not called on an empty line.
    EXPECT_TRUE(startsWith(line, "{") && line.back() == '}') << line;
    // With --digest a hash stands in place of the line's bytes.
    EXPECT_FALSE(contains(line, "\"hex\"")) << line;
  }
  EXPECT_TRUE(contains(json.out, "{\"id\":40,\"name\":\"SORTN_SCAN_LINE\",\"line\":1,\"bytes\":2,\"fnv1a64\":\""));
  // In JSON the save is an object of its own and not a "#" note, so every line can be parsed
  // alike.
  EXPECT_TRUE(contains(json.out, "{\"event\":\"save\",\"seekPos\":"));
}

// The record and the file are all a second process needs to finish the image.
TEST(Tool, StopSaveAndResumeInASecondProcessGivesTheSamePng) {
  ScratchDir dir;
  writeFile(dir / "gen.img", monoImage(6, 200, 90));
  // The generated picture comes first, so the test has something to compare even when none of the
  // samples is there.
  std::vector<std::filesystem::path> files{dir / "gen.img"};
  for (const char *name : {"pc_duck.img", "jinnee4.img", "udo_blank.img", "vision.img"}) {
    auto sample = duvoz::testhost::samplesDir() / name;
    if (std::filesystem::exists(sample)) files.push_back(sample);
  }
  for (const auto &file : files) {
    auto straight = dir / "straight.png", resumed = dir / "resumed.png", state = dir / "state.bin";
    // Status 2 is not accepted, so a sample added to the list must convert without a warning.
    ASSERT_EQ(runTool({"convert", file.string(), "-o", straight.string()}).exitCode, 0) << file;
    RunResult first = run(DUVOZ_TEST_RESUME_HELPER, {"stop", file.string(), "37", state.string()});
    ASSERT_EQ(first.exitCode, 0) << file << ": " << first.err;
    // This process gets the picture and the state file and nothing else from the first, which has
    // already ended.
    RunResult second = run(DUVOZ_TEST_RESUME_HELPER, {"resume", file.string(), state.string(), resumed.string()});
    ASSERT_EQ(second.exitCode, 0) << file << ": " << second.err;
    // Compares the PNG files byte for byte, so the compressed data must match and not just the
    // pixels.
    EXPECT_TRUE(readFile(straight) == readFile(resumed)) << file;
  }
}

TEST(Tool, BatchConvertsTheRestAndReportsTheBrokenFile) {
  ScratchDir dir;
  auto in = dir / "in";
  std::filesystem::create_directories(in / "sub");
  const int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) {
    // Some in a subfolder and some with an upper-case extension.
    std::string name = "pic" + std::to_string(i) + (i % 3 == 0 ? ".IMG" : ".img");
    // Folder and extension vary independently: pic0.IMG and pic2.img lie at the top, pic3.IMG and
    // pic1.img in the subfolder.
    writeFile((i % 2 ? in / "sub" : in) / name, monoImage(i, 48, 12));
  }
  // Three bytes are too few for a header, so this file fails while the rest of the batch goes on.
  writeFile(in / "broken.img", {0x00, 0x01, 0x00});
  writeFile(in / "notes.txt", {'x'});  // not an IMG name: ignored
  auto out = dir / "out";
  RunResult r = runTool({"batch", in.string(), "-o", out.string(), "-j", "4"});
  EXPECT_EQ(r.exitCode, 1);
  auto errLines = lines(r.err);
  // One line for the broken file and one for the summary; the 300 good files must add nothing.
  ASSERT_EQ(errLines.size(), 2u) << r.err;
  EXPECT_TRUE(contains(errLines[0], "broken.img: not a GEM IMG file")) << errLines[0];
  // The total is the 300 pictures and broken.img; notes.txt is not counted.
  EXPECT_TRUE(contains(errLines[1], "batch: 300 converted, 0 with warnings, 1 failed (of 301 files)")) << errLines[1];

  size_t converted = 0;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(out))
    if (entry.is_regular_file()) {
      // Counts files of any name, so a leftover temporary file would upset both the total and the
      // extension check.
      ++converted;
      EXPECT_EQ(entry.path().extension(), ".png");
    }
  EXPECT_EQ(converted, size_t{kFiles});
  // The input's subfolder is repeated under the output folder.
  EXPECT_TRUE(std::filesystem::exists(out / "sub" / "pic1.png"));
  // The upper-case .IMG is replaced by .png, not kept in front of it.
  EXPECT_TRUE(std::filesystem::exists(out / "pic0.png"));

  // A single file may stand in place of a folder; its picture then goes straight into the output
  // folder.
  RunResult clean = runTool({"batch", (in / "pic0.IMG").string(), "-o", (dir / "one").string()});
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "one" / "pic0.png"));
}

}  // namespace
}  // namespace duvoz::hosttest
