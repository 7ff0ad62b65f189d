// SPDX-License-Identifier: MIT
// The duvoz tool as a person or a script uses it: a separate process, its
// exit status, its one-line messages and the files it leaves.
#include "host_test_support.h"

#include "duvoz/host/img_header.h"
#include "duvoz/host/img_variant.h"
#include "tests/support/img_builder.h"
#include "tests/support/samples.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <unistd.h>

#include <sstream>

namespace duvoz::hosttest {
namespace {

using duvoz::testhost::ImgCodes;
using duvoz::testhost::ImgHeader;
using duvoz::testhost::imgFile;

// The hex escape stops at P, which is not a hex digit, and the literal holds no NUL byte, so the
// string keeps all eight bytes of the signature.
const std::string kPngSignature = "\x89PNG\r\n\x1a\n";

// Giving rfind the start position 0 allows a match at the front and nowhere else, so a long text
// is not searched through. An empty prefix matches.
bool startsWith(const std::string &s, const std::string &prefix) { return s.rfind(prefix, 0) == 0; }
bool contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

// Bytes become characters one for one, NUL bytes included, so a binary picture read from disk can
// be compared with what a process wrote to standard output.
std::string fileText(const std::filesystem::path &p) {
  auto bytes = readFile(p);
  return std::string(bytes.begin(), bytes.end());
}

// A small mono picture with a different pattern for each `seed`.
std::vector<uint8_t> monoImage(int seed, uint16_t width = 64, uint16_t height = 16) {
  // One code is added per picture row, so the data holds exactly as many lines as the header's
  // height says.
  ImgCodes codes;
  for (int y = 0; y < height; ++y) {
    // Rows are packed eight pixels to a byte and rounded up: width 64 gives 8 bytes, width 200
    // gives 25.
    std::vector<uint8_t> row((width + 7) / 8);
    // The cast keeps the sum modulo 256. With seed 4, the third byte of the second row is 4 * 13 +
    // 1 * 5 + 2 * 3 = 63. Neighbouring seeds, rows and columns give different bytes, so a swapped
    // or shifted line shows up in a comparison.
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(seed * 13 + y * 5 + int(i) * 3);
    codes.bits(row);
  }
  return imgFile(ImgHeader{.planes = 1, .width = width, .height = height}, codes);
}

// Pixels of a binary PBM (P4) file, after its header.
struct Pbm {
  // Both stay 0 when the text was not a P4 file.
  int width = 0, height = 0;
  // The packed raster as raw bytes, not one character per pixel.
  std::string bits;
};
// Formatted reads take the three header fields, then unformatted reads take the raster, because
// raster bytes may have the values of blanks or line ends.
Pbm parsePbm(const std::string &text) {
  Pbm p;
  std::istringstream in(text);
  std::string magic;
  in >> magic >> p.width >> p.height;
  // Exactly one byte is dropped here. Skipping whitespace with >> would also swallow raster bytes
  // such as 0x0A or 0x20 and shift the picture.
  in.get();  // the single whitespace before the raster
  // Any other format, such as a P6 colour picture, gives a 0 x 0 result with no bits.
  if (magic != "P4") return {};
  // These iterators read the stream buffer directly and skip nothing, so the rest of the text
  // arrives unchanged up to its end.
  p.bits.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return p;
}

TEST(Tool, HelpForTheToolAndEverySubcommand) {
  // The first element spells out its type because the type of the whole braced list is deduced
  // from it; the bare lists after it are then converted to the same vector type.
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"convert", "--help"},
                                        {"info", "--help"}, {"trace", "--help"}, {"batch", "--help"}}) {
    RunResult r = runTool(args);
    EXPECT_EQ(r.exitCode, 0) << args[0];
    EXPECT_TRUE(contains(r.out, "Usage")) << r.out;
  }
  // Scripts depend on the exit status, so its meaning has to be stated in the help itself.
  EXPECT_TRUE(contains(runTool({"convert", "--help"}).out, "Exit status: 0 when every output was written cleanly"));
  // Values named for people, not by the parser's types.
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"convert", "--help"},
                                        {"info", "--help"}, {"trace", "--help"}, {"batch", "--help"},
                                        {"encode", "--help"}}) {
    const std::string help = runTool(args).out;
    // These are plain, case-sensitive substring searches over the whole help text. An equals sign
    // anywhere in a description fails the test, and so does a capitalised word that contains INT.
    for (const char *parserWord : {"UINT", "INT", "TEXT", "REQUIRED", "=", " x 2", "SUBCOMMAND"})
      EXPECT_FALSE(contains(help, parserWord)) << parserWord << " in\n" << help;
  }
  // The blank after N pins the placeholder: a longer word in its place would not match.
  EXPECT_TRUE(contains(runTool({"convert", "--help"}).out, "--max-input-bytes N "));
  // The default is printed as a plain byte count, 2 to the power 30.
  EXPECT_TRUE(contains(runTool({"convert", "--help"}).out, "(default: 1073741824)"));
  EXPECT_TRUE(contains(runTool({"encode", "--help"}).out, "--pixel-size W,H "));
}

// Every "--name" in a help text. (Scanned by hand: GCC 12's sanitizer
// builds warn inside std::regex.)
std::vector<std::string> longOptions(const std::string &help) {
  // Options are collected in the order of the text, and one that is mentioned twice appears twice,
  // which does no harm to a caller that looks up each in turn.
  std::vector<std::string> options;
  // Comparing with the ASCII range keeps the result independent of the locale. Digits and capitals
  // are not part of a name here, so they end it.
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  // The search resumes two characters on, past the pair of hyphens just seen, also after a
  // continue.
  for (size_t i = help.find("--"); i != std::string::npos; i = help.find("--", i + 2)) {
    // A pair of hyphens at the very end of the text, or one followed by something other than a
    // small letter, such as a ruled line, is not an option. The length test comes first so that
    // the index stays inside the string.
    if (i + 2 >= help.size() || !lower(help[i + 2])) continue;
    // The character at i + 2 is already known to be a letter, so the scan for the end of the name
    // starts after it.
    size_t end = i + 3;
    while (end < help.size() && (lower(help[end]) || help[end] == '-')) ++end;
    options.push_back(help.substr(i, end - i));
    // The loop adds 2 before it searches again, so this makes the next search begin at end. For
    // --max-pixels found at 10, end is 22, i becomes 20 and the search goes on at 22.
    i = end - 2;
  }
  return options;
}

// The manual page names every option of every command's help, and man
// formats it without a warning (lintian's check).
TEST(Tool, ManualPageCoversEveryOption) {
  const std::string page = fileText(DUVOZ_TEST_MANUAL_PAGE);
  // Without this stop an empty page would produce one failure per option and hide the real cause.
  ASSERT_FALSE(page.empty()) << DUVOZ_TEST_MANUAL_PAGE;
  for (const char *command : {"convert", "info", "trace", "batch", "encode"}) {
    const std::string help = runTool({command, "--help"}).out;
    // The search includes the bold macro, so a mention of the command in running text does not
    // count as its entry in the page.
    EXPECT_TRUE(contains(page, std::string(".B duvoz ") + command)) << command;
    for (const std::string &option : longOptions(help)) {
      // For --format the text looked for is \-\-format. An option written with bare hyphens in the
      // page is therefore reported as not there.
      std::string roff;  // each hyphen written \\- in the page
      for (char c : option) roff += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_TRUE(contains(page, roff)) << command << " " << option << " is not in the manual page";
    }
  }
  // The skip comes after the option checks, so those still run, and their failures still count, on
  // a machine without man.
  if (run("man", {"--version"}).exitCode != 0) GTEST_SKIP() << "man (man-db) is not installed: the page is not formatted";
  // The local file is formatted to groff's intermediate output and nothing is shown in a pager.
  // The fixed locale and the width of 80 keep warnings about characters or line breaks from
  // depending on the terminal of whoever runs the test.
  RunResult formatted = run("man", {"--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", DUVOZ_TEST_MANUAL_PAGE},
                            {"LC_ALL=C.UTF-8", "MANROFFSEQ=", "MANWIDTH=80"});
  EXPECT_EQ(formatted.exitCode, 0);
  // Formatting warnings go to stderr and need not change the exit status, so the empty stderr is
  // what proves their absence.
  EXPECT_EQ(formatted.err, "");
}

// A mistake on the command line: one line that names it and the help that
// explains, exit 1. A command line without a command is one (a script that
// forgot its file must not succeed): the usage on stderr.
TEST(Tool, CommandLineMistakesAreNamed) {
  // The message is the whole first line of stderr, not a part of it.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The cases cover an unknown command with a suggestion, surplus arguments (the one with a space
  // comes back quoted, the plain one does not), an unknown option, an input that was not given, a
  // value outside the allowed set, an option without its value, and two command lines that name no
  // command.
  const Case cases[] = {
      {{"conver", "x.img"},
       "duvoz: unknown command \"conver\" (did you mean convert?); the commands are convert, info, trace, batch, "
       "encode (see duvoz --help)"},
      {{"convert", "a.img", "b", "c d"}, "duvoz: unexpected arguments b \"c d\" (see duvoz convert --help)"},
      {{"info", "--bogus", "a.img"}, "duvoz: unexpected argument --bogus (see duvoz info --help)"},
      {{"convert"}, "duvoz: input is required (see duvoz convert --help)"},
      {{"convert", "a.img", "-f", "gif"}, "duvoz: --format: gif not in {png,pnm,tiff} (see duvoz convert --help)"},
      {{"convert", "a.img", "-o"}, "duvoz: --output: 1 required TEXT missing (see duvoz convert --help)"},
      {{}, "Usage: duvoz COMMAND ARGUMENTS..."},
      {{"--module", "x.so"}, "Usage: duvoz COMMAND ARGUMENTS..."},
  };
  for (const Case &c : cases) {
    RunResult r = runTool(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.message;
    // Nothing may reach standard output, where a script would take it for a result.
    EXPECT_EQ(r.out, "") << c.message;
    // The assertion protects the index 0 below and ends the test when nothing was printed.
    ASSERT_FALSE(lines(r.err).empty()) << c.message;
    // Only the first line is compared, since the usage shown for a missing command may run on for
    // more lines.
    EXPECT_EQ(lines(r.err)[0], c.message);
  }
}

// A plain convert command line is read without the option parser; any
// other spelling goes through it. Both must do the same: each pair differs
// only in a spelling that only the parser takes.
TEST(Tool, PlainCommandLinesDoWhatTheParserDoes) {
  ScratchDir dir;
  writeFile(dir / "pic.img", monoImage(4));
  // Twelve planes make a picture that is refused without --force and converted with a warning when
  // forced, so one file serves the refusal, warning and --strict cases below.
  writeFile(dir / "twelve.img", imgFile(ImgHeader{.planes = 12, .width = 16, .height = 1}, ImgCodes().solid(false, 8)));
  const std::string pic = (dir / "pic.img").string(), twelve = (dir / "twelve.img").string();
  // Because it repeats the default, adding this option changes the way the command line is read
  // but not the limit in force.
  const std::string parserOnly = "--max-input-bytes=1073741824";  // the default value, spelled with '='
  struct Case {
    // Two spellings of the same request, the first for the direct reading and the second for the
    // parser.
    std::vector<std::string> plain, parsed;
  };
  // Besides successful conversions in PNG, PNM and TIFF, the pairs cover a refused picture, a
  // forced one, a forced one under --strict and a missing input, so messages and exit statuses are
  // compared as well as pictures.
  const Case cases[] = {
      {{"convert", pic, "-o", "-"}, {"convert", pic, "--output=-"}},
      {{"convert", "-f", "pnm", pic, "--output", "-"}, {"convert", pic, "--format=pnm", "-o", "-"}},
      {{"--module", modulePath(), "convert", pic, "-o", "-", "--format", "tiff"},
       {"convert", pic, "-o", "-", "--format", "tiff", "--module=" + modulePath()}},
      {{"convert", twelve, "-o", "-"}, {"convert", twelve, "-o", "-", parserOnly}},
      {{"convert", twelve, "--force", "-o", "-"}, {"convert", twelve, "--force", "-o", "-", parserOnly}},
      {{"convert", twelve, "--force", "--strict", "-o", "-"}, {"convert", twelve, "--force", "--strict=true", "-o", "-"}},
      {{"convert", (dir / "missing.img").string(), "-o", "-"}, {"convert", (dir / "missing.img").string(), "--output=-"}},
  };
  for (const Case &c : cases) {
    // Each plain command line has at least two arguments, so index 1 exists. In the case that
    // begins with --module it is the module's path and not the input.
    const std::string what = c.plain[1] + " " + c.plain.back();
    RunResult plain = runTool(c.plain), parsed = runTool(c.parsed);
    EXPECT_EQ(plain.exitCode, parsed.exitCode) << what;
    EXPECT_EQ(plain.err, parsed.err) << what;
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing two binary pictures.
    EXPECT_TRUE(plain.out == parsed.out) << what;
    // Two processes that both printed nothing would count as equal above. Each case has to yield a
    // picture on stdout or a message on stderr for the comparison to mean something.
    EXPECT_FALSE(plain.err.empty() && plain.out.empty()) << what;
  }
}

// --version: the tool's and the module's version and where the module was
// loaded from; not the module's fixed information stamp, the same for every
// build, which would read as a build date.
TEST(Tool, VersionNamesTheToolTheModuleAndItsFile) {
  RunResult r = runTool({"--version"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto shown = lines(r.out);
  // Two lines exactly, checked before either is indexed.
  ASSERT_EQ(shown.size(), 2u) << r.out;
  EXPECT_TRUE(startsWith(shown[0], "duvoz ")) << shown[0];
  // Six is the length of the word duvoz and its blank, so what is left is the bare version, which
  // the module's line must repeat.
  const std::string version = shown[0].substr(6);
  // The canonical path has its symbolic links resolved, so the tool is expected to report the real
  // location of the module file.
  EXPECT_EQ(shown[1], "module " + version + ", " + std::filesystem::canonical(modulePath()).string());
  EXPECT_FALSE(contains(r.out, "1995"));
}

// Each sample is converted twice, and the extension of the output name is what picks the format.
// With --force, kinds that are normally refused are decoded as well.
TEST(Tool, EverySampleConvertsWithoutACrash) {
  auto samples = duvoz::testhost::sampleFiles();
  if (samples.empty()) GTEST_SKIP() << "no sample files in " << duvoz::testhost::samplesDir();
  ScratchDir out;
  for (const auto &sample : samples) {
    for (const char *ext : {".png", ".pnm"}) {
      // Output names come from the stem alone, so the file count at the end holds as long as no
      // two samples share a stem.
      auto target = out / (sample.stem().string() + ext);
      RunResult r = runTool({"convert", "--force", sample.string(), "-o", target.string()});
      // 2: written with a warning (a damaged sample, a forced layout), which it then names.
      EXPECT_TRUE(r.exitCode == 0 || (r.exitCode == 2 && contains(r.err, ": warning: "))) << sample << ": " << r.err;
      std::string written = fileText(target);
      // PNG is known by its signature. A PNM output may be P4 for black and white or P6 for
      // colour, depending on the sample.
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
  // The status -1 is taken to mean that the program could not be started. Any other status, even a
  // failing one, counts as installed.
  if (run("gemtopnm", {"--version"}).exitCode == -1) GTEST_SKIP() << "netpbm's gemtopnm is not installed";
  ScratchDir out;
  // Counts the samples that reached the comparison, since those that are not of the mono kind are
  // passed over.
  int compared = 0;
  for (const auto &sample : samples) {
    // One plane as the module reads it: bild0005.img's plane word 1 is 24-bit colour.
    if (duvoz::host::classifyVariant(duvoz::host::readRawImgHeader(sample.string())).rule.kind != KIND_MONO) continue;
    RunResult ours = runTool({"convert", sample.string(), "--format", "pnm", "-o", "-"});
    RunResult theirs = run("gemtopnm", {sample.string()});
    // Status 2 is not accepted here: a picture written with a warning is no sound basis for a
    // comparison of pixels.
    ASSERT_EQ(ours.exitCode, 0) << sample << ": " << ours.err;
    ASSERT_EQ(theirs.exitCode, 0) << sample << ": " << theirs.err;
    Pbm a = parsePbm(ours.out), b = parsePbm(theirs.out);
    EXPECT_EQ(a.width, b.width) << sample;
    EXPECT_EQ(a.height, b.height) << sample;
    // The rasters are compared through EXPECT_TRUE so that a difference does not print them.
    EXPECT_TRUE(a.bits == b.bits) << sample << ": pixels differ from gemtopnm";
    ++compared;
  }
  // If every sample were passed over, the loop would succeed without having compared anything.
  EXPECT_GT(compared, 0);
}

// One picture is written in four ways. The two written to files then serve as the reference for
// the two sent to standard output.
TEST(Tool, WritesPngOrPnmByNameFormatOrToStandardOutput) {
  ScratchDir dir;
  writeFile(dir / "pic.img", monoImage(1));
  RunResult r = runTool({"convert", (dir / "pic.img").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(startsWith(fileText(dir / "pic.png"), kPngSignature));  // default name beside the input

  ASSERT_EQ(runTool({"convert", (dir / "pic.img").string(), "-o", (dir / "x.pbm").string()}).exitCode, 0);
  // The name x.pbm alone selects PNM, and the header must give the size passed to monoImage by
  // default, 64 x 16.
  EXPECT_TRUE(startsWith(fileText(dir / "x.pbm"), "P4\n64 16\n"));

  RunResult toStdout = runTool({"convert", (dir / "pic.img").string(), "-o", "-"});
  EXPECT_EQ(toStdout.exitCode, 0);
  EXPECT_TRUE(startsWith(toStdout.out, kPngSignature));
  // Standard output has no extension to go by, so the format is PNG as for the default name, and
  // the bytes must be the same as in the file.
  EXPECT_EQ(toStdout.out, fileText(dir / "pic.png"));
  RunResult pnm = runTool({"convert", (dir / "pic.img").string(), "--format", "pnm", "-o", "-"});
  // Choosing the format with --format gives the same bytes as choosing it by the output name.
  EXPECT_EQ(pnm.out, fileText(dir / "x.pbm"));
}

// Every refusal: one line on stderr that names the file and the reason, a
// non-zero exit, and no output file (nor a temporary one) left behind.
TEST(Tool, EveryErrorIsOneLineANonZeroExitAndNoOutput) {
  ScratchDir dir;
  writeFile(dir / "good.img", monoImage(2));
  // The first two words look right, version 1 and header length 8, but the file ends in the middle
  // of the third word, well short of the 16 bytes it announces.
  writeFile(dir / "tiny.img", {0, 1, 0, 8, 0});
  writeFile(dir / "empty.img", {});
  writeFile(dir / "twelveplanes.img", imgFile(ImgHeader{.planes = 12, .width = 16, .height = 2}, ImgCodes().solid(false, 8)));
  // The numbers expected for this file are its first letters read as big-endian words: "A " is
  // 0x4120 = 16672, "te" is 0x7465 = 29797 and "xt" is 0x7874 = 30836.
  const std::string text = "A text file is not a picture.\n";
  writeFile(dir / "text.img", std::vector<uint8_t>(text.begin(), text.end()));
  // The header is well formed but the width is 0, which has to be told apart from a file that is
  // no IMG at all.
  writeFile(dir / "zero.img", imgFile(ImgHeader{.planes = 1, .width = 0, .height = 5}, ImgCodes()));
  // It exists but is no shared library, so it gives "module not loadable", while a path that does
  // not exist gives "module not found".
  writeFile(dir / "notamodule.so", {'n', 'o'});
  // Successful output would land in this folder, apart from the inputs, so a leftover is easy to
  // spot.
  std::filesystem::create_directory(dir / "out");
  std::string good = (dir / "good.img").string();
  std::string out = (dir / "out" / "result.png").string();

  struct Case {
    std::vector<std::string> args;
    std::string named;   // the file the message must name
    std::string reason;  // part of the reason
  };
  // The picture of 64 x 16 = 1024 pixels exceeds the limit of 100. Failures of the module or of
  // the output path are still reported under the input's name, as a person running many
  // conversions needs. Output over the input file itself is refused before the input can be lost.
  std::vector<Case> cases = {
      {{"convert", (dir / "missing.img").string(), "-o", out}, "missing.img", "No such file or directory"},
      {{"convert", dir.path().string(), "-o", out}, dir.path().string(), "is a directory"},
      {{"convert", (dir / "tiny.img").string(), "-o", out}, "tiny.img", "not a GEM IMG file"},
      {{"convert", (dir / "empty.img").string(), "-o", out}, "empty.img", "not a GEM IMG file"},
      {{"convert", good, "--max-pixels", "100", "-o", out}, "good.img", "image too large"},
      {{"convert", (dir / "twelveplanes.img").string(), "-o", out}, "twelveplanes.img",
       "this kind of IMG file is not shown: its colours would be wrong; --force converts it anyway"},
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
    // Each case has at least two arguments, so both indexes are valid.
    std::string what = c.args[0] + " " + c.args[1];
    EXPECT_NE(r.exitCode, 0) << what;
    auto errLines = lines(r.err);
    // One line exactly, checked before it is indexed. The test ends here if the tool printed
    // nothing or several lines.
    ASSERT_EQ(errLines.size(), 1u) << what << ": " << r.err;
    EXPECT_TRUE(startsWith(errLines[0], "duvoz: ")) << errLines[0];
    EXPECT_TRUE(contains(errLines[0], c.named)) << errLines[0];
    EXPECT_TRUE(contains(errLines[0], c.reason)) << errLines[0];
    // Forcing cannot turn another kind of file into a picture, as the forced text.img case shows,
    // so the message must not suggest it.
    if (contains(errLines[0], "not a GEM IMG file")) {
      EXPECT_FALSE(contains(errLines[0], "--force")) << errLines[0];
    }
    // Checked after each command, so that a leftover is blamed on the command that made it. The
    // exact list also shows that no input was removed and that the folder "nowhere" was not
    // created for the output.
    EXPECT_TRUE(dir.names() == (std::vector<std::string>{"empty.img", "good.img", "notamodule.so", "out", "text.img",
                                                          "tiny.img", "twelveplanes.img", "zero.img"}))
        << what << " left a file behind";
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out")) << what << " left a file behind";
  }
}

// As root every file is readable, so these cases run as the unprivileged
// user nobody (through setpriv), in a folder of its own under /tmp that
// nobody can enter, with its own copy of the tool and the module: the
// checkout may lie where nobody cannot reach (a home folder of mode 700).
class AsNobody {
 public:
  AsNobody() {
    // mkdtemp replaces the six X characters in place, so it needs a string it can write to.
    std::string pattern = "/tmp/duvoz-unreadable-XXXXXX";
    // A throw here leaves nothing to clean up, because no folder was made.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    using std::filesystem::perms;
    // mkdtemp makes a folder of mode 700. Mode 755 lets nobody enter it and run the copies, while
    // writing stays with the owner.
    std::filesystem::permissions(dir_, perms::owner_all | perms::group_read | perms::group_exec |
                                           perms::others_read | perms::others_exec);
    // The copy keeps the permission bits of the source, so the tool stays executable.
    std::filesystem::copy_file(toolPath(), dir_ / "duvoz");
    std::filesystem::copy_file(modulePath(), dir_ / "libduvoz_oza.so");
  }
  ~AsNobody() {
    // Taking the error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // The object owns its folder. With two copies, the first one destroyed would delete it under the
  // other.
  AsNobody(const AsNobody &) = delete;
  AsNobody &operator=(const AsNobody &) = delete;

  // Why the case cannot run here, or empty.
  static std::string unavailable() {
    // Only root needs setpriv: for an ordinary user the permission bits already apply to the test
    // process itself.
    if (::geteuid() == 0 && run("setpriv", {"--version"}).exitCode != 0) return "setpriv (util-linux) is not installed";
    return {};
  }
  // Joins a path and creates nothing. The name may contain slashes, as in "in/locked".
  std::filesystem::path operator/(const std::string &name) const { return dir_ / name; }

  // Inside this class the name hides the free runTool, so these cases start the copy in the folder
  // instead of the tool in the checkout.
  RunResult runTool(const std::vector<std::string> &args) const {
    // Names the copied module outright, so the tool need not look for one where nobody may have no
    // access.
    const std::vector<std::string> env = {"DUVOZ_MODULE=" + (dir_ / "libduvoz_oza.so").string()};
    if (::geteuid() != 0) return run((dir_ / "duvoz").string(), args, env);
    // Root's supplementary groups are cleared too, since they could otherwise still grant access.
    // The tool's path comes last because setpriv takes the first word that is no option as the
    // program to run.
    std::vector<std::string> asNobody = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", (dir_ / "duvoz").string()};
    // Appended behind the program, so that these are read by the tool and not by setpriv.
    asNobody.insert(asNobody.end(), args.begin(), args.end());
    return run("setpriv", asNobody, env);
  }

 private:
  // Set once the folder exists, and removed with everything in it by the destructor.
  std::filesystem::path dir_;
};

TEST(Tool, UnreadableInputIsReported) {
  if (auto why = AsNobody::unavailable(); !why.empty()) GTEST_SKIP() << why;
  AsNobody dir;
  writeFile(dir / "locked.img", monoImage(3));
  // The mode is taken away after the content is written, or an ordinary user could not write the
  // file.
  std::filesystem::permissions(dir / "locked.img", std::filesystem::perms::none);
  RunResult r = dir.runTool({"convert", (dir / "locked.img").string(), "-o", (dir / "x.png").string()});
  EXPECT_EQ(r.exitCode, 1);
  // Under root, nobody cannot write to this folder either, so a message about locked.img and not
  // about x.png shows that the input is opened first.
  EXPECT_EQ(lines(r.err), std::vector<std::string>{"duvoz: " + (dir / "locked.img").string() + ": Permission denied"});
  EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
}

// A folder the batch cannot read is a failure with its reason, never a
// silent skip that reports every file converted.
TEST(Tool, BatchReportsAFolderItCannotRead) {
  if (auto why = AsNobody::unavailable(); !why.empty()) GTEST_SKIP() << why;
  AsNobody dir;
  // Creates both the outer folder and the one that is locked later.
  std::filesystem::create_directories(dir / "in/locked");
  writeFile(dir / "in/good.img", monoImage(3));
  writeFile(dir / "in/locked/a.img", monoImage(3));
  writeFile(dir / "in/locked/b.img", monoImage(3));
  std::filesystem::permissions(dir / "in/locked", std::filesystem::perms::none);
  std::filesystem::create_directories(dir / "out");
  // The folder belongs to the user running the test, so it is opened to all for nobody to be able
  // to write the pictures.
  std::filesystem::permissions(dir / "out", std::filesystem::perms::all);
  RunResult r = dir.runTool({"batch", (dir / "in").string(), "-o", (dir / "out").string()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  auto errLines = lines(r.err);
  ASSERT_EQ(errLines.size(), 2u) << r.err;
  EXPECT_EQ(errLines[0], "duvoz: " + (dir / "in/locked").string() + ": cannot read directory: Permission denied");
  // The unreadable folder counts as one failed entry: 1 picture converted plus 1 folder failed
  // makes 2. The two pictures inside it cannot be seen and are not counted.
  EXPECT_TRUE(contains(errLines[1], "batch: 1 converted, 0 with warnings, 1 failed (of 2 files)")) << errLines[1];
  EXPECT_TRUE(std::filesystem::exists(dir / "out/good.png"));
  // An ordinary user cannot list a folder of mode 000 even as its owner, so the access is given
  // back for the clean-up to empty it.
  std::filesystem::permissions(dir / "in/locked", std::filesystem::perms::owner_all);
}

// The tool copied elsewhere with the module beside it under its plain name,
// as the README says, finds it there.
TEST(Tool, FindsTheModuleBesideItUnderItsPlainName) {
  ScratchDir dir;
  std::filesystem::copy_file(toolPath(), dir / "duvoz");
  std::filesystem::copy_file(modulePath(), dir / "libduvoz_oza.so");
  writeFile(dir / "pic.img", monoImage(7));
  // No --module option is given and no output name, so both the module and the place for pic.png
  // have to be worked out by the tool.
  RunResult r = run((dir / "duvoz").string(), {"convert", (dir / "pic.img").string()}, {"DUVOZ_MODULE="});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "pic.png"));
  // A successful conversion alone does not tell which module was used. The path shown by --version
  // proves that it was the copy in this folder.
  EXPECT_TRUE(contains(run((dir / "duvoz").string(), {"--version"}, {"DUVOZ_MODULE="}).out,
                       (dir / "libduvoz_oza.so").string()));
}

// The same twelve-plane picture that is refused elsewhere is written here, and the reason for the
// refusal turns into the text of the warning.
TEST(Tool, ForceConvertsAMismatchedKindWithAWarning) {
  ScratchDir dir;
  writeFile(dir / "twelve.img", imgFile(ImgHeader{.planes = 12, .width = 16, .height = 1}, ImgCodes().solid(false, 8)));
  RunResult r = runTool({"convert", "--force", (dir / "twelve.img").string()});
  EXPECT_EQ(r.exitCode, 2);  // written, with a warning
  EXPECT_TRUE(contains(r.err, "warning: has 12 planes")) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "twelve.png"));
}

// The module complements every byte of a 24-bit line; the picture shows
// the file's colours.
TEST(Tool, TwentyFourBitLinesShowTheFilesColours) {
  ScratchDir dir;
  // Two pixels of three bytes each. The values include 0xFF and 0x00, and none is its own
  // complement, so an inverted picture cannot pass: 0x12 would show as 0xED.
  const std::vector<uint8_t> colours = {0x12, 0x34, 0x56, 0xFF, 0x00, 0x80};
  writeFile(dir / "rgb.img", imgFile(ImgHeader{.headerLength = 9, .planes = 24, .width = 2, .height = 1, .word8 = 0},
                                     ImgCodes().bits(colours)));
  RunResult r = runTool({"convert", (dir / "rgb.img").string(), "--format", "pnm", "-o", "-"});
  ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 2) << r.err;  // 2: the module reads past these bytes
  // P6 stores red, green and blue with a maximum of 255. Building the string from iterators keeps
  // the zero byte, at which a C string would end.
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

  // A separate output name is used because cut.png already exists from the run above and would
  // hide a failure to withhold the output.
  RunResult strict = runTool({"convert", "--strict", cut, "-o", (dir / "strict.png").string()});
  EXPECT_EQ(strict.exitCode, 1);
  // The same reason as before, but without the word warning and with the option that made it
  // fatal.
  EXPECT_EQ(lines(strict.err), (std::vector<std::string>{"duvoz: " + cut + ": data ends in line 3 of 10 (--strict)"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "strict.png"));

  // Only a scan decodes the data, so plain info could not report where it ends.
  RunResult info = runTool({"info", "--scan", cut});
  EXPECT_TRUE(contains(info.out, "data ends early: yes, in line 3 of 10")) << info.out;

  // A batch in which only warnings occurred exits 2 and counts them apart.
  std::filesystem::create_directories(dir / "in");
  writeFile(dir / "in" / "good.img", monoImage(5));
  writeFile(dir / "in" / "cut.img", bytes);
  RunResult batch = runTool({"batch", (dir / "in").string(), "-o", (dir / "out").string()});
  EXPECT_EQ(batch.exitCode, 2) << batch.err;
  EXPECT_TRUE(contains(batch.err, "batch: 1 converted, 1 with warnings, 0 failed (of 2 files)")) << batch.err;
  // A fresh output folder again, so that the cut.png of the first batch cannot be mistaken for one
  // written here.
  RunResult strictBatch = runTool({"batch", "--strict", (dir / "in").string(), "-o", (dir / "strict").string()});
  EXPECT_EQ(strictBatch.exitCode, 1) << strictBatch.err;
  // The damaged file moves from the warnings to the failures, while the good one is still
  // converted: --strict does not stop the batch.
  EXPECT_TRUE(contains(strictBatch.err, "batch: 1 converted, 0 with warnings, 1 failed (of 2 files)")) << strictBatch.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "strict" / "cut.png"));
}

// One file: every detail, in words (no internal kind numbers); several: a
// line each, as pamfile and identify; the --force advice once, on stderr.
TEST(Tool, InfoShowsEveryDetailOfOneFileAndALineEachForSeveral) {
  ScratchDir dir;
  writeFile(dir / "a.img", monoImage(5));
  // Unequal pixel sides make the two resolutions and the aspect ratio differ, so swapped values
  // would be noticed.
  writeFile(dir / "b.img", imgFile(ImgHeader{.planes = 12, .pixelWidth = 169, .pixelHeight = 372, .width = 16, .height = 1},
                                   ImgCodes().solid(false, 8)));
  const std::string a = (dir / "a.img").string(), b = (dir / "b.img").string();
  RunResult one = runTool({"info", a});
  EXPECT_EQ(one.exitCode, 0) << one.err;
  // The whole text is compared, spacing included. The resolution is 25400 µm per inch divided by
  // the pixel side: 25400 / 85 = 298.8. The file size is taken from the file itself.
  EXPECT_EQ(one.out, a + "\n"
                     "  size:            64 x 16 pixels\n"
                     "  colours:         black and white\n"
                     "  pixel size:      85 x 85 µm (298.8 x 298.8 dpi, aspect ratio 1 : 1.000)\n"
                     "  variant:         plain\n"
                     "  layout:          1 plane\n"
                     "  module delivers: 1 bit per pixel, black and white\n"
                     "  header words:    version 1, header length 8 words, planes 1, pattern length 2, pixel 85 x 85 µm, "
                     "64 x 16 pixels\n"
                     "  file size:       " + std::to_string(std::filesystem::file_size(a)) + " bytes\n"
                     "  data starts at:  byte 16\n"
                     "  data ends early: not checked (--scan decodes the picture to find out)\n");
  EXPECT_EQ(one.err, "");
  EXPECT_TRUE(contains(runTool({"info", "--scan", a}).out, "data ends early: no"));

  RunResult several = runTool({"info", a, b});
  // A picture that convert would refuse is no error for info, which describes it and exits 0.
  EXPECT_EQ(several.exitCode, 0) << several.err;
  const auto shown = lines(several.out);
  ASSERT_EQ(shown.size(), 2u) << several.out;
  EXPECT_EQ(shown[0], a + ": 64 x 16 pixels, black and white; plain, 1 plane; pixels 85 x 85 µm");
  EXPECT_TRUE(startsWith(shown[1], b + ": 16 x 1 pixels, ")) << shown[1];
  EXPECT_TRUE(contains(shown[1], "; pixels 169 x 372 µm; not converted: has 12 planes")) << shown[1];
  // The advice goes to stderr, so standard output keeps exactly one line per file for scripts that
  // read it.
  EXPECT_EQ(lines(several.err),
            std::vector<std::string>{"duvoz: convert --force converts the file whose colours would come out wrong anyway"});

  // --brief gives the short form even for one file, and --long below gives the full form for
  // several.
  EXPECT_EQ(lines(runTool({"info", "--brief", a}).out).size(), 1u);
  RunResult full = runTool({"info", "--long", a, b});
  // For sides of 169 and 372 µm: 25400 / 169 = 150.3, 25400 / 372 = 68.3 and 372 / 169 = 2.201.
  EXPECT_TRUE(contains(full.out, "pixel size:      169 x 372 µm (150.3 x 68.3 dpi, aspect ratio 1 : 2.201)")) << full.out;
  EXPECT_TRUE(contains(full.out, "  not converted:   has 12 planes")) << full.out;
  for (const char *internal : {"(4)", "mono", " um"}) EXPECT_FALSE(contains(one.out, internal)) << internal;
  EXPECT_FALSE(contains(full.out, " um"));
}

// Refusals that --force would convert: each line names its file and reason,
// the advice comes once.
TEST(Tool, BatchGivesTheForceAdviceOnce) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "in");
  for (const char *name : {"a.img", "b.img"})
    writeFile(dir / "in" / name, imgFile(ImgHeader{.planes = 12, .width = 16, .height = 1}, ImgCodes().solid(false, 8)));
  RunResult r = runTool({"batch", (dir / "in").string(), "-o", (dir / "out").string()});
  EXPECT_EQ(r.exitCode, 1);
  const auto errLines = lines(r.err);
  // Two refusals, the advice and the summary, in that order.
  ASSERT_EQ(errLines.size(), 4u) << r.err;
  // Both files are refused for the same reason, so the check does not depend on which of them is
  // reported first.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(contains(errLines[i], "this kind of IMG file is not shown: its colours would be wrong")) << errLines[i];
    EXPECT_FALSE(contains(errLines[i], "--force")) << errLines[i];
  }
  EXPECT_EQ(errLines[2], "duvoz: --force converts the 2 files whose colours would come out wrong anyway");
  EXPECT_TRUE(contains(errLines[3], "batch: 0 converted, 0 with warnings, 2 failed (of 2 files)")) << errLines[3];
}

// The variant, the colours and the layout of the real files, as `info`
// names them; what the module delivers agrees with where the colours come
// from (a palette applied for 8 planes, sent for 2 to 4).
TEST(Tool, InfoNamesTheVariantOfTheSamples) {
  if (duvoz::testhost::sampleFiles().empty()) GTEST_SKIP() << "no sample files in " << duvoz::testhost::samplesDir();
  struct Case {
    const char *file, *variant, *colours, *layout, *delivered;
  };
  // Variant and layout are the complete values. Colours and delivered may be just the beginning of
  // what is printed.
  const Case cases[] = {
      {"fc1.img", "plain", "black and white", "1 plane", "1 bit per pixel"},
      {"mednopal.img", "plain", "4 colours from the module's four-plane palette", "2 planes", "4-bit palette indices"},
      {"bg_pic.img", "ST palette header", "4 colours from the header's 16 Atari ST palette words", "2 planes",
       "4-bit palette indices"},
      {"jinnee4.img", "XIMG", "16 colours from the header's XIMG palette", "4 planes", "4-bit palette indices"},
      {"new8.img", "XIMG", "256 colours from the header's XIMG palette", "8 planes",
       "24-bit RGB, the file's colours already applied"},
      {"donna.img", "XIMG", "256 colours from the header's XIMG palette", "8 planes",
       "24-bit RGB, the file's colours already applied"},
      {"xaaes_slide.img", "XIMG without palette", "256 grey levels", "8 planes", "24-bit RGB, the file's colours"},
      {"t2_ic2.img", "XIMG without palette", "true colour, 24 bits per pixel", "chunky, 24 bits per pixel", "24-bit RGB"},
      {"test16.img", "XIMG without palette", "true colour, 16 bits per pixel", "chunky, 16 bits per pixel", "24-bit RGB"},
      {"stsorry.img", "ST palette header", "16 colours from the header's 16 Atari ST palette words", "4 planes",
       "4-bit palette indices"},
      {"teststtt.img", "STTT", "16 colours from the header's 16 Atari ST palette words", "4 planes",
       "4-bit palette indices"},
      {"fsnap32k.img", "TIMG", "true colour, 15 bits per pixel", "15 planes", "24-bit RGB"},
      {"fsnap16.img", "XIMG", "16 colours from the header's XIMG palette", "4 planes, coded as one stream",
       "4-bit palette indices"},
      {"vramsnap.img", "plain", "16 colours from the module's four-plane palette", "4 planes, coded as one stream",
       "4-bit palette indices"},
      {"16color.img", "9-word", "16 colours from the module's four-plane palette", "4 planes", "4-bit palette indices"},
      {"16gray.img", "9-word", "16 evenly spaced grey levels, value 0 white", "4 planes", "4-bit palette indices"},
      {"bild0005.img", "9-word", "true colour, 24 bits per pixel", "chunky, 24 bits per pixel (B, G, R), every count x 3",
       "24-bit RGB"},
  };
  for (const Case &c : cases) {
    // Adds the sample's name to any failure in this turn of the loop.
    SCOPED_TRACE(c.file);
    RunResult r = runTool({"info", (duvoz::testhost::samplesDir() / c.file).string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The label with its padding in front and the line end behind pin the whole value. Without the
    // line end, "XIMG" would also accept "XIMG without palette".
    EXPECT_TRUE(contains(r.out, std::string("  variant:         ") + c.variant + "\n")) << r.out;
    // No line end is added here, because more text may follow, as ", black and white" does after
    // "1 bit per pixel" in the module line.
    EXPECT_TRUE(contains(r.out, std::string("  colours:         ") + c.colours)) << r.out;
    EXPECT_TRUE(contains(r.out, std::string("  layout:          ") + c.layout + "\n")) << r.out;
    EXPECT_TRUE(contains(r.out, std::string("  module delivers: ") + c.delivered)) << r.out;
  }
}

// The lines of a trace, without the open/save/restore notes.
std::vector<std::string> outputCalls(const std::string &trace) {
  // The order of the trace is kept, so comparing two results also compares the order of the calls.
  std::vector<std::string> calls;
  for (const auto &line : lines(trace))
    if (!startsWith(line, "#") && !contains(line, "SORTN_BREAK")) calls.push_back(line);
  return calls;
}

TEST(Tool, TraceShowsTheCallsAndResumesIntoAFreshRecord) {
  ScratchDir dir;
  ImgCodes codes;
  // One literal line counts four times and three count once: 4 + 3 = 7, the height in the header.
  codes.bits({1, 2}).repeat(4).bits({3, 4}).bits({5, 6}).bits({7, 8});
  writeFile(dir / "t.img", imgFile(ImgHeader{.planes = 1, .width = 16, .height = 7}, codes));
  std::string in = (dir / "t.img").string();
  RunResult plain = runTool({"trace", in});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  auto calls = lines(plain.out);
  // Makes the index 1 and the call to back() below valid.
  ASSERT_GE(calls.size(), 4u);
  EXPECT_TRUE(startsWith(calls[1], "26 SORTN_SECTION_KIND kind=4"));
  // The trace shows the bytes as the module delivers them, each complemented: 01 02 in the file
  // becomes fe fd.
  EXPECT_TRUE(contains(plain.out, "40 SORTN_SCAN_LINE line=1 bytes=2 hex=fefd"));
  EXPECT_TRUE(contains(calls.back(), "13 SORTN_BREAK kind=2"));

  for (const char *every : {"1", "2", "3"}) {
    RunResult resumed = runTool({"trace", "--stop-every", every, in});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    // Proves that the run really stopped and was restored. Otherwise the comparison below would
    // set two uninterrupted runs against each other.
    EXPECT_TRUE(contains(resumed.out, "# save seekPos="));
    EXPECT_TRUE(contains(resumed.out, "# restore"));
    // Wherever the run is interrupted, the same calls must come in the same order, with none lost
    // or repeated at a stop.
    EXPECT_EQ(outputCalls(resumed.out), outputCalls(plain.out)) << "stopping every " << every;
  }

  RunResult json = runTool({"trace", "--json", "--digest", "--stop-every", "3", in});
  ASSERT_EQ(json.exitCode, 0);
  for (const auto &line : lines(json.out)) {
    // Each line is an object of its own. An empty line fails the first test, so back() is not
    // called on it.
    EXPECT_TRUE(startsWith(line, "{") && line.back() == '}') << line;
    // With --digest a hash stands in for the pixel bytes, which must then not be printed as well.
    EXPECT_FALSE(contains(line, "\"hex\"")) << line;
  }
  // The text stops at the opening quote of the hash, so its value is not fixed here.
  EXPECT_TRUE(contains(json.out, "{\"id\":40,\"name\":\"SORTN_SCAN_LINE\",\"line\":1,\"bytes\":2,\"fnv1a64\":\""));
  EXPECT_TRUE(contains(json.out, "{\"event\":\"save\",\"seekPos\":"));
}

// The record and the file are all a second process needs to finish the image.
TEST(Tool, StopSaveAndResumeInASecondProcessGivesTheSamePng) {
  ScratchDir dir;
  writeFile(dir / "gen.img", monoImage(6, 200, 90));
  // The generated picture is always in the list, so the test has work to do even where no sample
  // is installed.
  std::vector<std::filesystem::path> files{dir / "gen.img"};
  // Plane lines, and the one-stream layouts: version 3 (fsnap16, vramsnap),
  // TIMG (fsnap32k) and the count-scaled 24-bit file (bild0005).
  for (const char *name : {"pc_duck.img", "jinnee4.img", "udo_blank.img", "vision.img", "16gray.img", "fsnap16.img",
                           "vramsnap.img", "fsnap32k.img", "bild0005.img"}) {
    auto sample = duvoz::testhost::samplesDir() / name;
    if (std::filesystem::exists(sample)) files.push_back(sample);
  }
  for (const auto &file : files) {
    // The three names are used again for each file, so every turn overwrites what the one before
    // it left.
    auto straight = dir / "straight.png", resumed = dir / "resumed.png", state = dir / "state.bin";
    ASSERT_EQ(runTool({"convert", file.string(), "-o", straight.string()}).exitCode, 0) << file;
    RunResult first = run(DUVOZ_TEST_RESUME_HELPER, {"stop", file.string(), "37", state.string()});
    // The test must end if this process fails, or the next one could resume from the state of the
    // previous file.
    ASSERT_EQ(first.exitCode, 0) << file << ": " << first.err;
    // Only the picture and the saved state are handed over, and nothing survives in memory from
    // the first process.
    RunResult second = run(DUVOZ_TEST_RESUME_HELPER, {"resume", file.string(), state.string(), resumed.string()});
    ASSERT_EQ(second.exitCode, 0) << file << ": " << second.err;
    // The PNG files are compared byte for byte, so a line lost, doubled or altered at the join is
    // found.
    EXPECT_TRUE(readFile(straight) == readFile(resumed)) << file;
  }
}

// Many small pictures, one broken file and one with a foreign name go through four jobs, and the
// counts, messages and output tree are then checked against each other.
TEST(Tool, BatchConvertsTheRestAndReportsTheBrokenFile) {
  ScratchDir dir;
  auto in = dir / "in";
  std::filesystem::create_directories(in / "sub");
  const int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) {
    // Some in a subfolder and some with an upper-case extension.
    std::string name = "pic" + std::to_string(i) + (i % 3 == 0 ? ".IMG" : ".img");
    // Odd numbers go to the subfolder and multiples of three get the upper-case extension, so all
    // four combinations occur: pic3 becomes sub/pic3.IMG and pic0 becomes pic0.IMG.
    writeFile((i % 2 ? in / "sub" : in) / name, monoImage(i, 48, 12));
  }
  writeFile(in / "broken.img", {0x00, 0x01, 0x00});
  writeFile(in / "notes.txt", {'x'});  // not an IMG name: ignored
  auto out = dir / "out";
  RunResult r = runTool({"batch", in.string(), "-o", out.string(), "-j", "4"});
  EXPECT_EQ(r.exitCode, 1);
  auto errLines = lines(r.err);
  // One line for the broken file and one for the summary; notes.txt must not cause a message.
  ASSERT_EQ(errLines.size(), 2u) << r.err;
  EXPECT_TRUE(contains(errLines[0], "broken.img: not a GEM IMG file")) << errLines[0];
  // 300 pictures and the broken one make 301. The text file is not counted.
  EXPECT_TRUE(contains(errLines[1], "batch: 300 converted, 0 with warnings, 1 failed (of 301 files)")) << errLines[1];

  // Counts through all subfolders, and the extension check in the loop catches a temporary file
  // left by one of the jobs.
  size_t converted = 0;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(out))
    if (entry.is_regular_file()) {
      ++converted;
      EXPECT_EQ(entry.path().extension(), ".png");
    }
  // The braces are allowed because the constant's value is known to fit, and they give both sides
  // an unsigned type.
  EXPECT_EQ(converted, size_t{kFiles});
  // An odd number, so its input lies in the subfolder, which has to be mirrored below the output
  // folder.
  EXPECT_TRUE(std::filesystem::exists(out / "sub" / "pic1.png"));
  // Made from pic0.IMG: the upper-case extension is replaced, not kept or added to.
  EXPECT_TRUE(std::filesystem::exists(out / "pic0.png"));

  // A batch also takes a single file in place of a folder. With nothing failed the status is 0,
  // and the picture goes straight into the output folder.
  RunResult clean = runTool({"batch", (in / "pic0.IMG").string(), "-o", (dir / "one").string()});
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "one" / "pic0.png"));
}

}  // namespace
}  // namespace duvoz::hosttest
