// SPDX-License-Identifier: MIT
// zlib's inflate as the reader of the deflate streams the tool writes.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace duvoz::converttest {

// Inflates a raw DEFLATE stream that must end exactly at its last byte;
// `expected` is the length it should inflate to (one byte more is asked
// for, so that a longer result shows).
inline std::vector<uint8_t> inflateAll(const std::vector<uint8_t> &stream, size_t expected) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  std::vector<uint8_t> out(expected + 1);
  z.next_in = const_cast<Bytef *>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  EXPECT_EQ(result, Z_STREAM_END) << (z.msg != nullptr ? z.msg : "");
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the stream's end";
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

}  // namespace duvoz::converttest
