// SPDX-License-Identifier: MIT
// The seed corpus: small IMG files of every image kind and every code form,
// the headers that ask for too much, and host schedules for each case.
#include "fuzz/fuzz_cases.h"
#include "tests/support/img_builder.h"

#include <initializer_list>

namespace duvoz::fuzz {

namespace {

using testhost::ImgCodes;
using testhost::ImgHeader;
using testhost::imgFile;

// A control tail, written so that ControlBytes takes the values in the order given.
class Tail {
 public:
  // Each call goes in front of the earlier ones, so the value put first ends up last in the file.
  // put(uint8_t{5}).put(uint16_t{0x1234}) leaves the bytes 34 12 05. The number of bytes comes
  // from T alone, so a caller must pass the type that the case takes at that point; a plain int
  // would shift everything put after it.
  template <typename T>
  Tail &put(T value) {
    std::vector<uint8_t> b;
    // Low byte first. The cast to 64 bits keeps the shift defined for every T of up to eight
    // bytes, and it sign-extends negative values, so an int32_t of -40 gives D8 FF FF FF.
    for (size_t i = 0; i < sizeof(T); ++i) b.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
    bytes_.insert(bytes_.begin(), b.begin(), b.end());
    return *this;
  }
  // The file comes by value and the tail stays unchanged, so one Tail can be set behind many
  // images.
  std::vector<uint8_t> after(std::vector<uint8_t> file) const {
    file.insert(file.end(), bytes_.begin(), bytes_.end());
    return file;
  }

 private:
  // In file order, that is, with the last value put at the front.
  std::vector<uint8_t> bytes_;
};

// The name becomes the front part of the seed names, and makeSeeds also picks images for the
// records case by it.
struct NamedFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Each turn codes one line of 24 pixels as 2 + 1 = 3 bytes. The second literal byte wraps at 256:
// turn 7 gives 7 * 37 = 259, stored as 3.
std::vector<uint8_t> manyLines(uint16_t height) {
  ImgCodes c;
  for (unsigned i = 0; i < height; ++i) {
    // Turns 0, 7, 14 and so on put a repeat ahead of their line. One coded line then serves
    // several image lines, so the image is full before the codes run out.
    if (i % 7 == 0) c.repeat(3);
    c.bits({static_cast<uint8_t>(i), static_cast<uint8_t>(i * 37)}).solid(i % 2 == 0, 1);
  }
  return imgFile(ImgHeader{.planes = 1, .width = 24, .height = height}, c);
}

// Names must differ from each other: the seed writer truncates a file that already exists, so of
// two seeds with one name in the same case only the later would stay.
std::vector<NamedFile> imageFiles() {
  std::vector<NamedFile> f;
  // One plane: every code form, a repeat, a scan-line run without count, a pattern of count 0.
  f.push_back({"mono_codes", imgFile(ImgHeader{.planes = 1, .width = 72, .height = 4},
                                     ImgCodes()
                                         .repeat(2)
                                         .solid(true, 1).solid(false, 2).bits({0x0F, 0xF0}).pattern({0xC3, 0x3C}, 2)
                                         .raw({0x00, 0x00, 0x07}).raw({0x80, 0x00}).solid(false, 1)
                                         .raw({0x00, 0x00, 0x12, 0x34}).solid(true, 8)
                                         .pattern({0xAA, 0x55}, 0).pattern({0x11, 0x22}, 4))});
  // The repeat asks for 5 lines in an image of 3, so the image ends inside it and the solid code
  // behind it lies past the end.
  f.push_back({"mono_repeat_past_end", imgFile(ImgHeader{.planes = 1, .width = 16, .height = 3},
                                               ImgCodes().repeat(5).bits({0x12, 0x34}).solid(true, 2))});
  f.push_back({"mono_header9", imgFile(ImgHeader{.headerLength = 9, .planes = 1, .width = 8, .height = 2, .word8 = 7},
                                       ImgCodes().solid(true, 1).bits({0x5A}))});
  f.push_back({"mono_blocks", manyLines(900)});  // codes across several 4096-byte blocks
  // Four planes: the worked example with a repeat at plane 2, patterns of count 0 and n.
  f.push_back({"planar_repeat", imgFile(ImgHeader{.planes = 4, .width = 8, .height = 3},
                                        ImgCodes()
                                            .bits({0x0F}).solid(false, 1).repeat(2).solid(true, 1).bits({0xAA})
                                            .bits({0x0F}).solid(false, 1).solid(true, 1).bits({0xAA}))});
  // A plane line is 2 bytes. In the second line the first plane is laid out as 1 + 0 + 1, with the
  // pattern of count 0 adding no bytes between the two solid runs.
  f.push_back({"planar_patterns", imgFile(ImgHeader{.planes = 4, .patternLength = 1, .width = 16, .height = 2},
                                          ImgCodes()
                                              .pattern({0x0F}, 2).solid(false, 2).solid(true, 2).solid(true, 2)
                                              .solid(true, 1).pattern({0x5A}, 0).solid(false, 1)
                                              .solid(false, 2).solid(false, 2).solid(false, 2))});
  // 100 pixels need 13 bytes per plane, the last byte half used. The codes fill three of the four
  // planes, then a repeat code stands where the fourth should begin, and the file ends there.
  f.push_back({"planar_width100", imgFile(ImgHeader{.planes = 4, .width = 100, .height = 2},
                                          ImgCodes().bits(std::vector<uint8_t>(13, 0x3C)).solid(false, 13)
                                              .solid(true, 12).bits({0x01}).raw({0x00, 0x00, 0xFF, 0x02}))});
  // Eight and 24 bits per pixel.
  f.push_back({"palette8", imgFile(ImgHeader{.headerLength = 9, .planes = 8, .width = 16, .height = 2, .word8 = 1},
                                   ImgCodes().bits({1, 2, 3, 4, 5, 6, 7, 8}).pattern({9, 10}, 4)
                                       .repeat(0).solid(true, 16))});
  // 17 is not a multiple of 8, so lineBytesOf gives 17 * 24 / 8 = 51 and one more, 52. Both lines
  // are coded to that length: 50 + 2, then 26 patterns of 2 bytes.
  f.push_back({"rgb24", imgFile(ImgHeader{.headerLength = 9, .planes = 24, .width = 17, .height = 2, .word8 = 2},
                                ImgCodes().solid(true, 50).bits({1, 2}).repeat(1).pattern({7, 8}, 26))});
  // Longer headers: the words past the ninth are skipped (a palette, say).
  f.push_back({"planar_header10", imgFile(ImgHeader{.headerLength = 10, .planes = 4, .width = 8, .height = 1,
                                                    .word8 = 5, .moreWords = {0x1234}},
                                          ImgCodes().solid(true, 1).solid(true, 1).solid(false, 1).solid(true, 1))});
  // The length counts words: the first nine and 50 more make 59.
  f.push_back({"header59", imgFile(ImgHeader{.headerLength = 59, .planes = 4, .width = 8, .height = 1, .word8 = 5,
                                             .moreWords = std::vector<uint16_t>(50, 0x0F0F)},
                                   ImgCodes().solid(true, 1).solid(false, 1).solid(true, 1).solid(false, 1))});
  // Lines longer than 8192 bytes, and lines a code runs past.
  f.push_back({"rgb24_wide", imgFile(ImgHeader{.headerLength = 9, .planes = 24, .width = 3000, .height = 2, .word8 = 2},
                                     ImgCodes().solid(true, 127).pattern({1, 2}, 255).pattern({3, 4}, 255))});
  // A plane line is 2500 bytes and the four planes make 10000. The codes give 3 * 255 + 127 + 2 =
  // 894 bytes, so the input runs out within the first plane.
  f.push_back({"planar_wide", imgFile(ImgHeader{.planes = 4, .patternLength = 3, .width = 20000, .height = 1},
                                      ImgCodes().pattern({1, 2, 3}, 255).solid(true, 127).bits({0xFF, 0x00}))});
  // The widest line there is: 65535 * 3 + 1 = 196606 bytes, of which the codes give 100. Under the
  // default limits lineCap computes 32768 / 196606 = 0 and raises it to 1, so one of the three
  // lines fits the budget.
  f.push_back({"rgb24_widest", imgFile(ImgHeader{.headerLength = 9, .planes = 24, .width = 65535, .height = 3, .word8 = 0},
                                       ImgCodes().solid(true, 100))});
  // The layouts beyond the plain format: 2-3 and 5-8 planes, XIMG and ST
  // palettes, chunky true colour, the TIMG stream, a palette the header is
  // too short for.
  f.push_back({"planes2_ximg", imgFile(ImgHeader{.headerLength = 23, .planes = 2, .width = 8, .height = 2,
                                                 .moreWords = {0x5849, 0x4D47, 0, 1000, 0, 0, 0, 1000, 0, 0, 0,
                                                               1000, 500, 1200, 1}},
                                       ImgCodes().repeat(2).bits({0x0F}).solid(false, 1))});
  // 12 header words are the first 8 and these 4, which leaves a single palette word after the
  // leading three; the 8 colours of three planes would need 24.
  f.push_back({"planes3_short_palette", imgFile(ImgHeader{.headerLength = 12, .planes = 3, .width = 12, .height = 2,
                                                          .moreWords = {0x5849, 0x4D47, 0, 1000}},
                                                ImgCodes().bits({1, 2}).solid(true, 2).pattern({7}, 2)
                                                    .bits({3, 4}).solid(false, 2).solid(true, 2))});
  std::vector<uint16_t> stPalette = {0x0080, 0x0777, 0x0F00, 0x0070, 0x0007};
  // Keeps the five words above and fills the other 12 with 0x0123, so that 8 + 17 matches the
  // headerLength of 25.
  stPalette.resize(17, 0x0123);
  f.push_back({"planes4_st_palette", imgFile(ImgHeader{.headerLength = 25, .planes = 4, .width = 8, .height = 1,
                                                       .moreWords = stPalette},
                                             ImgCodes().solid(true, 1).bits({0x55}).solid(false, 1).bits({0xF0}))});
  f.push_back({"planes8_grey", imgFile(ImgHeader{.planes = 8, .width = 20, .height = 3},
                                       ImgCodes().repeat(2).bits({1, 2, 3}).solid(true, 3).pattern({9, 8, 7}, 1)
                                           .solid(false, 3).bits({4, 5, 6}).solid(true, 3).solid(false, 3)
                                           .solid(true, 3).bits({0x80, 0x40, 0x20}))});
  f.push_back({"chunky16", imgFile(ImgHeader{.headerLength = 11, .planes = 16, .width = 5, .height = 2,
                                             .moreWords = {0x5849, 0x4D47, 0}},
                                   ImgCodes().bits({0xF8, 0, 0x07, 0xE0}).solid(true, 12).repeat(1)
                                       .pattern({0x84, 0x10}, 8))});
  // Three pixels fill 9 bytes, but each line is coded as 48: 9 + 39 in the first, 16 patterns of 3
  // in the second.
  f.push_back({"chunky24", imgFile(ImgHeader{.headerLength = 11, .planes = 24, .patternLength = 3, .width = 3,
                                             .height = 2, .moreWords = {0x5849, 0x4D47, 0}},
                                   ImgCodes().bits({1, 2, 3, 4, 5, 6, 7, 8, 9}).solid(false, 39)
                                       .pattern({9, 8, 7}, 16))});
  f.push_back({"chunky32", imgFile(ImgHeader{.planes = 32, .width = 2, .height = 2},
                                   ImgCodes().bits({0, 1, 2, 3, 0, 4, 5, 6}).solid(true, 8))});
  ImgCodes stream;  // codes across lines, a keep, a repeat read mid-line, a 256-byte bit string
  stream.bits(std::vector<uint8_t>(20, 0x3C)).raw({0x00, 0x00, 0x09}).pattern({0xFF}, 20);
  stream.raw({0x00, 0x00, 0xFF, 0x02}).solid(false, 12).raw({0x80, 0x00});
  // The bit string opened just above has count byte 0, which in this stream means 256 bytes; the
  // loop supplies them. The XOR runs through every byte value once, starting at A5.
  for (int i = 0; i < 256; ++i) stream.raw({static_cast<uint8_t>(0xA5 ^ i)});
  f.push_back({"timg_stream", imgFile(ImgHeader{.version = 3, .headerLength = 14, .planes = 15, .patternLength = 1,
                                                .width = 8, .height = 6, .moreWords = {0x5449, 0x4D47, 3, 0, 0, 0}},
                                      stream)});
  // The 9-word headers whose plane word does not fit their kind: 2-4 plane
  // lines in colour (word 8 = 0) and grey (1), and one plane with word 8 =
  // 3, counts three times the stored ones.
  f.push_back({"nine_words_4planes_colour",
               imgFile(ImgHeader{.headerLength = 9, .planes = 4, .width = 12, .height = 2, .word8 = 0},
                       ImgCodes().bits({0x0F, 0xF0}).solid(true, 2).repeat(2).pattern({0x5A, 0xA5}, 1)
                           .solid(false, 2).solid(true, 2).solid(false, 2))});
  f.push_back({"nine_words_3planes_grey",
               imgFile(ImgHeader{.headerLength = 9, .planes = 3, .width = 8, .height = 2, .word8 = 1},
                       ImgCodes().solid(true, 1).bits({0x3C}).solid(false, 1).bits({0x81}).pattern({0x42}, 3))});
  // With the counts tripled, solid(true, 10) stands for 30 bytes.
  f.push_back({"counts_times_three",
               imgFile(ImgHeader{.headerLength = 9, .planes = 1, .patternLength = 3, .width = 10, .height = 4,
                                 .word8 = 3},
                       ImgCodes().pattern({0x10, 0x20, 0x30}, 2).bits({1, 2, 3, 4}).repeat(2).solid(true, 10)
                           .raw({0x80, 0x00}).solid(false, 5).pattern({9, 8, 7}, 200))});
  // Version 3: every plane count one stream, with keeps and a repeat read
  // mid-line, in plain and XIMG headers.
  ImgCodes snapshot;
  // These codes serve three headers with different line lengths, so the same code borders fall at
  // different places in a line. At 40 pixels in one plane a line is 5 bytes, and this string of 11
  // ends one byte into the third line.
  snapshot.bits(std::vector<uint8_t>(11, 0xC3)).raw({0x00, 0x00, 0x04}).pattern({0x18}, 6);
  snapshot.raw({0x00, 0x00, 0xFF, 0x03}).solid(true, 9).raw({0x00, 0x00, 0x10}).raw({0x80, 0x00});
  for (int i = 0; i < 256; ++i) snapshot.raw({static_cast<uint8_t>(0x5A ^ i)});
  f.push_back({"v3_mono_stream", imgFile(ImgHeader{.version = 3, .planes = 1, .patternLength = 1, .width = 40,
                                                   .height = 9},
                                         snapshot)});
  f.push_back({"v3_planar_stream", imgFile(ImgHeader{.version = 3, .planes = 4, .patternLength = 1, .width = 20,
                                                     .height = 7},
                                           snapshot)});
  std::vector<uint16_t> ximg8 = {0x5849, 0x4D47, 0};
  // 256 palette entries of three words, each kept within 0 to 1000 by the modulo. With the three
  // words before them they make 771, and the 8 fixed words bring the header to the 779 given
  // below.
  for (unsigned i = 0; i < 3 * 256; ++i) ximg8.push_back(static_cast<uint16_t>(i * 13 % 1001));
  f.push_back({"v3_ximg8_stream", imgFile(ImgHeader{.version = 3, .headerLength = 779, .planes = 8,
                                                    .patternLength = 1, .width = 9, .height = 5, .moreWords = ximg8},
                                          snapshot)});
  // Pattern lengths 0 and above 512.
  f.push_back({"pattern0", imgFile(ImgHeader{.planes = 1, .patternLength = 0, .width = 16, .height = 2},
                                   ImgCodes().raw({0x00, 0x05}).solid(true, 2).raw({0x00, 0x00, 0xFF, 0x02}))});
  std::vector<uint8_t> longPattern(600, 0x5A);
  ImgCodes longRun;
  // Only the head of a pattern run, with count 3. Its 600 pattern bytes are appended to the
  // finished file, so this must stay the last code.
  longRun.raw({0x00, 0x03});
  // A line is 8 bytes here, so a single copy of the pattern is far longer than the whole image of
  // 16 bytes.
  auto mono600 = imgFile(ImgHeader{.planes = 1, .patternLength = 600, .width = 64, .height = 2}, longRun);
  mono600.insert(mono600.end(), longPattern.begin(), longPattern.end());
  f.push_back({"pattern600_mono", mono600});
  auto planar600 = imgFile(ImgHeader{.planes = 4, .patternLength = 600, .width = 64, .height = 1}, longRun);
  planar600.insert(planar600.end(), longPattern.begin(), longPattern.end());
  f.push_back({"pattern600_planar", planar600});
  // Sizes 0 and empty or truncated files.
  f.push_back({"width0", imgFile(ImgHeader{.planes = 1, .width = 0, .height = 3}, ImgCodes().solid(true, 1).repeat(2))});
  f.push_back({"height0", imgFile(ImgHeader{.planes = 4, .width = 8, .height = 0}, ImgCodes().solid(true, 1))});
  // A header without codes that asks for the largest height. At one byte per line the default line
  // limit of 256 is what bounds it, not the byte budget.
  f.push_back({"height65535", imgFile(ImgHeader{.planes = 1, .width = 8, .height = 65535}, ImgCodes())});
  f.push_back({"empty", {}});
  // Five bytes, where the shortest header has 16; the third word is cut in half.
  f.push_back({"truncated_header", {0x00, 0x01, 0x00, 0x08, 0x00}});
  // The first line is complete with 8 bytes. The bit string after it announces 0x20 = 32 bytes and
  // brings one.
  f.push_back({"codes_cut_short", imgFile(ImgHeader{.planes = 1, .width = 64, .height = 5},
                                          ImgCodes().bits({1, 2, 3, 4, 5, 6, 7, 8}).raw({0x80, 0x20, 0x01}))});
  // The bytes after 00 00 decide which code it is (FF and a count make a repeat), and the file
  // ends before them.
  f.push_back({"ends_after_00_00", imgFile(ImgHeader{.planes = 1, .width = 8, .height = 4}, ImgCodes().raw({0x00, 0x00}))});
  return f;
}

// The values wrap at 256. Without the i >> 8 term the ramp would repeat every 256 bytes; with it
// byte 0 is 0 and byte 256 is 1, so data taken from a wrong block shows. Size 0 gives an empty
// file.
std::vector<uint8_t> byteRamp(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  return v;
}

}  // namespace

// Every seed is a file followed by a control tail. The puts must follow the order and the types in
// which the case takes its values, so a change to a case's control bytes has to be made here too.
std::vector<Seed> makeSeeds() {
  std::vector<Seed> seeds;
  const std::vector<NamedFile> images = imageFiles();

  // Decode: flags (bit 2: faults, kind in bits 0-1, or over-reported counts;
  // bit 3: saves inside the break routine), fault parameter, stop mask, actions.
  struct Schedule {
    const char *name;
    uint8_t flags;
    uint16_t param;
    // actions packs sixteen two-bit values, the lowest first: E4 is 11 10 01 00 in binary, so it
    // gives 0, 1, 2, 3.
    uint32_t stops, actions;
  };
  // Shifts bind tighter than the bitwise or, so 3 | 50 << 3 is 3 | 400 = 403. over_report sets bit
  // 2 with kind 0.
  const Schedule schedules[] = {
      {"straight", 0, 0, 0, 0},
      {"stop_every_line", 0, 0, 0xFFFFFFFF, 0},
      {"save_restore", 0, 0, 0xFFFFFFFF, 0xE4E4E4E4},      // actions 0, 1, 2, 3 in turn
      {"save_in_break_fresh", 8, 0, 0x55555555, 0xAAAAAAAA},  // every stop re-enters a fresh record
      {"restore_after_end", 0, 0, 0x00000001, 0xFFFFFFFD},
      {"short_reads", 4 | 1, 100, 0x0F0F0F0F, 0xE4E4E4E4},
      {"failing_read", 4 | 2, 3 | 50 << 3, 0, 0},
      {"failing_seeks", 4 | 3, 1 | 1 << 1, 0xFFFFFFFF, 0xFFFFFFFF},
      {"over_report", 4, 0x0700, 0, 0},
  };
  // Every image meets every schedule. The tail is 1 + 2 + 4 + 4 = 11 bytes, set by the field types
  // of Schedule, so changing a field's type changes the layout.
  for (const NamedFile &img : images)
    for (const Schedule &s : schedules)
      seeds.push_back({Case::Decode, img.name + "_" + s.name,
                       Tail().put(s.flags).put(s.param).put(s.stops).put(s.actions).after(img.bytes)});

  // Records: steps of (record, lines first / fresh record).
  struct RecordStep {
    uint32_t seekPos;
    uint16_t curLine, repeatCount;
    uint8_t how;       // lines first (bits 0-6), fresh record (bit 7)
    uint8_t aim = 0;   // fold seekPos (1), curLine (2), repeatCount (4)
  };
  // The step count goes first. recordsCase takes it modulo 9, so up to 8 steps arrive as written,
  // while 9 would become none.
  auto records = [](std::initializer_list<RecordStep> steps) {
    Tail t;
    t.put(static_cast<uint8_t>(steps.size()));
    for (const RecordStep &s : steps) {
      // recordsCase copies these 8 bytes straight over an ImgSave. The fields are widened before
      // the shifts because moving a 16-bit value by 32 or 48 places would overflow an int. {16, 2,
      // 2} becomes 0x0002000200000010.
      const uint64_t raw = uint64_t{s.seekPos} | uint64_t{s.curLine} << 32 | uint64_t{s.repeatCount} << 48;
      t.put(raw).put(s.how).put(s.aim);
    }
    return t;
  };
  // Position 16 is the first code byte after an 8-word header. With aim 7 the fields are folded: a
  // repeatCount of 300 becomes 300 % 258 = 42, and on the empty file 0x12345 becomes 74565 % 4097
  // = 819. The how value 0x81 reads one line, then opens a fresh record.
  const Tail recordPlans[] = {
      records({{16, 0, 0, 1}, {16, 0, 0, 2}}),
      records({{0xFFFFFFFF, 0, 0, 1}, {4096, 1, 3, 0}, {20, 2, 65535, 0x81}}),
      records({{16, 65535, 0, 0}, {16, 2, 2, 1}, {100000, 0, 7, 3}}),
      records({{3, 0, 255, 0x80}, {4095, 1, 1, 5}, {8192, 0, 0, 1}, {17, 0, 2, 0}}),
      records({{0x12345, 7, 300, 2, 7}, {0xFFFF0010, 1, 0x1002, 1, 7}, {99999, 3, 2, 0x83, 1}}),
  };
  // A name that matches no image adds no seeds and raises no error, so renaming an image above
  // means changing it here as well.
  for (const char *name : {"mono_codes", "mono_blocks", "planar_repeat", "palette8", "rgb24_wide", "height65535", "empty"})
    for (const NamedFile &img : images)
      if (img.name == name)
        for (size_t i = 0; i < std::size(recordPlans); ++i)
          seeds.push_back({Case::Records, img.name + "_plan" + std::to_string(i), recordPlans[i].after(img.bytes)});

  // Char reader: flags, fault parameter, then (what, value) operations.
  auto ops = [](uint8_t flags, uint16_t param, std::initializer_list<std::pair<uint8_t, int32_t>> list) {
    Tail t;
    t.put(flags).put(param).put(static_cast<uint8_t>(list.size()));
    // An operation takes 5 bytes, one for what and four for the signed value.
    for (const auto &[what, value] : list) t.put(what).put(value);
    return t;
  };
  // The operation fits in bits 0-1, and a seek carries its number 0, 1 or 2 from bit 3 up: kSeek1
  // is 9 and kSeek2 is 17. Bit 2 stays free for a plan to add, as kSeek0 | 4 does below.
  constexpr uint8_t kTake = 0, kSeek0 = 1, kSeek1 = 1 | 1 << 3, kSeek2 = 1 | 2 << 3, kTell = 2, kDrain = 3;
  // The first plan asks for 2 * 4095 = 8190 bytes, more than the longest ramp holds, so it also
  // runs into the end. The last one takes 2100 bytes, goes back by as many and takes them again.
  const Tail readerPlans[] = {
      ops(0, 0, {{kTake, 4095}, {kTake, 4095}, {kTell, 0}, {kDrain, 0}}),
      ops(0, 0, {{kTake, 100}, {kSeek1, -40}, {kTake, 10}, {kSeek0, 10}, {kTake, 3000}, {kSeek2, -10}, {kDrain, 0}}),
      ops(0, 0, {{kDrain, 0}, {kSeek0, 2048}, {kTake, 1}, {kSeek0 | 4, 0x7FFFFFF0}, {kTake, 5}, {kSeek2, 0}}),
      ops(1 | 8, 700, {{kTake, 3000}, {kSeek2, -300}, {kTake, 400}, {kSeek1, 5}}),
      ops(2 | 4 | 64, 0x2A, {{kDrain, 0}, {kDrain, 0}, {kSeek0, 4000}, {kTake, 200}, {kSeek0, 1}, {kTake, 9}}),
      ops(16 | 32 | 128, 0x0164, {{kTake, 2100}, {kSeek1, -2100}, {kTake, 2100}}),
  };
  // No bytes, fewer than most takes ask for, exactly 2048, and 5000, which goes past 4096. Each
  // size meets each plan, 24 seeds in all.
  for (size_t size : {size_t{0}, size_t{100}, size_t{2048}, size_t{5000}})
    for (size_t i = 0; i < std::size(readerPlans); ++i)
      seeds.push_back({Case::CharReader, "bytes" + std::to_string(size) + "_plan" + std::to_string(i),
                       readerPlans[i].after(byteRamp(size))});
  return seeds;
}

}  // namespace duvoz::fuzz
