/* SPDX-License-Identifier: MIT */
/* A module that reports what it is told to, whatever the file holds: for
 * the Python package's tests that no row goes past the array it is meant
 * for, whatever a module says.
 *
 * DUVOZ_LYING_HEADERS="KIND WIDTH HEIGHT BITS LINES[;KIND WIDTH ...]": the
 * header (image kind, width, height, bits per pixel) that each stream
 * opened reports, and how many lines it delivers. The first entry is for
 * the first stream of the process, the last one for every stream after
 * the others. The file itself is never read. */
#include "duvoz_oza.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define DUVOZ_API_EXPORT __attribute__((visibility("default")))

typedef struct {
  ImgSave save;             /* offset 0, as hosts read it */
  ImgBitmapHeader header;   /* offset 8 */
  uint32_t lines;           /* to deliver */
  uint8_t *line;
  VwUser user1, user2;
  SoBreakRtn onBreak;
  SoSectionKindRtn onSectionKind;
  SoBitmapHeaderRtn onHeader;
  SoScanLineRtn onLine;
} LyingProc;

static unsigned streamsOpened;

/* The entry of DUVOZ_LYING_HEADERS for the stream opened `index`-th. */
static void toldHeader(unsigned index, LyingProc *p) {
  const char *told = getenv("DUVOZ_LYING_HEADERS");
  unsigned kind = KIND_MONO, width = 8, height = 1, bits = 1, lines = 1;
  for (unsigned i = 0; told != NULL && *told != '\0'; ++i) {
    sscanf(told, "%u %u %u %u %u", &kind, &width, &height, &bits, &lines);
    if (i == index) break;
    told = strchr(told, ';');
    if (told != NULL) ++told;
  }
  p->header.structSize = sizeof p->header;
  p->header.imageKind = (uint16_t)kind;
  p->header.width = (uint16_t)width;
  p->header.height = (uint16_t)height;
  p->header.bitsPerPixel = (uint16_t)bits;
  p->header.planes = 1;
  p->lines = lines;
}

static int streamOpen(VwCharFile *h, int16_t fileId, intptr_t unused, ImgFileInfo *info, ImgProc *proc) {
  (void)h, (void)unused;
  LyingProc *p = (LyingProc *)proc;
  if (fileId != IMG_FILE_ID) return VW_OPEN_WRONG_FILE_ID;
  memset(info, 0, sizeof *info);
  toldHeader(streamsOpened++, p);
  p->line = calloc((p->header.width * (size_t)p->header.bitsPerPixel + 7) / 8 + 1, 1);
  return p->line != NULL ? VW_OPEN_OK : VW_OPEN_NO_MEMORY;
}

static int streamSection(VwCharFile *h, ImgProc *proc) {
  (void)h;
  LyingProc *p = (LyingProc *)proc;
  if (p->onSectionKind) p->onSectionKind(SECTION_KIND_BITMAP, p->user1, p->user2);
  if (p->onHeader) p->onHeader(&p->header, p->user1, p->user2);
  return 0;
}

static int streamRead(VwCharFile *h, ImgProc *proc) {
  (void)h;
  LyingProc *p = (LyingProc *)proc;
  while (p->save.curLine < p->lines) {
    if (p->onLine) p->onLine(p->line, p->user1, p->user2);
    ++p->save.curLine;
    if (p->save.curLine == p->lines) {
      if (p->onBreak) p->onBreak(SOBRK_END, 0, p->user1, p->user2);
      break;
    }
    if (p->onBreak && p->onBreak(SOBRK_LINE, 0, p->user1, p->user2) != 0) break;
  }
  return 0;
}

static int streamTell(VwCharFile *h, ImgProc *proc) { (void)h, (void)proc; return 0; }
static int streamSeek(VwCharFile *h, ImgProc *proc) { (void)h, (void)proc; return 0; }
static uint16_t getInfo(void *dest, uint16_t id, intptr_t unused) { (void)dest, (void)id, (void)unused; return 0; }
static void getData(void *dest8, ImgProc *proc) { memcpy(dest8, &((LyingProc *)proc)->save, sizeof(ImgSave)); }
static void setData(const void *src8, ImgProc *proc) { memcpy(&((LyingProc *)proc)->save, src8, sizeof(ImgSave)); }
static void localUp(VwBlockFile *file, VwCharFile **handle, ImgProc *proc) { (void)proc; *handle = (VwCharFile *)file; }
static void localDown(VwCharFile *h, VwBlockFile **file, ImgProc *proc) { (void)proc; *file = (VwBlockFile *)h; }
static ImgProc *allocProc(void) { return (ImgProc *)calloc(1, sizeof(LyingProc)); }
static void freeProc(ImgProc *proc) { free(proc); }
static void streamClose(VwCharFile *h, ImgProc *proc) { (void)h; free(((LyingProc *)proc)->line); ((LyingProc *)proc)->line = NULL; }

static void setUser(VwUser user1, VwUser user2, ImgProc *proc) {
  ((LyingProc *)proc)->user1 = user1;
  ((LyingProc *)proc)->user2 = user2;
}

static void setSoRtn(int16_t id, VwRtn routine, ImgProc *proc) {
  LyingProc *p = (LyingProc *)proc;
  switch (id) {
    case SORTN_BREAK: p->onBreak = (SoBreakRtn)routine; break;
    case SORTN_SECTION_KIND: p->onSectionKind = (SoSectionKindRtn)routine; break;
    case SORTN_BITMAP_HEADER: p->onHeader = (SoBitmapHeaderRtn)routine; break;
    case SORTN_SCAN_LINE: p->onLine = (SoScanLineRtn)routine; break;
    default: break;
  }
}

DUVOZ_API_EXPORT void VwGetRtns(VwRtn *table, uint16_t count) {
  const VwRtn entries[] = {
      (VwRtn)streamOpen, (VwRtn)streamSection, (VwRtn)streamRead, (VwRtn)streamTell, (VwRtn)streamSeek,
      (VwRtn)getInfo,    (VwRtn)getData,       (VwRtn)setData,    (VwRtn)localUp,    (VwRtn)localDown,
      (VwRtn)allocProc,  (VwRtn)freeProc,      (VwRtn)setUser,    (VwRtn)setSoRtn,   (VwRtn)streamClose,
  };
  for (uint16_t i = 0; i < count && i < sizeof entries / sizeof entries[0]; ++i) table[i] = entries[i];
}
