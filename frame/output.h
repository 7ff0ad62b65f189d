// SPDX-License-Identifier: MIT
// Calls into the host's output routines. Each call passes the routine's own
// arguments, then user1 and user2. An unset slot (null or the do-nothing
// routine) is never called through a foreign function type.
#pragma once

#include "frame/img_proc.h"

extern "C" void noOutput(void);

namespace duvoz {

inline VwRtn slot(const ImgProc *p, int id) {
  VwRtn r = p->soRtn[id - 1];
  return (r == nullptr || r == &noOutput) ? nullptr : r;
}

inline int callBreak(const ImgProc *p, int16_t kind) {
  VwRtn r = slot(p, SORTN_BREAK);
  if (r == nullptr) return 0;  // no break routine: go on to the end
  return reinterpret_cast<SoBreakRtn>(r)(kind, 0, p->user1, p->user2);
}

inline void callSectionKind(const ImgProc *p, int16_t kind) {
  if (VwRtn r = slot(p, SORTN_SECTION_KIND))
    reinterpret_cast<SoSectionKindRtn>(r)(kind, p->user1, p->user2);
}

inline void callBitmapHeader(const ImgProc *p) {
  if (VwRtn r = slot(p, SORTN_BITMAP_HEADER))
    reinterpret_cast<SoBitmapHeaderRtn>(r)(&p->header, p->user1, p->user2);
}

inline void callPaletteBegin(const ImgProc *p) {
  if (VwRtn r = slot(p, SORTN_PALETTE_BEGIN))
    reinterpret_cast<SoPaletteBeginRtn>(r)(p->user1, p->user2);
}

inline void callPaletteEntry(const ImgProc *p, uint8_t red, uint8_t green, uint8_t blue) {
  if (VwRtn r = slot(p, SORTN_PALETTE_ENTRY))
    reinterpret_cast<SoPaletteEntryRtn>(r)(red, green, blue, p->user1, p->user2);
}

inline void callPaletteEnd(const ImgProc *p) {
  if (VwRtn r = slot(p, SORTN_PALETTE_END))
    reinterpret_cast<SoPaletteEndRtn>(r)(p->user1, p->user2);
}

inline void callScanLine(const ImgProc *p) {
  if (VwRtn r = slot(p, SORTN_SCAN_LINE))
    reinterpret_cast<SoScanLineRtn>(r)(p->lineBuf, p->user1, p->user2);
}

}  // namespace duvoz
