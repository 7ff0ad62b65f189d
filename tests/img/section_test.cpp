// SPDX-License-Identifier: MIT
// Section start: the section kind, the bitmap header, and the palette of
// the two kinds whose pixels are colour indices, entry by entry in order.
#include "tests/img/img_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

namespace duvoz::imgtest {
namespace {

using testhost::ImgCodes;
using testhost::ImgHeader;
using testhost::imgFile;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using Rgb = std::array<uint8_t, 3>;

// Four-plane palette: the low three index bits turn red, green and blue off.
const std::vector<Rgb> kFourPlanePalette = {
    {0, 0, 0},     {0, 128, 128}, {128, 0, 128}, {0, 0, 128},     {128, 128, 0}, {0, 128, 0},
    {128, 0, 0},   {0, 0, 0},     {192, 192, 192}, {0, 255, 255}, {255, 0, 255}, {0, 0, 255},
    {255, 255, 0}, {0, 255, 0},   {255, 0, 0},   {255, 255, 255}};

// The sixteen text-mode colours, with brown at index 6.
const std::vector<Rgb> kEightBitPalette = {
    {0, 0, 0},      {0, 0, 170},    {0, 170, 0},    {0, 170, 170},  {170, 0, 0},    {170, 0, 170},
    {170, 85, 0},   {170, 170, 170}, {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
    {255, 85, 85},  {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};

std::vector<uint8_t> fileOfKind(uint16_t planes, std::optional<uint16_t> word8) {
  return imgFile(ImgHeader{.headerLength = static_cast<uint16_t>(word8 ? 9 : 8), .planes = planes, .width = 8,
                           .height = 1, .word8 = word8},
                 ImgCodes());
}

std::vector<int> paletteCalls() {
  std::vector<int> ids = {SORTN_SECTION_KIND, SORTN_BITMAP_HEADER, SORTN_PALETTE_BEGIN};
  ids.insert(ids.end(), 16, SORTN_PALETTE_ENTRY);
  ids.push_back(SORTN_PALETTE_END);
  return ids;
}

TEST(Section, KindsWithoutPaletteSendKindAndHeaderOnly) {
  for (auto word8 : {std::optional<uint16_t>{}, std::optional<uint16_t>{2}}) {
    ImgSession s(fileOfKind(word8 ? 8 : 1, word8));
    ASSERT_EQ(s.open(), 0);
    VwSetUser(7, 9, s.proc);
    EXPECT_EQ(s.section(), 0);
    ASSERT_THAT(s.out.ids(), ElementsAre(SORTN_SECTION_KIND, SORTN_BITMAP_HEADER));
    EXPECT_EQ(s.out.calls()[0].kind, SECTION_KIND_BITMAP);
    // The header the host receives is the one inside the record, in place.
    EXPECT_EQ(s.out.calls()[1].pointer, reinterpret_cast<const uint8_t *>(s.proc) + 8);
    EXPECT_EQ(s.out.calls()[1].header.imageKind, word8 ? KIND_RGB24 : KIND_MONO);
    for (const auto &c : s.out.calls()) {
      EXPECT_EQ(c.user1, 7);
      EXPECT_EQ(c.user2, 9);
    }
  }
}

TEST(Section, PaletteKindsSendSixteenEntriesInIndexOrder) {
  struct Case {
    uint16_t planes;
    std::optional<uint16_t> word8;
    uint16_t kind;
    const std::vector<Rgb> &palette;
  };
  for (const Case &c : {Case{4, {}, KIND_PLANAR16, kFourPlanePalette}, Case{8, 1, KIND_PALETTE8, kEightBitPalette}}) {
    SCOPED_TRACE(c.kind);
    ImgSession s(fileOfKind(c.planes, c.word8));
    ASSERT_EQ(s.open(), 0);
    VwSetUser(7, 9, s.proc);
    EXPECT_EQ(s.section(), 0);
    EXPECT_EQ(s.out.ids(), paletteCalls());
    EXPECT_EQ(s.out.calls()[1].header.imageKind, c.kind);
    EXPECT_THAT(s.out.palette(), ElementsAreArray(c.palette));
    for (const auto &call : s.out.calls()) {
      EXPECT_EQ(call.user1, 7);
      EXPECT_EQ(call.user2, 9);
    }
    // Called again, it says the same again: it changes no state.
    const auto first = s.out.calls().size();
    s.section();
    EXPECT_EQ(s.out.calls().size(), 2 * first);
    EXPECT_THAT(s.out.palette(), ::testing::SizeIs(32));
  }
}

// Routines the host did not install are the do-nothing routine: the host
// sees exactly the calls of the routines it did install.
TEST(Section, UninstalledRoutinesAreSkippedNotMisrouted) {
  ImgSession s(fileOfKind(4, {}));
  VwLocalDown(s.handle, nullptr, s.proc);
  VwLocalUp(s.file.vw(), &s.handle, s.proc);  // every slot back to the do-nothing routine
  s.out.install(s.proc, {SORTN_PALETTE_ENTRY});
  ASSERT_EQ(s.open(), 0);
  s.section();
  EXPECT_EQ(s.out.ids(), std::vector<int>(16, SORTN_PALETTE_ENTRY));
  EXPECT_THAT(s.out.palette(), ElementsAreArray(kFourPlanePalette));
}

}  // namespace
}  // namespace duvoz::imgtest
