// Opening a stream: file-type check, file information, the header, the
// image kind and layout, the palettes, the line size and the line buffer.
// And closing it.
#include "format/img_kinds.h"
#include "frame/alloc.h"
#include "frame/info.h"
#include "img/header_palette.h"
#include "img/layout.h"
#include "img/reader.h"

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
}

void releaseLineBuffer(ImgProc *p) {
  p->stage = ImgStage::Idle;
  heapFree(p->lineBuf);
  p->lineBuf = nullptr;
  p->planeRows = nullptr;
  p->streamPattern = nullptr;
  p->lineBufSize = 0;
  p->planeRowStride = 0;
}

bool takeLineBuffer(ImgProc *p, const LineLayout &l) {
  auto *block = static_cast<uint8_t *>(SUAlloc(l.allocSize, p));
  if (block == nullptr) return false;
  p->lineBuf = block;
  p->stage = ImgStage::Open;
  p->lineBufSize = l.lineBufSize;
  p->planeRows = block + l.lineBufSize + kLineSlack;
  p->planeRowStride = l.planeRowStride;
  p->streamPattern = p->planeRows + size_t{l.rowCount} * l.planeRowStride;
  return true;
}

struct Choice {
  Layout layout;
  uint16_t kind;
  uint8_t passes;
};

// 9-word headers and one-plane files keep the rule of the plain format: the
// plane count is tested against 1, word 8's lowest bit picks 8 or 24 bits.
// Other headers name their layout by the plane count; a count not named
// takes the four-plane path.
Choice chooseLayout(uint16_t planes, uint16_t headerLength, uint16_t headerExtra, HeaderTag tag) {
  if (planes == 1) return {Layout::Bytes, KIND_MONO, 1};
  if (headerLength == 9) return {Layout::Bytes, static_cast<uint16_t>((headerExtra & 1) ? KIND_PALETTE8 : KIND_RGB24), 1};
  if (planes == 2 || planes == 3) return {Layout::Planar4, KIND_PLANAR16, static_cast<uint8_t>(planes)};
  if (planes >= 5 && planes <= 8) return {Layout::PlanarRgb, KIND_RGB24, static_cast<uint8_t>(planes)};
  if (planes == 15 && tag == HeaderTag::Timg) return {Layout::Stream15, KIND_RGB24, 15};
  if (planes == 16) return {Layout::Chunky16, KIND_RGB24, 1};
  if (planes == 24) return {Layout::Chunky24, KIND_RGB24, 1};
  if (planes == 32) return {Layout::Chunky32, KIND_RGB24, 1};
  return {Layout::Planar4, KIND_PLANAR16, 4};
}

// The 16 entries routines 37-39 send. A 2-4 plane file's colour for pixel
// value v goes to the index the module delivers for v: its complement in
// four bits (planes the file lacks count as 0 bits).
void setPalette16(ImgProc *p, const format::KindInfo &kind, const HeaderColours &c, uint16_t planes) {
  if (kind.palette == nullptr) return;
  for (size_t i = 0; i < 16; ++i) {
    const format::Colour &k = (*kind.palette)[i];
    p->palette16[i][0] = k.r, p->palette16[i][1] = k.g, p->palette16[i][2] = k.b;
  }
  if (kind.id != KIND_PLANAR16 || planes < 2 || planes > 4) return;
  const uint32_t values = std::min<uint32_t>(c.count, 1u << planes);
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
    std::memcpy(info->formatName, ImgId[0].name, std::strlen(ImgId[0].name) + 1);
  }

  resetInput(p);
  p->header.structSize = sizeof(ImgBitmapHeader);
  p->header.tileHeight = 1;
  p->header.imageKind = 0;

  // A record opened again gives its old line buffer back first.
  releaseLineBuffer(p);
  if (!takeLineBuffer(p, lineLayout(Layout::Bytes, 0, 1, 1, 1, 0))) {
    VwStreamClose(h, p);
    return VW_OPEN_NO_MEMORY;
  }

  GetInt(h, p);  // version
  p->headerLength = GetInt(h, p);
  const uint16_t planes = GetInt(h, p);
  p->patternLength = GetInt(h, p);
  GetInt(h, p);  // pixel width in micrometres
  GetInt(h, p);  // pixel height in micrometres
  p->header.reservedA = 0;
  p->header.reservedB = 0;
  p->header.width = GetInt(h, p);
  p->header.tileWidth = p->header.width;
  p->header.height = GetInt(h, p);

  // The header's bytes past the eighth word: kept as far as a palette can
  // reach, the rest skipped; the codes start after the last header word.
  uint8_t header[kHeaderBytesKept] = {};
  const uint32_t headerBytes = 2u * p->headerLength;
  uint32_t kept = 16;
  if (p->headerLength == 9) {
    p->headerExtra = GetInt(h, p);
  } else {
    p->headerExtra = 5;
    if (headerBytes > 16) {
      kept = std::min(headerBytes, kHeaderBytesKept);
      for (uint32_t i = 16; i < kept; ++i) header[i] = GetByte(h, p);
      skipBytes(h, p, headerBytes - kept);
    }
  }
  p->dataStart = readingPosition(p);
  const HeaderColours colours = headerColours(header, kept, p->headerLength, planes);

  const Choice c = chooseLayout(planes, p->headerLength, p->headerExtra, colours.tag);
  const format::KindInfo &kind = *format::findKind(c.kind);
  p->layout = static_cast<uint8_t>(c.layout);
  p->planePasses = c.passes;
  p->header.imageKind = kind.id;
  p->header.bitsPerPixel = kind.bitsPerPixel;
  p->header.planes = 1;
  setPalette16(p, kind, colours, planes);
  if (c.layout == Layout::PlanarRgb) setRgbOfValue(p, colours, planes);

  p->chunkyPadding = 1;
  if (c.layout == Layout::Chunky16 || c.layout == Layout::Chunky24 || c.layout == Layout::Chunky32)
    p->chunkyPadding = static_cast<uint16_t>(chooseChunkyPadding(h, p, c.layout));

  const LineLayout l = lineLayout(c.layout, p->header.width, kind.bitsPerPixel, c.passes, p->chunkyPadding,
                                  p->patternLength);
  p->lineBytes = l.lineBytes;
  p->planeBytes = l.planeBytes;
  if (l.allocSize > p->lineBufSize + kLineSlack) {
    // A wide line, or the rows of plane bytes, need a larger block.
    releaseLineBuffer(p);
    if (!takeLineBuffer(p, l)) return VW_OPEN_NO_MEMORY;
  } else {
    p->planeRowStride = l.planeRowStride;
  }
  // Plane lines a 2- or 3-plane file lacks are lines of 0 bits, complemented.
  if (c.layout == Layout::Planar4)
    for (unsigned plane = c.passes; plane < 4; ++plane) std::memset(planeRow(p, plane), 0xFF, p->planeRowStride);
  return VW_OPEN_OK;
}

void VwStreamClose(VwCharFile *, ImgProc *p) { releaseLineBuffer(p); }

}  // extern "C"
