// A plain, slow model of the IMG reader's output, written from the format's
// rules alone: the header decision, the scan-line codes on both paths, the
// vertical repeat and the line delivery. Tests compare the module with it.
// Past the end of the data every byte reads 0xFF; positions are counted
// without any limit, so compare them only for files that end no more than
// 32768 bytes early.
#pragma once

#include <cstdint>
#include <vector>

namespace duvoz::imgtest {

struct RefHeader {
  uint16_t headerLength = 0;
  uint16_t planes = 0;
  uint16_t patternLength = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t headerExtra = 5;
  uint16_t imageKind = 0;
  uint16_t bitsPerPixel = 0;
  uint32_t dataStart = 16;  // offset of the first scan-line code
  uint32_t lineBytes = 0;   // bytes that complete a line (a plane pass for four planes)
};

RefHeader referenceHeader(const std::vector<uint8_t> &file);

// One delivered line, that is one copy of a decoded line.
struct RefLine {
  std::vector<uint8_t> bytes;   // the first bytes of lineBuf when the line goes out
  uint32_t codesStart = 0;      // reading position before the decoded line's first code
  uint32_t codesEnd = 0;        // reading position after its last code
  uint16_t repeatAtBreak = 0;   // repeatCount when the break after this copy is sent
  bool last = false;            // followed by SOBRK_END
};

struct RefImage {
  RefHeader header;
  std::vector<RefLine> lines;
};

// keepBytes: bytes of each line to keep; 0 keeps lineBytes.
RefImage referenceDecode(const std::vector<uint8_t> &file, uint32_t keepBytes = 0);

}  // namespace duvoz::imgtest
