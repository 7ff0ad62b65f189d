/* SPDX-License-Identifier: MIT */
/*
 * A minimal host for the duvoz_oza module, in plain C.
 *
 *   host MODULE.so FILE.img
 *
 * Loads the module, takes its entry points from VwGetRtns, hands it a file
 * object over stdio, installs the output routines and drives the calls in
 * order: open, section, read to the end, close. Prints the header and the
 * first bytes of every line. Lines arrive complemented: in a mono line a set
 * bit is a white pixel.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "duvoz_oza.h"

/* The host's file object: the routines first, then what the host needs. */
typedef struct {
  VwBlockFile routines;
  FILE *stream;
} StdioFile;

static int fileClose(VwBlockFile *f) {
  int result = fclose(((StdioFile *)f)->stream) == 0 ? 0 : -1;
  free(f);
  return result;
}

static int fileRead(VwBlockFile *f, uint8_t *buffer, uint32_t count, uint32_t *delivered) {
  FILE *s = ((StdioFile *)f)->stream;
  size_t got = fread(buffer, 1, count, s);
  *delivered = (uint32_t)got; /* stored also on failure; 0 at the end */
  return ferror(s) ? -1 : 0;
}

static int fileSeek(VwBlockFile *f, int mode, int32_t offset) {
  int whence = mode == 0 ? SEEK_SET : mode == 1 ? SEEK_CUR : SEEK_END;
  return fseek(((StdioFile *)f)->stream, offset, whence) == 0 ? 0 : -1;
}

static int fileTell(VwBlockFile *f, uint32_t *position) {
  long at = ftell(((StdioFile *)f)->stream);
  if (at < 0) return -1;
  *position = (uint32_t)at;
  return 0;
}

static VwBlockFile *openStdioFile(const char *name);

/* The IMG reader opens no further files; refuse what we do not offer. */
static int fileOpen(VwBlockFile **newFile, int kind, const void *what, int one) {
  (void)one;
  if (kind != OPEN_KIND_NAME) return -1;
  *newFile = openStdioFile((const char *)what);
  return *newFile != NULL ? 0 : -1;
}

static VwBlockFile *openStdioFile(const char *name) {
  StdioFile *f = calloc(1, sizeof *f);
  if (f == NULL) return NULL;
  f->stream = fopen(name, "rb");
  if (f->stream == NULL) {
    free(f);
    return NULL;
  }
  f->routines.close = fileClose;
  f->routines.read = fileRead;
  f->routines.seek = fileSeek;
  f->routines.tell = fileTell;
  f->routines.open = fileOpen;
  return &f->routines;
}

/* What the output routines keep; reached through user value 1. */
typedef struct {
  ImgBitmapHeader header;
  int paletteEntries;
  uint32_t linesSeen;
} Picture;

static void onHeader(const ImgBitmapHeader *h, VwUser u1, VwUser u2) {
  Picture *p = (Picture *)u1;
  (void)u2;
  p->header = *h; /* the module's copy stays valid, but keep our own */
  printf("header: kind %u, %u x %u pixels, %u bits per pixel\n", h->imageKind, h->width, h->height,
         h->bitsPerPixel);
}

static void onPaletteEntry(uint8_t r, uint8_t g, uint8_t b, VwUser u1, VwUser u2) {
  Picture *p = (Picture *)u1;
  (void)u2;
  printf("palette %2d: %3u %3u %3u\n", p->paletteEntries++, r, g, b);
}

static void onScanLine(const uint8_t *line, VwUser u1, VwUser u2) {
  Picture *p = (Picture *)u1;
  /* The bytes that hold pixels: width x bitsPerPixel bits, rounded up. */
  uint32_t bytes = ((uint32_t)p->header.width * p->header.bitsPerPixel + 7) / 8;
  (void)u2;
  printf("line %4u:", ++p->linesSeen);
  for (uint32_t i = 0; i < bytes && i < 8; ++i) printf(" %02x", line[i]);
  printf("\n");
}

/* Answer 0 to go on; a real viewer could stop here and resume later. */
static int onBreak(int16_t kind, int16_t zero, VwUser u1, VwUser u2) {
  (void)kind, (void)zero, (void)u1, (void)u2;
  return 0;
}

/* The types of the table's entries (VwGetRtns hands them out as VwRtn). */
typedef int (*StreamOpenFn)(VwCharFile *, int16_t, intptr_t, ImgFileInfo *, ImgProc *);
typedef int (*StreamFn)(VwCharFile *, ImgProc *);
typedef void (*LocalUpFn)(VwBlockFile *, VwCharFile **, ImgProc *);
typedef void (*LocalDownFn)(VwCharFile *, VwBlockFile **, ImgProc *);
typedef ImgProc *(*AllocProcFn)(void);
typedef void (*FreeProcFn)(ImgProc *);
typedef void (*SetUserFn)(VwUser, VwUser, ImgProc *);
typedef void (*SetSoRtnFn)(int16_t, VwRtn, ImgProc *);
typedef void (*StreamCloseFn)(VwCharFile *, ImgProc *);

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s MODULE.so FILE.img\n", argv[0]);
    return 2;
  }
  void *module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "%s: %s\n", argv[1], dlerror());
    return 1;
  }
  void (*getRtns)(VwRtn *, uint16_t);
  *(void **)&getRtns = dlsym(module, "VwGetRtns");
  if (getRtns == NULL) {
    fprintf(stderr, "%s: no VwGetRtns\n", argv[1]);
    return 1;
  }
  VwRtn table[19] = {0};
  getRtns(table, 19);
  /* The entries this host uses, by their place in the table. */
  StreamOpenFn streamOpen = (StreamOpenFn)table[0];
  StreamFn streamSection = (StreamFn)table[1];
  StreamFn streamRead = (StreamFn)table[2];
  LocalUpFn localUp = (LocalUpFn)table[8];
  LocalDownFn localDown = (LocalDownFn)table[9];
  AllocProcFn allocProc = (AllocProcFn)table[10];
  FreeProcFn freeProc = (FreeProcFn)table[11];
  SetUserFn setUser = (SetUserFn)table[12];
  SetSoRtnFn setSoRtn = (SetSoRtnFn)table[13];
  StreamCloseFn streamClose = (StreamCloseFn)table[14];

  VwBlockFile *file = openStdioFile(argv[2]);
  if (file == NULL) {
    perror(argv[2]);
    return 1;
  }
  Picture picture = {0};
  ImgFileInfo info;
  VwCharFile *handle = NULL;
  ImgProc *proc = allocProc();
  if (proc == NULL) return 1;
  localUp(file, &handle, proc); /* every output slot now does nothing */
  if (handle == NULL) return 1;
  setSoRtn(SORTN_BITMAP_HEADER, (VwRtn)onHeader, proc);
  setSoRtn(SORTN_PALETTE_ENTRY, (VwRtn)onPaletteEntry, proc);
  setSoRtn(SORTN_SCAN_LINE, (VwRtn)onScanLine, proc);
  setSoRtn(SORTN_BREAK, (VwRtn)onBreak, proc);
  setUser((VwUser)&picture, 0, proc);

  int status = 1;
  if (streamOpen(handle, IMG_FILE_ID, 0, &info, proc) == 0) {
    printf("format: %s\n", info.formatName);
    streamSection(handle, proc);
    streamRead(handle, proc); /* returns after the last line: the break never stops */
    streamClose(handle, proc);
    status = 0;
  }
  localDown(handle, &file, proc); /* the file object comes back to us */
  freeProc(proc);
  file->close(file);
  dlclose(module);
  return status;
}
