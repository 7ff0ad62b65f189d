// SPDX-License-Identifier: MIT
// Section start: the section kind, the bitmap header and, for the two kinds
// whose pixels are colour indices, a 16-entry palette.
#include "img_kinds.h"
#include "frame/output.h"

using namespace duvoz;

extern "C" int VwStreamSection(VwCharFile *, ImgProc *p) {
  callSectionKind(p, SECTION_KIND_BITMAP);
  callBitmapHeader(p);
  const format::KindInfo *kind = format::findKind(p->header.imageKind);
  if (kind != nullptr && kind->palette != nullptr) {
    callPaletteBegin(p);
    // The kind's palette with the file's own colours in it (set at open).
    for (const uint8_t(&c)[3] : p->palette16) callPaletteEntry(p, c[0], c[1], c[2]);
    callPaletteEnd(p);
  }
  return 0;
}
