// SPDX-License-Identifier: MIT
// Opening a stream: file-type check, file information, the header, the
// image kind and layout, the palettes, the line size and the line buffer.
// And closing it.
#include "frame/alloc.h"
#include "frame/info.h"
#include "img/header_palette.h"
#include "img/layout.h"
#include "img/byte_source.h"
#include "img/chunky_padding.h"
#include "img/decoders.h"
#include "img_kinds.h"

#include <algorithm>
#include <cstring>

using namespace duvoz;

namespace {

void resetInput(ImgProc *p) {
  p->save.curLine = 0;
  p->save.repeatCount = 0;
  p->bufCount = static_cast<int16_t>(kInputBlock);  // the "previous block" counts as full
  p->readPtr = p->buffer;
  p->nextBlockPos = 0;
  p->bytesLeft = 0;
  p->lineCodesPos = 0;
  p->carryCode = 0;
  p->carryLeft = 0;
  p->carryPatternAt = 0;
  p->streamLines = 0;
  p->rowFirstLine = 0;
  p->checkpoint = ImgStreamState{};
}

void releaseLineBuffer(ImgProc *p) {
  p->stage = ImgStage::Idle;
  heapFree(p->lineBuf);
  p->lineBuf = nullptr;
  p->planeRows = nullptr;
  p->streamPattern = nullptr;
  p->checkpointRow = nullptr;
  p->lineBufSize = 0;
  p->planeRowStride = 0;
}

bool takeLineBuffer(ImgProc *p, const LineLayout &l) {
  auto *block = static_cast<uint8_t *>(allocZeroed(l.allocSize, p));
  if (block == nullptr) return false;
  p->lineBuf = block;
  p->stage = ImgStage::Open;
  p->lineBufSize = l.lineBufSize;
  p->planeRows = block + l.lineBufSize + kLineSlack;
  p->planeRowStride = l.planeRowStride;
  p->streamPattern = p->planeRows + size_t{l.rowCount} * l.planeRowStride;
  p->checkpointRow = p->streamPattern + l.patternRoom;
  return true;
}

// The 16 entries routines 37-39 send. A 2-4 plane file's colour for pixel
// value v goes to the index the module delivers for v: its complement in
// four bits (planes the file lacks count as 0 bits).
// A 9-word header's greys (word 8 = 1) likewise: value 0 white, the
// highest value black, evenly spaced.
void setPalette16(ImgProc *p, const format::KindInfo &kind, const format::ImgLayout &rule, const HeaderColours &c,
                  uint16_t planes) {
  if (kind.palette == nullptr) return;
  for (size_t i = 0; i < 16; ++i) {
    const format::Colour &k = (*kind.palette)[i];
    p->palette16[i][0] = k.r, p->palette16[i][1] = k.g, p->palette16[i][2] = k.b;
  }
  if (kind.id != KIND_PLANAR16 || planes < 2 || planes > 4) return;
  const uint32_t top = (1u << planes) - 1;
  if (rule.colours == format::ColourSource::evenGreys) {
    for (uint32_t v = 0; v <= top; ++v) {
      const uint8_t grey = format::evenGrey(v, planes);
      uint8_t *entry = p->palette16[15 - v];
      entry[0] = entry[1] = entry[2] = grey;
    }
    return;
  }
  const uint32_t values = std::min<uint32_t>(c.count, top + 1);
  for (uint32_t v = 0; v < values; ++v) {
    uint8_t *entry = p->palette16[15 - v];
    entry[0] = c.colours[v].r, entry[1] = c.colours[v].g, entry[2] = c.colours[v].b;
  }
}

// 5-8 planes: the delivered colour, complemented, for each delivered value
// (the complement of the pixel value in `planes` bits).
void setRgbOfValue(ImgProc *p, const HeaderColours &c, uint16_t planes) {
  const uint32_t mask = (1u << planes) - 1;
  for (uint32_t delivered = 0; delivered < 256; ++delivered) {
    const uint32_t v = ~delivered & mask;
    format::Colour colour{defaultGrey(static_cast<uint8_t>(v)), 0, 0};
    colour.g = colour.b = colour.r;
    if (v < c.count) colour = c.colours[v];
    p->rgbOfValue[delivered] = ~(uint32_t{colour.r} | uint32_t{colour.g} << 8 | uint32_t{colour.b} << 16) & 0xFFFFFF;
  }
}

}  // namespace

extern "C" {

int VwStreamOpen(VwCharFile *h, int16_t fileId, intptr_t, ImgFileInfo *info, ImgProc *p) {
  if (fileId != IMG_FILE_ID) return VW_OPEN_WRONG_FILE_ID;

  if (info != nullptr) {
    info->infoCodeA = 4;
    info->infoCodeB = 3;
    std::memcpy(info->formatName, kFileTypes[0].name, std::strlen(kFileTypes[0].name) + 1);
  }

  resetInput(p);
  p->header.structSize = sizeof(ImgBitmapHeader);
  p->header.tileHeight = 1;
  p->header.imageKind = 0;

  // A record opened again gives its old line buffer back first.
  releaseLineBuffer(p);
  if (!takeLineBuffer(p, lineLayout(Layout::Bytes, Reading::PlaneLines, 0, 1, 1, 1, 0))) {
    VwStreamClose(h, p);
    return VW_OPEN_NO_MEMORY;
  }

  format::HeaderWords words;
  words.version = fetchWord(h, p);
  p->headerLength = fetchWord(h, p);
  const uint16_t planes = fetchWord(h, p);
  p->patternLength = fetchWord(h, p);
  fetchWord(h, p);  // pixel width in micrometres
  fetchWord(h, p);  // pixel height in micrometres
  p->header.reservedA = 0;
  p->header.reservedB = 0;
  p->header.width = fetchWord(h, p);
  p->header.tileWidth = p->header.width;
  p->header.height = fetchWord(h, p);

  // The header's bytes past the eighth word: kept as far as a palette can
  // reach, the rest skipped; the codes start after the last header word.
  uint8_t header[kHeaderBytesKept] = {};
  const uint32_t headerBytes = 2u * p->headerLength;
  uint32_t kept = 16;
  if (p->headerLength == 9) {
    p->headerExtra = fetchWord(h, p);
  } else {
    p->headerExtra = 5;
    if (headerBytes > 16) {
      kept = std::min(headerBytes, kHeaderBytesKept);
      for (uint32_t i = 16; i < kept; ++i) header[i] = fetchByte(h, p);
      skipBytes(h, p, headerBytes - kept);
    }
  }
  p->dataStart = readingPosition(p);

  words.headerLength = p->headerLength;
  words.planes = planes;
  words.word8 = p->headerLength == 9 ? p->headerExtra : headerWordAt(header, 16);
  std::memcpy(words.tag, header + 16, 4);
  words.word10 = headerWordAt(header, 20);
  const format::ImgLayout rule = format::imgLayout(words);
  const HeaderColours colours = headerColours(header, rule, planes);
  const format::KindInfo &kind = *format::findKind(rule.kind);
  p->layout = static_cast<uint8_t>(rule.layout);
  p->reading = static_cast<uint8_t>(rule.reading);
  p->planePasses = rule.planeLines;
  p->countScale = rule.countScale;
  p->header.imageKind = kind.id;
  p->header.bitsPerPixel = kind.bitsPerPixel;
  p->header.planes = 1;
  setPalette16(p, kind, rule, colours, planes);
  if (rule.layout == Layout::PlanarRgb) setRgbOfValue(p, colours, planes);

  p->chunkyPadding = 1;
  if (format::isChunky(rule.layout))
    p->chunkyPadding = static_cast<uint16_t>(chooseChunkyPadding(h, p, rule.layout));

  const LineLayout l = lineLayout(rule.layout, rule.reading, p->header.width, kind.bitsPerPixel, rule.planeLines,
                                  p->chunkyPadding, p->patternLength);
  p->lineBytes = l.lineBytes;
  p->planeBytes = l.planeBytes;
  p->codedBytes = l.codedBytes;
  if (l.allocSize > p->lineBufSize + kLineSlack) {
    // A wide line, or the rows of plane bytes, need a larger block.
    releaseLineBuffer(p);
    if (!takeLineBuffer(p, l)) return VW_OPEN_NO_MEMORY;
  } else {
    p->planeRowStride = l.planeRowStride;
  }
  if (rule.reading == Reading::OneStream) {
    openStream(p);
  } else if (rule.layout == Layout::Planar4) {
    // Plane lines a 2- or 3-plane file lacks are lines of 0 bits, complemented.
    for (unsigned plane = rule.planeLines; plane < 4; ++plane)
      std::memset(planeRow(p, plane), 0xFF, p->planeRowStride);
  }
  return VW_OPEN_OK;
}

void VwStreamClose(VwCharFile *, ImgProc *p) { releaseLineBuffer(p); }

}  // extern "C"
