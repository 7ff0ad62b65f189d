// SPDX-License-Identifier: MIT
// A DEFLATE coder for rows of one-plane pictures. Such pages are mostly rows
// that repeat an earlier row and long runs of one byte, which a general LZ77
// matcher pays for by hashing every byte it passes. This one only asks a few
// fixed distances whether they continue: the distance of the match before,
// one byte (a run), one row (a row like the one above) and, at the start of
// a row, a few rows further up (an ordered dither repeats every few rows). A
// match found that way is extended word by word, so a white page costs about
// one instruction per byte, and noise, where nothing matches, costs a few
// compares and its Huffman code per byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace duvoz::tool {

// The most `deflateRows` writes for `size` bytes of input.
size_t rowDeflateBound(size_t size);

// Compresses [in, in + size), rows of `stride` bytes each (the last may be
// shorter), as raw DEFLATE blocks into `out`, which holds at least
// rowDeflateBound(size) bytes, and returns the bytes written. With `last`
// the final block ends the stream; without it the output ends with an empty
// stored block on a byte boundary, as zlib's sync flush does, so that the
// next call's output can follow it. Matches stay within the call's input, so
// calls do not depend on each other.
size_t deflateRows(const uint8_t *in, size_t size, size_t stride, bool last, uint8_t *out);

}  // namespace duvoz::tool
