// SPDX-License-Identifier: MIT
// Generated files of every image kind and layout, with random code streams
// (scan-line runs, patterns, bit strings, solid runs, data that ends early;
// for the TIMG and version-3 streams codes that run across lines and keep
// bytes of the line above; the 9-word headers whose plane word does not fit
// their kind): decoding with a stop at every break and going straight on, with a
// save at every break brought back later into a fresh record, and through
// the whole-decode driver's resume in a new record, all give the lines of an
// uninterrupted decode, inside vertical repeats as well; and for the layouts
// the model reads, those lines are the model's (for the new layouts, their
// pixels).
#include "tests/img/img_session.h"
#include "tests/img/reference_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace duvoz::imgtest {
namespace {

using testhost::ImgHeader;
using testhost::imgFile;

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  std::vector<uint8_t> file(std::string &description) {
    ImgHeader h;
    const unsigned kind = pick(7);
    if (kind >= 4) return variantFile(kind, description);
    h.patternLength = static_cast<uint16_t>(chance(10) ? 0 : chance(10) ? 8 + pick(40) : 1 + pick(4));
    h.height = static_cast<uint16_t>(1 + pick(24));
    // Mostly narrow; some wide enough that codes and saved positions cross
    // the 4096-byte blocks of the input.
    h.width = static_cast<uint16_t>(chance(20) ? 1000 + pick(2000) : chance(15) ? 100 + pick(300) : pick(70));
    if (kind == 0) {  // one plane
      h.planes = 1;
      if (chance(30)) h.headerLength = 9, h.word8 = static_cast<uint16_t>(rng_());
    } else if (kind == 1) {  // the four-plane path, maybe with words past the eighth
      static const uint16_t fourPlanePath[] = {4, 4, 4, 0, 9, 12, 33};
      h.planes = fourPlanePath[pick(7)];
      h.headerLength = chance(30) ? static_cast<uint16_t>(10 + pick(40)) : 8;
      for (unsigned i = 8; i < h.headerLength; ++i) h.moreWords.push_back(static_cast<uint16_t>(rng_()));
    } else {  // 8 or 24 bits
      h.planes = static_cast<uint16_t>(chance(50) ? 8 : 24);
      h.headerLength = 9;
      h.word8 = static_cast<uint16_t>((rng_() & ~1u) | (kind == 2 ? 1u : 0u));
      if (kind == 3) h.width = static_cast<uint16_t>(pick(110));
    }
    const auto header = imgHeaderBytesOf(h);
    const RefHeader ref = referenceHeader(header);
    const bool planar = ref.imageKind == KIND_PLANAR16;
    // Plane passes count plane bytes; byte lines count bytes.
    const uint32_t target = planar ? (h.width + 7u) / 8u : ref.lineBytes;

    codes_.clear();
    const unsigned lines = chance(20) ? pick(h.height + 1u) : h.height;
    for (unsigned line = 0; line < lines; ++line)
      for (unsigned plane = 0; plane < (planar ? 4u : 1u); ++plane) pass(target, h.patternLength, planar);
    if (chance(20) && !codes_.empty()) codes_.resize(pick(static_cast<unsigned>(codes_.size())));  // ends early

    std::ostringstream d;
    d << "planes " << h.planes << " headerLength " << h.headerLength << " kind " << ref.imageKind << " width "
      << h.width << " height " << h.height << " patternLength " << h.patternLength << " code bytes "
      << codes_.size();
    description = d.str();
    return imgFile(h, codes_);
  }

 private:
  // The layouts beyond the plain format: 2-3 and 5-8 planes (maybe with an
  // XIMG palette), chunky 16, 24 and 32 bits, and the TIMG stream.
  std::vector<uint8_t> variantFile(unsigned kind, std::string &description) {
    ImgHeader h;
    h.patternLength = static_cast<uint16_t>(chance(10) ? 8 + pick(20) : 1 + pick(4));
    h.height = static_cast<uint16_t>(1 + pick(24));
    h.width = static_cast<uint16_t>(chance(15) ? 1000 + pick(2000) : chance(15) ? 100 + pick(300) : pick(70));
    codes_.clear();
    const unsigned lines = chance(20) ? pick(h.height + 1u) : h.height;
    const uint32_t planeBytes = (h.width + 7u) / 8u;
    if (kind == 4) {
      static const uint16_t planes[] = {2, 3, 5, 6, 7, 8};
      h.planes = planes[pick(6)];
      if (chance(50)) {  // an XIMG palette, its components up to a little past 1000
        h.headerLength = static_cast<uint16_t>(11 + 3 * (1u << h.planes));
        h.moreWords = {0x5849, 0x4D47, 0};
        for (unsigned i = 0; i < 3 * (1u << h.planes); ++i) h.moreWords.push_back(static_cast<uint16_t>(pick(1100)));
      }
      for (unsigned line = 0; line < lines; ++line)
        for (unsigned plane = 0; plane < h.planes; ++plane) pass(planeBytes, h.patternLength, true);
    } else if (kind == 5) {
      static const uint16_t planes[] = {16, 24, 32};
      static const uint32_t paddings[] = {1, 8, 16};
      h.planes = planes[pick(3)];
      h.headerLength = 11;
      h.moreWords = {0x5849, 0x4D47, 0};
      const uint32_t padding = paddings[pick(3)];
      const uint32_t length = (h.width + padding - 1) / padding * padding * (h.planes / 8u);
      for (unsigned line = 0; line < lines; ++line) pass(length, h.patternLength, false);
    } else {
      h.planes = 15;
      h.headerLength = 14;
      h.moreWords = {0x5449, 0x4D47, 3, 0, 0, 0};
      stream(uint64_t{lines} * 15 * planeBytes, h.patternLength, 15 * planeBytes);
    }
    if (chance(20) && !codes_.empty()) codes_.resize(pick(static_cast<unsigned>(codes_.size())));  // ends early
    std::ostringstream d;
    d << "layout " << kind << " planes " << h.planes << " headerLength " << h.headerLength << " width " << h.width
      << " height " << h.height << " patternLength " << h.patternLength << " code bytes " << codes_.size();
    description = d.str();
    return imgFile(h, codes_);
  }

  // TIMG codes for `total` stream bytes, with no regard for where lines end.
  // lineBytes: a scan line's bytes. The first line has no line above, so
  // its codes keep nothing: what a keep there gives is not the format's.
  void stream(uint64_t total, uint16_t patternLength, uint64_t lineBytes) {
    uint64_t done = 0;
    while (done < total) {
      const unsigned form = pick(6);
      if (form == 0) {
        const unsigned n = pick(256);
        put({0x80, static_cast<uint8_t>(n)});
        putRandom(n == 0 ? 256 : n);
        done += n == 0 ? 256 : n;
      } else if (form == 1 || form == 2) {
        const unsigned n = 1 + pick(127);
        codes_.push_back(static_cast<uint8_t>((chance(50) ? 0x80 : 0x00) | n));
        done += n;
      } else if (form == 3) {
        const unsigned n = 1 + pick(40);
        put({0x00, static_cast<uint8_t>(n)});
        putRandom(patternLength);
        done += uint64_t{n} * patternLength;
      } else if (form == 4 && done >= lineBytes) {
        const unsigned n = pick(255);
        put({0x00, 0x00, static_cast<uint8_t>(n)});  // keep n + 1 bytes of the line above
        done += n + 1;
      } else if (chance(30)) {
        static const uint8_t counts[] = {0, 1, 2, 3, 5};
        put({0x00, 0x00, 0xFF, counts[pick(5)]});
      }
    }
  }

 public:
  // The layouts of the second round of real files: 2-4 plane lines under a
  // 9-word header with word 8 = 0 or 1, one plane with word 8 = 3 and
  // counts three times as large, and version-3 files of 1-8 planes read as
  // one stream (a 9-word one among them now and then).
  std::vector<uint8_t> newLayoutFile(std::string &description) {
    ImgHeader h;
    h.patternLength = static_cast<uint16_t>(chance(10) ? 8 + pick(20) : 1 + pick(4));
    h.height = static_cast<uint16_t>(1 + pick(24));
    h.width = static_cast<uint16_t>(chance(15) ? 1000 + pick(2000) : chance(15) ? 100 + pick(300) : pick(70));
    codes_.clear();
    const unsigned lines = chance(20) ? pick(h.height + 1u) : h.height;
    const uint32_t planeBytes = (h.width + 7u) / 8u;
    const unsigned kind = pick(3);
    if (kind == 0) {
      h.headerLength = 9;
      h.planes = static_cast<uint16_t>(2 + pick(3));
      h.word8 = static_cast<uint16_t>(pick(2));
      if (chance(20)) {
        h.version = 3;
        stream(uint64_t{lines} * h.planes * planeBytes, h.patternLength, uint64_t{h.planes} * planeBytes);
      } else {
        for (unsigned line = 0; line < lines; ++line)
          for (unsigned plane = 0; plane < h.planes; ++plane) pass(planeBytes, h.patternLength, true);
      }
    } else if (kind == 1) {
      h.headerLength = 9;
      h.planes = 1;
      h.word8 = 3;
      for (unsigned line = 0; line < lines; ++line) scaledLine(h.width, h.patternLength);
    } else {
      static const uint16_t planes[] = {1, 2, 3, 4, 4, 5, 8};
      h.version = 3;
      h.planes = planes[pick(7)];
      if (h.planes > 1 && chance(50)) {  // an XIMG palette
        h.headerLength = static_cast<uint16_t>(11 + 3 * (1u << h.planes));
        h.moreWords = {0x5849, 0x4D47, 0};
        for (unsigned i = 0; i < 3 * (1u << h.planes); ++i) h.moreWords.push_back(static_cast<uint16_t>(pick(1001)));
      }
      stream(uint64_t{lines} * h.planes * planeBytes, h.patternLength, uint64_t{h.planes} * planeBytes);
    }
    if (chance(20) && !codes_.empty()) codes_.resize(pick(static_cast<unsigned>(codes_.size())));  // ends early
    std::ostringstream d;
    d << "version " << h.version << " planes " << h.planes << " headerLength " << h.headerLength << " word8 "
      << h.word8.value_or(0) << " width " << h.width << " height " << h.height << " patternLength "
      << h.patternLength << " code bytes " << codes_.size();
    description = d.str();
    return imgFile(h, codes_);
  }

 private:
  // One line of `pixels` 24-bit pixels whose counts stand for three times
  // as much: a count of 1 is a pixel's 3 bytes.
  void scaledLine(uint32_t pixels, uint16_t patternLength) {
    if (chance(20)) put({0x00, 0x00, 0xFF, static_cast<uint8_t>(pick(5))});
    uint64_t done = 0;
    while (done < 3u * pixels) {
      const unsigned form = pick(3);
      if (form == 0) {
        const unsigned n = 1 + pick(std::min<unsigned>(255, pixels + 2));
        put({0x80, static_cast<uint8_t>(n)});
        putRandom(3 * n);
        done += 3u * n;
      } else if (form == 1) {
        const unsigned n = 1 + pick(std::min<unsigned>(127, pixels + 2));
        codes_.push_back(static_cast<uint8_t>((chance(50) ? 0x80 : 0x00) | n));
        done += 3u * n;
      } else {
        const unsigned n = 1 + pick(8);
        put({0x00, static_cast<uint8_t>(n)});
        putRandom(patternLength);
        done += 3u * n * patternLength;
      }
    }
  }

  static std::vector<uint8_t> imgHeaderBytesOf(const ImgHeader &h) { return testhost::imgHeaderBytes(h); }

  unsigned pick(unsigned n) { return n == 0 ? 0 : static_cast<unsigned>(rng_() % n); }
  bool chance(unsigned percent) { return pick(100) < percent; }
  void put(std::initializer_list<uint8_t> b) { codes_.insert(codes_.end(), b); }
  void putRandom(unsigned n) {
    for (unsigned i = 0; i < n; ++i) codes_.push_back(static_cast<uint8_t>(rng_()));
  }

  // One line of the byte path or one plane line: codes until the target.
  void pass(uint32_t target, uint16_t patternLength, bool planar) {
    if (chance(35)) {  // something at the start of the line that writes nothing
      const unsigned form = pick(4);
      if (form <= 1) {
        static const uint8_t counts[] = {0, 1, 2, 2, 3, 4, 5, 7, 30};
        put({0x00, 0x00, 0xFF, counts[pick(sizeof counts)]});
      } else if (form == 2) {
        put({0x00, 0x00, static_cast<uint8_t>(pick(255))});
      } else {
        put({0x80, 0x00});
      }
    }
    uint64_t done = 0;
    unsigned codes = 0;
    // A line of size 0 still takes one code.
    while (done < target || (target == 0 && codes == 0)) {
      ++codes;
      const unsigned form = pick(3);
      if (form == 0) {
        const unsigned n = pick(std::min<unsigned>(255, static_cast<unsigned>(target - done) + 4) + 1);
        put({0x80, static_cast<uint8_t>(n)});
        putRandom(n);
        done += n;
      } else if (form == 1) {
        const unsigned n = 1 + pick(std::min<unsigned>(127, static_cast<unsigned>(target - done) + 3));
        codes_.push_back(static_cast<uint8_t>((chance(50) ? 0x80 : 0x00) | n));
        done += n;
      } else {
        const unsigned n = (done == 0 ? 1 : 0) + pick(5);
        put({0x00, static_cast<uint8_t>(n)});
        putRandom(patternLength);
        done += uint64_t{planar ? n : std::max(n, 1u)} * patternLength;
      }
    }
  }

  std::mt19937 rng_;
  std::vector<uint8_t> codes_;
};

struct Decoded {
  std::vector<std::vector<uint8_t>> lines;
  std::vector<ImgSave> saves;  // at every stop
};

// Stops at every break; after each stop saves, then reads straight on.
Decoded decodeStoppingEverywhere(const std::vector<uint8_t> &file) {
  Decoded d;
  ImgSession s(file);
  if (s.open() != 0) return d;
  s.out.setBreakScript(testhost::stopEvery(1));
  for (unsigned calls = 0; calls < 100000; ++calls) {
    const size_t before = s.out.calls().size();
    s.read();
    if (s.ended() || s.out.calls().size() == before) break;
    d.saves.push_back(s.tell());
  }
  d.lines = s.lines();
  return d;
}

std::vector<std::vector<uint8_t>> resumeInFreshRecord(const std::vector<uint8_t> &file, const ImgSave &save) {
  ImgSession s(file);
  if (s.open() != 0) return {};
  s.restore(save);
  s.readToEnd();
  return s.lines();
}

// Decodes file whole, with a stop at every break and a direct resume, with
// each save restored later into a fresh record, and through the driver's
// resume in a new record after every stop: all against the model.
void checkAgainstWholeDecode(const std::vector<uint8_t> &file, unsigned &repeatsStoppedIn);

void checkEveryWay(const std::vector<uint8_t> &file, unsigned &repeatsStoppedIn) {
  if (!modelReadsLayout(file)) return checkAgainstWholeDecode(file, repeatsStoppedIn);
  const RefImage want = referenceDecode(file);

  // The whole line buffer, past the line's end too: bytes that codes wrote
  // beyond it and bits that earlier lines left there are as the model says.
  std::vector<std::vector<uint8_t>> lines;
  {
    ImgSession whole(file);
    ASSERT_EQ(whole.open(), 0);
    const uint32_t bufferBytes = whole.proc->lineBufSize;
    whole.out.setLineBytes(bufferBytes);
    whole.readToEnd();
    const RefImage full = referenceDecode(file, bufferBytes);
    const auto buffers = whole.lines();
    ASSERT_EQ(buffers.size(), full.lines.size());
    for (size_t i = 0; i < buffers.size(); ++i) {
      ASSERT_TRUE(buffers[i] == full.lines[i].bytes) << "line buffer at line " << i;
      lines.emplace_back(buffers[i].begin(), buffers[i].begin() + want.header.lineBytes);
    }
  }
  ASSERT_EQ(lines.size(), want.lines.size());

  const Decoded stopped = decodeStoppingEverywhere(file);
  ASSERT_TRUE(stopped.lines == lines);
  ASSERT_EQ(stopped.saves.size(), lines.empty() ? 0 : lines.size() - 1);

  for (size_t i = 0; i < stopped.saves.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "saved after line " << i + 1);
    const ImgSave &save = stopped.saves[i];
    const RefLine &at = want.lines[i];
    EXPECT_EQ(save.curLine, i + 1);
    // Outside a repeat a stop leaves the count unlowered, so a 1 may carry
    // over into the lines that follow a stop; 0 and 1 mean the same.
    if (at.repeatAtBreak >= 2) {
      EXPECT_EQ(save.repeatCount, at.repeatAtBreak);
    } else {
      EXPECT_LE(save.repeatCount, 1);
    }
    EXPECT_EQ(save.seekPos, at.repeatAtBreak >= 2 ? at.codesStart : at.codesEnd);
    if (at.repeatAtBreak >= 2) ++repeatsStoppedIn;
    const auto tail = resumeInFreshRecord(file, save);
    ASSERT_TRUE(std::equal(tail.begin(), tail.end(), lines.begin() + static_cast<long>(i) + 1, lines.end()))
        << "resumed lines differ";
    ASSERT_EQ(tail.size(), lines.size() - i - 1);
  }

  testhost::DecodeOptions options;
  options.breaks = testhost::stopEvery(1);
  options.resumeInFreshRecord = true;
  options.lineBytes = want.header.lineBytes;
  const auto driven = testhost::decodeBytes(file, options);
  if (want.header.lineBytes != 0) {
    ASSERT_TRUE(driven.lines() == lines);
  }
  // Saved again after each resume, the record is the one saved without
  // resuming, as long as every seek found its block.
  ASSERT_EQ(driven.saves.size(), stopped.saves.size());
  for (size_t k = 0; k < driven.saves.size(); ++k) {
    if (k > 0 && driven.seekResults[k - 1] != 0) break;
    EXPECT_EQ(driven.saves[k].seekPos, stopped.saves[k].seekPos) << "stop " << k;
    EXPECT_EQ(driven.saves[k].curLine, stopped.saves[k].curLine) << "stop " << k;
    EXPECT_EQ(std::max<uint16_t>(driven.saves[k].repeatCount, 1), std::max<uint16_t>(stopped.saves[k].repeatCount, 1))
        << "stop " << k;
  }
}

// The layouts the model does not read: every way of stopping and resuming
// against the module's own uninterrupted decode.
void checkAgainstWholeDecode(const std::vector<uint8_t> &file, unsigned &repeatsStoppedIn) {
  std::vector<std::vector<uint8_t>> lines;
  uint32_t dataStart = 0, lineBytes = 0;
  bool stream = false;
  {
    ImgSession whole(file);
    ASSERT_EQ(whole.open(), 0);
    lineBytes = whole.proc->lineBytes;
    dataStart = whole.tell().seekPos;
    stream = (file[4] == 0 && file[5] == 15) || (file[0] == 0 && file[1] == 3);  // TIMG (named) or version 3
    whole.readToEnd();
    lines = whole.lines();
  }
  const Decoded stopped = decodeStoppingEverywhere(file);
  ASSERT_TRUE(stopped.lines == lines);
  ASSERT_EQ(stopped.saves.size(), lines.empty() ? 0 : lines.size() - 1);
  for (size_t i = 0; i < stopped.saves.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "saved after line " << i + 1);
    const ImgSave &save = stopped.saves[i];
    EXPECT_EQ(save.curLine, i + 1);
    if (stream) {
      EXPECT_GE(save.seekPos, dataStart);  // how far the stream has been read
    }
    if (save.repeatCount >= 2) ++repeatsStoppedIn;
    const auto tail = resumeInFreshRecord(file, save);
    ASSERT_EQ(tail.size(), lines.size() - i - 1);
    ASSERT_TRUE(std::equal(tail.begin(), tail.end(), lines.begin() + static_cast<long>(i) + 1, lines.end()))
        << "resumed lines differ";
  }
  testhost::DecodeOptions options;
  options.breaks = testhost::stopEvery(1);
  options.resumeInFreshRecord = true;
  options.lineBytes = lineBytes;
  ASSERT_TRUE(testhost::decodeBytes(file, options).lines() == lines);
}

// The pixels of each line, as the model with the rules for real files
// variants has them: the rest of the line buffer is the reader's own.
void checkPixelsAgainstVariants(const std::vector<uint8_t> &file) {
  const RefImage want = referenceDecode(file, 0, RefRules::Variants);
  ImgSession s(file);
  ASSERT_EQ(s.open(), 0);
  ASSERT_EQ(s.proc->header.imageKind, want.header.imageKind);
  s.readToEnd();
  const auto lines = s.lines();
  ASSERT_EQ(lines.size(), want.lines.size());
  // Whole bytes of pixels, then the bits of the last pixels in a shared byte.
  const uint32_t pixelBits = uint32_t{want.header.width} * want.header.bitsPerPixel;
  const uint32_t wholeBytes = pixelBits / 8;
  const auto lastMask = static_cast<uint8_t>(0xFF00u >> (pixelBits % 8));
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::vector<uint8_t> &got = lines[i], &model = want.lines[i].bytes;
    ASSERT_GE(std::min(got.size(), model.size()), want.header.pixelBytes) << "line " << i;
    const bool same = std::equal(got.begin(), got.begin() + wholeBytes, model.begin()) &&
                      (lastMask == 0 || ((got[wholeBytes] ^ model[wholeBytes]) & lastMask) == 0);
    ASSERT_TRUE(same) << "line " << i << ": " << hex(got) << "\n model: " << hex(model);
  }
}

TEST(ResumeProperty, EveryStopAndEverySaveGivesTheUninterruptedLines) {
  Generator gen(20260101);
  unsigned repeatsStoppedIn = 0;
  for (int n = 0; n < 400; ++n) {
    std::string description;
    const auto file = gen.file(description);
    SCOPED_TRACE(::testing::Message() << "file " << n << ": " << description);
    checkEveryWay(file, repeatsStoppedIn);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(repeatsStoppedIn, 100u);  // the generator does reach inside repeats
}

TEST(ResumeProperty, TheNewLayoutsToo) {
  Generator gen(20261225);
  unsigned repeatsStoppedIn = 0;
  for (int n = 0; n < 300; ++n) {
    std::string description;
    const auto file = gen.newLayoutFile(description);
    SCOPED_TRACE(::testing::Message() << "file " << n << ": " << description);
    checkEveryWay(file, repeatsStoppedIn);
    checkPixelsAgainstVariants(file);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(repeatsStoppedIn, 50u);
}

// Codes that are plain random bytes: large counts, scan-line runs anywhere,
// patterns cut by the end of the data.
TEST(ResumeProperty, RandomCodeBytesToo) {
  std::mt19937 rng(777);
  unsigned repeatsStoppedIn = 0;
  for (int n = 0; n < 300; ++n) {
    static const uint16_t planes[] = {0, 1, 1, 2, 3, 4, 5, 8, 15, 16, 24, 32};
    static const uint16_t lengths[] = {0, 8, 8, 9, 9, 10, 14, 30};
    ImgHeader h{.headerLength = lengths[rng() % 8], .planes = planes[rng() % 12],
                .patternLength = static_cast<uint16_t>(rng() % 65), .width = static_cast<uint16_t>(rng() % 400),
                .height = static_cast<uint16_t>(1 + rng() % 30)};
    if (h.headerLength == 9) h.word8 = static_cast<uint16_t>(rng());
    if (h.headerLength == 14) h.moreWords = {0x5449, 0x4D47, 3, 0, 0, 0};  // TIMG
    std::vector<uint8_t> codes(rng() % 3000);
    for (auto &b : codes) b = static_cast<uint8_t>(rng());
    const auto file = imgFile(h, codes);
    SCOPED_TRACE(::testing::Message() << "file " << n << ": planes " << h.planes << " headerLength "
                                      << h.headerLength << " width " << h.width << " height " << h.height
                                      << " patternLength " << h.patternLength);
    checkEveryWay(file, repeatsStoppedIn);  // random bytes seldom start a repeat: no count to expect
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace duvoz::imgtest
