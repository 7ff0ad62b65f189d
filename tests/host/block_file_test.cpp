// SPDX-License-Identifier: MIT
// The host's file object: reads, seeks and tells as the module relies on
// them, and opens that never reach outside where they are meant to.
#include "host_test_support.h"

#include "duvoz/host/block_file.h"
#include "duvoz/host/error.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

namespace duvoz::hosttest {
namespace {

using duvoz::host::BlockFilePtr;
using duvoz::host::openBlockFile;

std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  return bytes;
}

TEST(BlockFile, ReadsSeeksAndTellsAsTheModuleExpects) {
  ScratchDir dir;
  writeFile(dir / "data.bin", counting(5000));
  BlockFilePtr f = openBlockFile((dir / "data.bin").string());
  EXPECT_EQ(duvoz::host::blockFileSize(f.get()), 5000u);

  uint8_t buf[4096];
  uint32_t got = 99, at = 99;
  ASSERT_EQ(f->read(f.get(), buf, 4096, &got), 0);
  EXPECT_EQ(got, 4096u);
  EXPECT_EQ(std::memcmp(buf, counting(4096).data(), 4096), 0);
  ASSERT_EQ(f->read(f.get(), buf, 4096, &got), 0);
  EXPECT_EQ(got, 904u);  // the rest of the file
  ASSERT_EQ(f->read(f.get(), buf, 4096, &got), 0);
  EXPECT_EQ(got, 0u);  // at the end: nothing, and no failure

  ASSERT_EQ(f->seek(f.get(), 0, 4000), 0);
  ASSERT_EQ(f->tell(f.get(), &at), 0);
  EXPECT_EQ(at, 4000u);
  ASSERT_EQ(f->seek(f.get(), 1, -10), 0);
  ASSERT_EQ(f->tell(f.get(), &at), 0);
  EXPECT_EQ(at, 3990u);
  ASSERT_EQ(f->read(f.get(), buf, 1, &got), 0);
  EXPECT_EQ(buf[0], static_cast<uint8_t>(3990 * 7));
  ASSERT_EQ(f->seek(f.get(), 2, -1), 0);
  ASSERT_EQ(f->tell(f.get(), &at), 0);
  EXPECT_EQ(at, 4999u);  // the file's length plus the offset
  EXPECT_NE(f->seek(f.get(), 5, 0), 0);  // no such mode
  EXPECT_NE(f->seek(f.get(), 1, -5000), 0);  // before the start

  // From the start the offset is an unsigned position: past 2 GiB too.
  ASSERT_EQ(f->seek(f.get(), 0, static_cast<int32_t>(0x80000010u)), 0);
  ASSERT_EQ(f->tell(f.get(), &at), 0);
  EXPECT_EQ(at, 0x80000010u);
}

size_t openDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Readers of one opened file share its one descriptor, keep positions of
// their own and read the bytes that were opened, also once the path names
// another file.
TEST(BlockFile, AnotherReaderReadsTheOpenedFileOnTheSameDescriptor) {
  ScratchDir dir;
  writeFile(dir / "a.img", counting(100));
  const size_t before = openDescriptors();
  BlockFilePtr first = openBlockFile((dir / "a.img").string());
  EXPECT_EQ(openDescriptors(), before + 1);
  BlockFilePtr second = duvoz::host::anotherReader(first.get());
  EXPECT_EQ(openDescriptors(), before + 1);

  writeFile(dir / "b.img", {1, 2, 3});
  std::filesystem::rename(dir / "b.img", dir / "a.img");
  BlockFilePtr third = duvoz::host::anotherReader(second.get());
  const auto expected = counting(100);
  uint8_t buf[10];
  uint32_t got = 0;
  ASSERT_EQ(first->read(first.get(), buf, 10, &got), 0);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + got), std::vector<uint8_t>(expected.begin(), expected.begin() + 10));
  ASSERT_EQ(second->read(second.get(), buf, 5, &got), 0);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + got), std::vector<uint8_t>(expected.begin(), expected.begin() + 5));
  first.reset();
  second.reset();
  ASSERT_EQ(third->seek(third.get(), 2, -4), 0);
  ASSERT_EQ(third->read(third.get(), buf, 10, &got), 0);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + got), std::vector<uint8_t>(expected.end() - 4, expected.end()));
  EXPECT_EQ(duvoz::host::blockFileSize(third.get()), 100u);
  third.reset();
  EXPECT_EQ(openDescriptors(), before);
}

TEST(BlockFile, OpensOnlyRegularFiles) {
  ScratchDir dir;
  EXPECT_THROW(openBlockFile((dir / "missing.img").string()), duvoz::host::HostError);
  EXPECT_THROW(openBlockFile(dir.path().string()), duvoz::host::HostError);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  try {
    openBlockFile((dir / "fifo").string());  // must not hang waiting for a writer
    FAIL() << "a FIFO was opened";
  } catch (const duvoz::host::HostError &e) {
    EXPECT_STREQ(e.what(), "not a regular file");
  }
}

TEST(BlockFile, OpenByNameGivesAFileWithTheSameRoutines) {
  ScratchDir dir;
  writeFile(dir / "other.bin", {1, 2, 3});
  writeFile(dir / "main.bin", {9});
  BlockFilePtr f = openBlockFile((dir / "main.bin").string());
  std::string name = (dir / "other.bin").string();
  VwBlockFile *opened = nullptr;
  ASSERT_EQ(f->open(&opened, OPEN_KIND_NAME, name.c_str(), 1), 0);
  BlockFilePtr other(opened);
  uint8_t buf[8];
  uint32_t got = 0;
  ASSERT_EQ(other->read(other.get(), buf, 8, &got), 0);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(other->open, f->open);
  EXPECT_NE(f->open(&opened, 7, name.c_str(), 1), 0);  // an unknown kind
}

// A base name is looked up in the parent's directory and nowhere else.
TEST(BlockFile, BaseNameOpenStaysInTheParentsDirectory) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "images");
  writeFile(dir / "images" / "main.img", {0});
  writeFile(dir / "images" / "palette.pal", {1, 2});
  writeFile(dir / "secret.txt", {3});
  std::filesystem::create_symlink(dir / "secret.txt", dir / "images" / "link.pal");
  BlockFilePtr parent = openBlockFile((dir / "images" / "main.img").string());

  auto openBase = [&](const std::string &base) -> BlockFilePtr {
    VwBaseNameRequest request{};
    request.parentFile = parent.get();
    std::memcpy(request.baseName, base.data(), std::min(base.size(), sizeof request.baseName));
    VwBlockFile *opened = nullptr;
    if (parent->open(&opened, OPEN_KIND_BASE_NAME, &request, 1) != 0) return nullptr;
    return BlockFilePtr(opened);
  };

  BlockFilePtr sibling = openBase("palette.pal");
  ASSERT_NE(sibling, nullptr);
  EXPECT_EQ(duvoz::host::blockFileSize(sibling.get()), 2u);

  for (const std::string bad : {"", ".", "..", "../secret.txt", "/etc/passwd", "sub/x.pal",
                                "..\\secret.txt", "link.pal", "missing.pal"}) {
    EXPECT_EQ(openBase(bad), nullptr) << "opened \"" << bad << "\"";
  }
  // A name that fills all 256 bytes without its terminating NUL.
  VwBaseNameRequest unterminated{};
  unterminated.parentFile = parent.get();
  std::memset(unterminated.baseName, 'a', sizeof unterminated.baseName);
  VwBlockFile *opened = nullptr;
  EXPECT_NE(parent->open(&opened, OPEN_KIND_BASE_NAME, &unterminated, 1), 0);

  // A file found by base name finds its own siblings the same way.
  writeFile(dir / "images" / "third.bin", {5, 5, 5});
  VwBaseNameRequest again{};
  again.parentFile = sibling.get();
  std::strcpy(again.baseName, "third.bin");
  ASSERT_EQ(sibling->open(&opened, OPEN_KIND_BASE_NAME, &again, 1), 0);
  BlockFilePtr third(opened);
  EXPECT_EQ(duvoz::host::blockFileSize(third.get()), 3u);
}

TEST(BlockFile, SafeBaseNames) {
  EXPECT_TRUE(duvoz::host::isSafeBaseName("a.img"));
  EXPECT_TRUE(duvoz::host::isSafeBaseName("..a"));
  EXPECT_TRUE(duvoz::host::isSafeBaseName("..."));
  for (std::string_view bad : {"", ".", "..", "a/b", "/", "a\\b"}) EXPECT_FALSE(duvoz::host::isSafeBaseName(bad)) << bad;
  EXPECT_FALSE(duvoz::host::isSafeBaseName(std::string_view("a\0b", 3)));
}

}  // namespace
}  // namespace duvoz::hosttest
