// SPDX-License-Identifier: MIT
// Finding where a raw DEFLATE stream ends, so that several streams that were
// compressed apart (libdeflate compresses whole buffers only, and always
// marks its last block as the last) can be joined into one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace duvoz::tool {

// Walks the blocks of the complete raw DEFLATE stream in [data, data + size),
// clears the "last block" bit of its last block and returns the bit offset
// just past that block's end code. Throws duvoz::host::HostError when the
// bytes are not one complete stream that ends in the last byte.
uint64_t unmarkLastBlock(uint8_t *data, size_t size);

}  // namespace duvoz::tool
