// SPDX-License-Identifier: MIT
// The line decoders, one per layout, and the line delivery they share.
#pragma once

#include "fileio/char_file.h"
#include "frame/img_proc.h"
#include "img/byte_source.h"
#include "img/layout.h"

namespace duvoz {

// What the line decoders do with a scan-line run's count.
enum class RepeatCodes { Apply, Ignore };

// Sends lineBuf to the host, as often as repeatCount says, each copy with
// its break. Returns true when decoding goes on with the next line, false
// when the call ends (the image is complete or the host asked to stop).
bool deliverLine(ImgProc *p);
// Straight after a stop at the break after one copy of a repeated line:
// lineBuf still holds the line; counts the copy just sent and sends the rest.
bool deliverRestOfHeldRepeat(ImgProc *p);

// Decodes one line of the byte kinds (mono, 8-bit, 24-bit) into lineBuf.
void decodeByteLine(ByteSource &src, ImgProc *p, RepeatCodes repeats);
// Decodes the 2 to 4 plane lines of one line into 4-bit pixels in lineBuf.
void decodePlanarLine(ByteSource &src, ImgProc *p, RepeatCodes repeats);
// Decodes the 5 to 8 plane lines of one line into R, G, B pixels in lineBuf.
void decodePlanarRgbLine(ByteSource &src, ImgProc *p, RepeatCodes repeats);
// One-stream reading, its codes running across lines (img/decode_stream.cpp).
// What a read does first: after a seek, decodes up to the saved line without
// delivering it and sends the copies of it still owed; after a stop inside
// a repeat, sends the rest. Returns true when the read goes on.
bool resumeStream(VwCharFile *h, ImgProc *p);
// Decodes the next line of the stream into lineBuf; a line that carries a
// scan-line run sets repeatCount.
void decodeStreamLineInto(VwCharFile *h, ImgProc *p);
// Sets the stream state for the data start, at open.
void openStream(ImgProc *p);
// VwStreamTell and VwStreamSeek for one-stream reading.
void tellStream(ImgProc *p);
int seekStream(VwCharFile *h, ImgProc *p);
// Decodes one chunky coded line into R, G, B pixels in lineBuf.
void decodeChunkyLine(ByteSource &src, ImgProc *p, RepeatCodes repeats);
// A chunky coded row (lineBuf itself for 24 bits, decoded in place) to the
// delivered line.
void chunkyRowToLine(ImgProc *p, const uint8_t *row);

}  // namespace duvoz
