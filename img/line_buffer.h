// Sizes of the line buffer and the pattern buffer, computed once from the header.
#pragma once

#include <cstdint>

namespace duvoz {

struct LineLayout {
  uint32_t lineBytes;       // bytes that complete a line (a plane pass for four planes)
  uint32_t lineBufSize;     // the line buffer: at least 8192 bytes and a whole line
  uint32_t patternBufSize;  // the four-plane pattern buffer
  uint32_t allocSize;       // one block: line buffer, slack, pattern buffer
};

// width x bitsPerPixel bits, rounded up to whole bytes the way the decoder
// counts them: one more byte whenever the width is not a multiple of 8.
// Never truncated to 16 bits.
LineLayout lineLayout(uint16_t width, uint16_t bitsPerPixel, bool planar, uint16_t patternLength);

}  // namespace duvoz
