// Section start: the section kind, the bitmap header and, for the two kinds
// whose pixels are colour indices, a 16-entry palette.
#include "format/img_kinds.h"
#include "frame/output.h"

using namespace duvoz;

extern "C" int VwStreamSection(VwCharFile *, ImgProc *p) {
  callSectionKind(p, SECTION_KIND_BITMAP);
  callBitmapHeader(p);
  const format::KindInfo *kind = format::findKind(p->header.imageKind);
  if (kind != nullptr && kind->palette != nullptr) {
    callPaletteBegin(p);
    for (const format::Colour &c : *kind->palette) callPaletteEntry(p, c.r, c.g, c.b);
    callPaletteEnd(p);
  }
  return 0;
}
