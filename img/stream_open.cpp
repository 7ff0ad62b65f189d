// Opening a stream: file-type check, file information, the header, the
// image kind, the line size and the line buffer. And closing it.
#include "format/img_kinds.h"
#include "frame/alloc.h"
#include "frame/info.h"
#include "img/line_buffer.h"
#include "img/reader.h"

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
  p->repeatLineHeld = false;
}

void releaseLineBuffer(ImgProc *p) {
  heapFree(p->lineAlloc);
  p->lineAlloc = nullptr;
  p->lineBuf = nullptr;
  p->planeRows = nullptr;
  p->lineBufSize = 0;
  p->planeRowStride = 0;
}

bool takeLineBuffer(ImgProc *p, const LineLayout &l) {
  auto *block = static_cast<uint8_t *>(SUAlloc(l.allocSize, p));
  if (block == nullptr) return false;
  p->lineAlloc = block;
  p->lineBuf = block;
  p->lineBufSize = l.lineBufSize;
  p->planeRows = block + l.lineBufSize + kLineSlack;
  p->planeRowStride = l.planeRowStride;
  return true;
}

// Only the plane count's test against 1, the header length's against 9 and
// word 8's lowest bit decide the kind.
const format::KindInfo &chooseKind(uint16_t planes, uint16_t headerLength, uint16_t headerExtra) {
  uint16_t id = KIND_RGB24;
  if (planes == 1) id = KIND_MONO;
  else if (headerLength != 9) id = KIND_PLANAR16;
  else if (headerExtra & 1) id = KIND_PALETTE8;
  return *format::findKind(id);
}

}  // namespace

extern "C" {

int VwStreamOpen(VwCharFile *h, int16_t fileId, intptr_t, ImgFileInfo *info, ImgProc *p) {
  if (fileId != IMG_FILE_ID) return -1;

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
  if (!takeLineBuffer(p, lineLayout(0, 1, false))) {
    VwStreamClose(h, p);
    return -6;
  }

  GetInt(h, p);  // version
  p->headerLength = GetInt(h, p);
  p->header.planes = GetInt(h, p);
  p->patternLength = GetInt(h, p);
  GetInt(h, p);  // pixel width in micrometres
  GetInt(h, p);  // pixel height in micrometres
  p->header.reservedA = 0;
  p->header.reservedB = 0;
  p->header.width = GetInt(h, p);
  p->header.tileWidth = p->header.width;
  p->header.height = GetInt(h, p);
  if (p->headerLength == 9) {
    p->headerExtra = GetInt(h, p);
  } else {
    p->headerExtra = 5;
    // Words past the ninth (a palette, say) are no scan-line data.
    if (p->headerLength > 9) skipBytes(h, p, 2u * p->headerLength - 16u);
  }

  const format::KindInfo &k = chooseKind(p->header.planes, p->headerLength, p->headerExtra);
  p->header.imageKind = k.id;
  p->header.bitsPerPixel = k.bitsPerPixel;
  p->header.planes = 1;

  const LineLayout l = lineLayout(p->header.width, k.bitsPerPixel, k.id == KIND_PLANAR16);
  p->lineBytes = l.lineBytes;
  if (l.allocSize > p->lineBufSize + kLineSlack) {
    // A wide line, or the four-plane rows, need a larger block.
    releaseLineBuffer(p);
    if (!takeLineBuffer(p, l)) return -6;
  }
  return 0;
}

void VwStreamClose(VwCharFile *, ImgProc *p) { releaseLineBuffer(p); }

}  // extern "C"
