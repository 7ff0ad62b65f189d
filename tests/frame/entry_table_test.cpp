// SPDX-License-Identifier: MIT
// The entry table the host obtains: each entry known by what it does when
// called through the table with the host's types, and a table that is never
// written at or past the count the host gives.
#include "duvoz_oza.h"
#include "tests/support/img_builder.h"
#include "tests/support/memory_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using duvoz::testhost::ImgCodes;
using duvoz::testhost::ImgHeader;
using duvoz::testhost::imgFile;
using duvoz::testhost::MemoryDisk;
using duvoz::testhost::MemoryFile;

// Gets the entry table from VwGetRtns and uses it as a host would, by index and by casting to the
// type of each call. The first test takes one image through its whole life by the table alone:
// make the record and handle, install output routines, open, read, save and restore the place,
// close and free. Calls to the output routines are gathered as text in gCalls and compared at the
// end. The other tests check the entries that do nothing and, with a sentinel in each slot
// beforehand, how far the table is written.
void sentinel() {}
const VwRtn kSentinel = &sentinel;

std::vector<VwRtn> tableFilledWith(uint16_t count, size_t room) {
  // The room may exceed the count, which leaves sentinel slots behind the part that VwGetRtns is
  // told of.
  std::vector<VwRtn> table(room, kSentinel);
  VwGetRtns(table.data(), count);
  return table;
}

template <typename Fn>
Fn entry(const std::vector<VwRtn> &table, size_t index) {
  // A function pointer may be cast freely but has to be called with the function's real type, so
  // Fn must match the entry exactly. at() throws on an index outside the table.
  return reinterpret_cast<Fn>(table.at(index));
}

// The output calls, each with the user values it came with.
std::vector<std::string> gCalls;

std::string users(VwUser u1, VwUser u2) { return " " + std::to_string(u1) + "/" + std::to_string(u2); }
void onSection(int16_t kind, VwUser u1, VwUser u2) { gCalls.push_back("section " + std::to_string(kind) + users(u1, u2)); }
// One byte stands for the whole line, as eight pixels of one plane fill just that byte.
void onLine(const uint8_t *line, VwUser u1, VwUser u2) { gCalls.push_back("line " + std::to_string(line[0]) + users(u1, u2)); }
int onBreak(int16_t kind, int16_t, VwUser u1, VwUser u2) {
  gCalls.push_back("break " + std::to_string(kind) + users(u1, u2));
  // A nonzero answer stops the read after the line just delivered; zero would let it go on.
  return 1;  // one line a read
}

TEST(EntryTable, EachEntryDoesTheJobOfItsIndex) {
  const std::vector<VwRtn> t = tableFilledWith(19, 19);
  gCalls.clear();

  uint16_t fileId = 0;
  EXPECT_EQ(entry<uint16_t (*)(void *, uint16_t, intptr_t)>(t, 5)(&fileId, VW_INFO_FILE_IDS, 0), 1);
  EXPECT_EQ(fileId, 1513);

  // Two lines of eight pixels, bits 0F then F0, delivered complemented.
  MemoryDisk disk;
  MemoryFile &file = disk.file(imgFile(ImgHeader{.width = 8, .height = 2}, ImgCodes().bits({0x0F}).bits({0xF0})));

  ImgProc *proc = entry<ImgProc *(*)()>(t, 10)();
  ASSERT_NE(proc, nullptr);
  VwCharFile *handle = nullptr;
  // This has to come before the routines are installed, because setting up the handle also resets
  // all output slots.
  entry<void (*)(VwBlockFile *, VwCharFile **, ImgProc *)>(t, 8)(file.vw(), &handle, proc);
  ASSERT_NE(handle, nullptr);
  const auto setSoRtn = entry<void (*)(int16_t, VwRtn, ImgProc *)>(t, 13);
  setSoRtn(SORTN_SECTION_KIND, reinterpret_cast<VwRtn>(&onSection), proc);
  setSoRtn(SORTN_SCAN_LINE, reinterpret_cast<VwRtn>(&onLine), proc);
  setSoRtn(SORTN_BREAK, reinterpret_cast<VwRtn>(&onBreak), proc);
  entry<void (*)(VwUser, VwUser, ImgProc *)>(t, 12)(7, 9, proc);

  using Stream = int (*)(VwCharFile *, ImgProc *);
  ImgFileInfo info{};
  EXPECT_EQ(entry<int (*)(VwCharFile *, int16_t, intptr_t, ImgFileInfo *, ImgProc *)>(t, 0)(handle, IMG_FILE_ID, 0,
                                                                                           &info, proc),
            VW_OPEN_OK);
  EXPECT_STREQ(info.formatName, "GEM Bitmap (IMG)");
  EXPECT_EQ(entry<Stream>(t, 1)(handle, proc), 0);
  EXPECT_EQ(entry<Stream>(t, 2)(handle, proc), 0);

  // Told after the first line, read on, then brought back: the second line again.
  EXPECT_EQ(entry<Stream>(t, 3)(handle, proc), 0);
  ImgSave save{};
  entry<void (*)(void *, ImgProc *)>(t, 6)(&save, proc);
  // One line has been delivered, so the saved place is the start of the second. The read that
  // follows moves past it, and restoring brings the same line out again.
  EXPECT_EQ(save.curLine, 1);
  EXPECT_EQ(entry<Stream>(t, 2)(handle, proc), 0);
  entry<void (*)(const void *, ImgProc *)>(t, 7)(&save, proc);
  EXPECT_EQ(entry<Stream>(t, 4)(handle, proc), 0);
  EXPECT_EQ(entry<Stream>(t, 2)(handle, proc), 0);

  // The bytes come out complemented: 0x0F gives 0xF0, which is 240, and 0xF0 gives 15. The break
  // is 8 after the first line and 2 after the last, and the final pair is the second line read
  // again after the restore.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"section 4 7/9", "line 240 7/9", "break 8 7/9", "line 15 7/9",
                                              "break 2 7/9", "line 15 7/9", "break 2 7/9"}));

  // Entry 14 still needs both handle and record, entry 9 then gives up the handle and returns the
  // block file, and entry 11 frees the record last.
  entry<void (*)(VwCharFile *, ImgProc *)>(t, 14)(handle, proc);
  VwBlockFile *back = nullptr;
  entry<void (*)(VwCharFile *, VwBlockFile **, ImgProc *)>(t, 9)(handle, &back, proc);
  EXPECT_EQ(back, file.vw());
  entry<void (*)(ImgProc *)>(t, 11)(proc);

  // These two slots are written, with null; a skipped slot would still hold the sentinel.
  EXPECT_EQ(t[15], nullptr);
  EXPECT_EQ(t[16], nullptr);
}

TEST(EntryTable, DoNothingEntriesLeaveMemoryAlone) {
  const std::vector<VwRtn> t = tableFilledWith(19, 19);
  unsigned char bytes[64];
  for (unsigned i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(i);
  // All arguments are the address of a live buffer, so a write through one of them would disturb
  // the 0 to 63 pattern.
  const auto p = reinterpret_cast<intptr_t>(bytes);
  entry<void (*)(intptr_t, intptr_t, intptr_t)>(t, 17)(p, p, p);
  entry<void (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t)>(t, 18)(p, p, p, p, p, p);
  VwGetSectionData(p, p);
  VwSetSectionData(p, p);
  for (unsigned i = 0; i < sizeof bytes; ++i) EXPECT_EQ(bytes[i], i);
}

class EntryTableCount : public ::testing::TestWithParam<uint16_t> {};

// A shorter count gives the first entries of the full table; entry 18 is
// the last one ever written.
TEST_P(EntryTableCount, WritesOnlyBelowCountAndNothingPast19) {
  const uint16_t count = GetParam();
  const std::vector<VwRtn> full = tableFilledWith(19, 19);
  // Eight slots beyond the count show a write past it. The unsigned 8 widens the sum, so 65535
  // gives 65543 slots and does not wrap.
  const std::vector<VwRtn> table = tableFilledWith(count, count + 8u);
  for (size_t i = 0; i < table.size(); ++i) {
    const bool written = i < count && i < full.size();
    EXPECT_EQ(table[i], written ? full[i] : kSentinel) << "entry " << i << " with count " << count;
  }
}

// The counts cover an empty table, cuts inside it, the full 19, one more, and the largest the type
// holds.
INSTANTIATE_TEST_SUITE_P(Counts, EntryTableCount,
                         ::testing::Values(uint16_t{0}, uint16_t{1}, uint16_t{15}, uint16_t{17}, uint16_t{18},
                                           uint16_t{19}, uint16_t{20}, uint16_t{65535}),
                         [](const auto &row) { return "count" + std::to_string(row.param); });

}  // namespace
