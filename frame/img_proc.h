// SPDX-License-Identifier: MIT
// The per-file record. Opaque to hosts except for its first 28 bytes:
// ImgSave at offset 0 and ImgBitmapHeader at offset 8.
#pragma once

#include "duvoz_oza.h"

#include <cstddef>
#include <cstdint>

inline constexpr int kOutputSlots = 65;         // output-routine ids 1..65
inline constexpr uint32_t kInputBlock = 4096;   // input buffer, read in whole blocks
inline constexpr uint32_t kMinLineBuf = 8192;   // smallest line buffer

// Where a record stands between the host's calls, and the moves:
//   Idle   -> Open    VwStreamOpen succeeds
//   any    -> Idle    VwStreamOpen fails for want of a line buffer; VwStreamClose
//   Open   -> Held    the host stops at a break: lineBuf holds the line just
//                     sent, which inside a vertical repeat still owes copies
//   Open, Held -> Sought  VwStreamSeek puts the input where the record says
//                     (a stream-coded file: back at its data start)
//   Held, Sought -> Open  VwStreamRead: first the copies still owed, sent from
//                     lineBuf (Held) or from the record's line decoded again
//                     (Sought), then on with the next line
// A fresh record is Idle. Only Open, Held and Sought have a line buffer, and
// VwStreamRead in Idle does nothing.
enum class ImgStage : uint8_t { Idle, Open, Held, Sought };

// One-stream reading: the decoder's state at a line boundary, kept by
// VwStreamTell so that a later seek can start from it (img/decode_stream.cpp).
// The coded row and the carried pattern it stood with are in checkpointRow.
struct ImgStreamState {
  uint32_t lines;           // streamLines
  uint32_t rowFirstLine;
  uint32_t carryLeft;
  uint32_t carryPatternAt;
  uint32_t position;        // the reading position
  uint8_t carryCode;
  bool valid;               // false until a tell took one
};

struct ImgProc {
  ImgSave save;             // seekPos, curLine, repeatCount
  ImgBitmapHeader header;   // handed to the host by routine 36

  // Image input buffer. Reading position = nextBlockPos - 4096 + bufCount - bytesLeft.
  int16_t bufCount;         // bytes the last block read delivered
  uint32_t nextBlockPos;    // file offset just past the buffered block
  uint8_t buffer[kInputBlock];
  int32_t bytesLeft;        // counts down; held at -32768 once it gets there
  const uint8_t *readPtr;   // next byte of buffer

  uint8_t *lineBuf;         // the line buffer the decoders fill; null when no stream is open
  uint8_t *planeRows;       // rows of plane bytes or of a coded line, same block
  uint8_t *streamPattern;   // one-stream reading: the pattern of a run carried into the next line
  uint32_t lineBufSize;     // bytes in lineBuf: >= 8192, a multiple of 4, and a whole line
  uint32_t planeRowStride;  // bytes from one row to the next

  // How the codes make a line, decided once from the header (img/layout.h).
  uint8_t layout;           // a duvoz::Layout
  uint8_t reading;          // a duvoz::format::Reading: plane lines, or one stream
  uint8_t planePasses;      // plane lines per scan line on the planar layouts
  uint8_t countScale;       // every count of a code is this many times the stored one
  uint16_t chunkyPadding;   // chunky layouts: pixels a coded line is padded to (1, 8 or 16)
  uint32_t planeBytes;      // bytes of one plane line; of the whole coded line when chunky
  uint32_t codedBytes;      // one-stream reading: bytes of a whole coded scan line
  uint32_t dataStart;       // file offset of the first code

  // One-stream reading: codes run across lines; what a line boundary cut off.
  uint8_t carryCode;        // 0 none, else the code form still running (img/decode_stream.cpp)
  uint32_t carryLeft;       // bytes the running code still writes
  uint32_t carryPatternAt;  // where in its pattern a carried pattern run goes on
  uint32_t streamLines;     // lines the stream state stands after (lines delivered, repeats counted)
  uint32_t rowFirstLine;    // the first of the lines the coded row stands for
  ImgStreamState checkpoint;
  uint8_t *checkpointRow;   // the checkpoint's coded row, then its pattern (same block)

  uint16_t patternLength;   // header word 3
  uint16_t headerLength;    // header word 1
  uint16_t headerExtra;     // header word 8 when the header has 9 words, else 5
  uint32_t lineBytes;       // bytes that complete a line (a plane pass for four planes)

  ImgStage stage;           // see above

  // Where the last decoded line's codes began: inside a repeat the record
  // names it, so that a resume can decode the line again.
  uint32_t lineCodesPos;

  VwRtn soRtn[kOutputSlots];  // slot i serves id i + 1
  VwUser user1;
  VwUser user2;

  // Colours from the header, set at open (kept last: the decoders' hot
  // fields above stay together).
  uint8_t palette16[16][3];    // what routines 37-39 send for the palette kinds
  // 5-8 planes: the delivered (complemented) colour by delivered plane bits,
  // R, G, B in bits 0-7, 8-15, 16-23: one load per pixel.
  uint32_t rgbOfValue[256];
};

static_assert(offsetof(ImgProc, save) == 0, "ImgSave at offset 0");
static_assert(offsetof(ImgProc, header) == 8, "ImgBitmapHeader at offset 8");
static_assert(sizeof(ImgSave) == 8 && sizeof(ImgBitmapHeader) == 20, "record sizes");
