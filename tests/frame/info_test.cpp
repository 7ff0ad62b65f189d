// SPDX-License-Identifier: MIT
// The answers to the host's information queries, byte for byte.
#include "frame/info.h"

#include "duvoz_oza.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

namespace {

// Asks VwGetInfo for the ids it knows and for some it does not, and compares memory instead of
// values. The destination is 64 bytes of filler, the expected bytes are laid over a second such
// block, and the two are compared whole, so a wrong width or a write too far shows. The third
// argument is varied to prove that it has no effect on the answer.
template <typename T>
std::vector<uint8_t> bytesOf(T value) {
  std::vector<uint8_t> b(sizeof value);
  std::memcpy(b.data(), &value, sizeof value);
  return b;
}

std::vector<uint8_t> textOf(const char *s) {
  return std::vector<uint8_t>(s, s + std::strlen(s) + 1);  // with its NUL
}

struct Answer {
  uint16_t id;
  std::vector<uint8_t> bytes;
};

// The type given to bytesOf fixes how many bytes an answer takes: two for most numbers, four for
// id 12. The two texts include their closing NUL.
const std::vector<Answer> kAnswers = {
    {1, bytesOf<uint16_t>(8)},    {2, bytesOf<uint16_t>(4156)}, {3, bytesOf<uint16_t>(48)},
    {4, bytesOf<uint16_t>(400)},  {5, bytesOf<uint16_t>(440)},  {6, bytesOf<uint16_t>(1)},
    {7, bytesOf<int16_t>(1513)},  {8, textOf("Oct 12 1995")},   {9, textOf("16:54:49")},
    {10, bytesOf<uint16_t>(0)},   {11, bytesOf<uint16_t>(0)},   {12, bytesOf<uint32_t>(0x12345678)},
};

constexpr uint8_t kUntouched = 0xAA;
const intptr_t kThirdValues[] = {0, 1, -1, INTPTR_MAX, INTPTR_MIN};

TEST(Info, EachQueryWritesItsAnswerAndNothingBeyond) {
  for (const Answer &a : kAnswers) {
    for (intptr_t third : kThirdValues) {
      std::vector<uint8_t> dest(64, kUntouched);
      EXPECT_EQ(VwGetInfo(dest.data(), a.id, third), 1) << "id " << a.id;
      std::vector<uint8_t> expected(64, kUntouched);
      std::copy(a.bytes.begin(), a.bytes.end(), expected.begin());
      EXPECT_EQ(dest, expected) << "id " << a.id << " third " << third;
    }
  }
}

TEST(Info, OtherIdsAnswerZeroAndWriteNothing) {
  // 0 and 13 lie just outside the known ids 1 to 12; the others go up to the largest 16-bit value.
  for (uint16_t id : {uint16_t{0}, uint16_t{13}, uint16_t{14}, uint16_t{256}, uint16_t{32768}, uint16_t{65535}}) {
    for (intptr_t third : kThirdValues) {
      std::vector<uint8_t> dest(64, kUntouched);
      EXPECT_EQ(VwGetInfo(dest.data(), id, third), 0) << "id " << id;
      EXPECT_EQ(dest, std::vector<uint8_t>(64, kUntouched)) << "id " << id;
    }
  }
}

TEST(Info, Query12InMemoryOrder) {
  uint8_t dest[4] = {};
  VwGetInfo(dest, 12, 0);
  // The number is stored in the machine's own byte order, so the expected bytes depend on the
  // platform.
  if constexpr (std::endian::native == std::endian::little) {
    EXPECT_EQ(std::vector<uint8_t>(dest, dest + 4), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
  } else {
    EXPECT_EQ(std::vector<uint8_t>(dest, dest + 4), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
  }
}

TEST(Info, FileTypeTableHoldsOneZeroPaddedRecord) {
  EXPECT_EQ(kFileTypes[0].fileId, IMG_FILE_ID);
  EXPECT_EQ(kFileTypes[0].four, 4);
  // The text has 16 characters, and the language fills the remaining 25 of the 41 bytes with
  // zeros, so the comparison covers the padding too.
  char expected[41] = "GEM Bitmap (IMG)";
  EXPECT_EQ(std::memcmp(kFileTypes[0].name, expected, sizeof expected), 0);
}

}  // namespace
