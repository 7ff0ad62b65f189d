// Section start: the section kind, the bitmap header and, for the two kinds
// whose pixels are colour indices, a 16-entry palette.
#include "frame/output.h"
#include "img/palettes.h"

using namespace duvoz;

extern "C" int VwStreamSection(VwCharFile *, ImgProc *p) {
  callSectionKind(p, SECTION_KIND_BITMAP);
  callBitmapHeader(p);
  const uint8_t(*palette)[3] = nullptr;
  if (p->header.imageKind == KIND_PLANAR16) palette = kPlanarPalette;
  if (p->header.imageKind == KIND_PALETTE8) palette = ImgInit;
  if (palette != nullptr) {
    callPaletteBegin(p);
    for (int i = 0; i < 16; ++i) callPaletteEntry(p, palette[i][0], palette[i][1], palette[i][2]);
    callPaletteEnd(p);
  }
  return 0;
}
