// SPDX-License-Identifier: MIT
// Joining streams that libdeflate compressed apart: after the walk, the
// stream's last block is no longer the last, and a block written at the
// returned bit offset follows it, as zlib's inflate reads them.
#include "deflate_end.h"

#include "duvoz/host/error.h"
#include "tests/convert/inflate_all.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

using duvoz::converttest::inflateAll;

// Text with long runs and rare bytes (dynamic blocks with long codes),
// noise (stored blocks), a few bytes (a fixed block), nothing.
std::vector<uint8_t> makeInput(const std::string &kind) {
  std::mt19937 random(7);
  std::vector<uint8_t> data;
  if (kind == "few") return {'a', 'b', 'c', 'a', 'b', 'c', 'a'};
  if (kind == "noise") {
    data.resize(200'000);
    for (auto &b : data) b = static_cast<uint8_t>(random());
    return data;
  }
  if (kind == "mixed") {
    while (data.size() < 700'000) {
      const auto pick = random() % 10;
      if (pick < 5) data.push_back(static_cast<uint8_t>('a' + random() % 6));
      else if (pick < 7) data.insert(data.end(), 50 + random() % 400, 0);
      else if (pick < 9 && data.size() > 1000) {
        const std::vector<uint8_t> earlier(data.end() - 1000, data.end() - 1000 + static_cast<long>(random() % 300));
        data.insert(data.end(), earlier.begin(), earlier.end());
      }
      else data.push_back(static_cast<uint8_t>(random()));
    }
  }
  return data;
}

TEST(DeflateEnd, TheNextBlockFollowsTheStream) {
  for (const char *kind : {"empty", "few", "noise", "mixed"})
    for (int level : {1, 6, 12}) {
      SCOPED_TRACE(std::string(kind) + " at level " + std::to_string(level));
      const std::vector<uint8_t> input = makeInput(kind);
      libdeflate_compressor *c = libdeflate_alloc_compressor(level);
      std::vector<uint8_t> stream(libdeflate_deflate_compress_bound(c, input.size()) + 2);
      const size_t size = libdeflate_deflate_compress(c, input.data(), input.size(), stream.data(), stream.size());
      libdeflate_free_compressor(c);
      ASSERT_NE(size, 0u);
      stream.resize(size);
      const uint64_t end = duvoz::tool::unmarkLastBlock(stream.data(), stream.size());
      ASSERT_EQ((end + 7) / 8, size);
      // A final empty block of the fixed code (bits 1, 01, then the 7-bit
      // end code) at `end`, the bits after it zero.
      stream.resize((end + 10 + 7) / 8, 0);
      if (end % 8 != 0) stream[end / 8] = static_cast<uint8_t>(stream[end / 8] & ((1u << (end % 8)) - 1));
      for (uint64_t bit = end; bit < end + 2; ++bit) stream[bit / 8] = static_cast<uint8_t>(stream[bit / 8] | 1u << (bit % 8));
      EXPECT_TRUE(inflateAll(stream, input.size()) == input);
    }
}

TEST(DeflateEnd, RefusesWhatIsNotOneWholeStream) {
  std::vector<uint8_t> input(5000);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * i / 7);
  libdeflate_compressor *c = libdeflate_alloc_compressor(6);
  std::vector<uint8_t> stream(libdeflate_deflate_compress_bound(c, input.size()));
  stream.resize(libdeflate_deflate_compress(c, input.data(), input.size(), stream.data(), stream.size()));
  libdeflate_free_compressor(c);
  std::vector<uint8_t> cut(stream.begin(), stream.end() - 3), longer = stream, reserved = {0x07, 0, 0};
  longer.push_back(0);
  for (std::vector<uint8_t> *bad : {&cut, &longer, &reserved}) {
    try {
      duvoz::tool::unmarkLastBlock(bad->data(), bad->size());
      ADD_FAILURE() << "accepted " << bad->size() << " bytes";
    } catch (const duvoz::host::HostError &e) {
      EXPECT_STREQ(e.what(), "internal error: the compressor's output is not a DEFLATE stream");
    }
  }
}

}  // namespace
