/* SPDX-License-Identifier: MIT */
/*
 * duvoz_oza: import filter for GEM Bitmap (IMG) raster files.
 *
 * A host loads the module, obtains the entry points from VwGetRtns, hands
 * over a VwBlockFile, installs output routines by id and then drives
 * VwStreamOpen, VwStreamSection and VwStreamRead.  Every decoded scan line
 * arrives through output routine 40, followed by a break (routine 13) at
 * which the host may stop and later resume from an 8-byte ImgSave record.
 *
 * Plain C; usable from C and C++.  Linux x86-64, C linkage.
 */
#ifndef DUVOZ_OZA_H
#define DUVOZ_OZA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(DUVOZ_OZA_BUILDING)
#define DUVOZ_API __attribute__((visibility("default")))
#else
#define DUVOZ_API
#endif

typedef void (*VwRtn)(void);            /* generic slot type: entry table, output-routine slots */
typedef intptr_t VwUser;                /* user values: pointer-wide */
typedef struct VwBlockFile VwBlockFile; /* host file object */
typedef struct VwCharFile VwCharFile;   /* opaque handle */
typedef struct ImgProc ImgProc;         /* opaque; ImgSave at offset 0, ImgBitmapHeader at offset 8 */

struct VwBlockFile {                    /* hosts put this at the start of their own record */
  int (*close)(VwBlockFile *file);                                   /* slot 0 */
  int (*read)(VwBlockFile *file, uint8_t *buffer, uint32_t count,
              uint32_t *delivered);                                  /* slot 1 */
  VwRtn reserved2;                                                   /* slot 2 */
  int (*seek)(VwBlockFile *file, int mode, int32_t offset);          /* slot 3 */
  int (*tell)(VwBlockFile *file, uint32_t *position);                /* slot 4 */
  VwRtn reserved5;                                                   /* slot 5 */
  int (*open)(VwBlockFile **newFile, int kind, const void *what,
              int one);                                              /* slot 6 */
};

typedef struct { VwBlockFile *parentFile; char baseName[256]; } VwBaseNameRequest;
typedef struct { uint32_t seekPos; uint16_t curLine; uint16_t repeatCount; } ImgSave;  /* 8 bytes */
typedef struct { uint16_t structSize, imageKind, width, height, tileWidth, tileHeight,
                 bitsPerPixel, planes, reservedA, reservedB; } ImgBitmapHeader;        /* 20 bytes */
typedef struct { uint16_t infoCodeA, infoCodeB; char formatName[41]; } ImgFileInfo;

/* Output-routine ids. */
#define SORTN_BREAK          13
#define SORTN_SECTION_KIND   26
#define SORTN_BITMAP_HEADER  36
#define SORTN_PALETTE_BEGIN  37
#define SORTN_PALETTE_ENTRY  38
#define SORTN_PALETTE_END    39
#define SORTN_SCAN_LINE      40

/* Break kinds passed to the break routine. */
#define SOBRK_END   2   /* after the image's last line */
#define SOBRK_LINE  8   /* after every other line; a non-zero answer stops */

#define SECTION_KIND_BITMAP 4

/* Image kinds (ImgBitmapHeader.imageKind). */
#define KIND_PALETTE8  2   /* 8 bits per pixel, 16-entry palette */
#define KIND_MONO      4   /* 1 bit per pixel */
#define KIND_PLANAR16  8   /* four planes merged into 4-bit indices */
#define KIND_RGB24     32  /* 24 bits per pixel */

#define IMG_FILE_ID 1513

/* Results of VwStreamOpen. */
#define VW_OPEN_OK             0     /* the header is read; VwStreamSection and VwStreamRead may follow */
#define VW_OPEN_WRONG_FILE_ID  (-1)  /* the file-type id was not IMG_FILE_ID; nothing was written */
#define VW_OPEN_NO_MEMORY      (-6)  /* no line buffer could be had; the stream is closed */

/* VwGetInfo query ids (1 to 12) and the fixed value each one answers.
   Every answer is a constant in the processor's byte order. */
#define VW_INFO_SAVE_BYTES        1   /* answers VW_INFO_SAVE_BYTES_VALUE: bytes of ImgSave */
#define VW_INFO_PROC_BYTES        2   /* answers 4156: the record's fields before its routine slots, 32-bit layout */
#define VW_INFO_FIXED_3           3   /* answers 48: a fixed number whose use is the host's */
#define VW_INFO_FIXED_4           4   /* answers 400: a fixed number whose use is the host's */
#define VW_INFO_FIXED_5           5   /* answers 440: a fixed number whose use is the host's */
#define VW_INFO_FILE_ID_COUNT     6   /* answers 1: how many ids query 7 lists */
#define VW_INFO_FILE_IDS          7   /* writes the file-type ids, one 16-bit number each: IMG_FILE_ID */
#define VW_INFO_BUILD_DATE        8   /* writes "Oct 12 1995" and its NUL, 12 bytes */
#define VW_INFO_BUILD_TIME        9   /* writes "16:54:49" and its NUL, 9 bytes */
#define VW_INFO_FIXED_10          10  /* answers 0 */
#define VW_INFO_FIXED_11          11  /* answers 0 */
#define VW_INFO_BYTE_ORDER_PROBE  12  /* answers 0x12345678 (32 bits): shows the processor's byte order */

#define VW_INFO_SAVE_BYTES_VALUE        8
#define VW_INFO_PROC_BYTES_VALUE        4156
#define VW_INFO_FIXED_3_VALUE           48
#define VW_INFO_FIXED_4_VALUE           400
#define VW_INFO_FIXED_5_VALUE           440
#define VW_INFO_BYTE_ORDER_PROBE_VALUE  0x12345678u

/* Kinds of VwBlockFile.open. */
#define OPEN_KIND_NAME       1   /* what: NUL-terminated file name */
#define OPEN_KIND_BASE_NAME  9   /* what: VwBaseNameRequest */

/* Output routines, by id. */
typedef int  (*SoBreakRtn)(int16_t kind, int16_t zero, VwUser u1, VwUser u2);              /* 13 */
typedef void (*SoSectionKindRtn)(int16_t kind, VwUser u1, VwUser u2);                     /* 26 */
typedef void (*SoBitmapHeaderRtn)(const ImgBitmapHeader *h, VwUser u1, VwUser u2);        /* 36 */
typedef void (*SoPaletteBeginRtn)(VwUser u1, VwUser u2);                                  /* 37 */
typedef void (*SoPaletteEntryRtn)(uint8_t r, uint8_t g, uint8_t b, VwUser u1, VwUser u2); /* 38 */
typedef void (*SoPaletteEndRtn)(VwUser u1, VwUser u2);                                    /* 39 */
typedef void (*SoScanLineRtn)(const uint8_t *line, VwUser u1, VwUser u2);                 /* 40 */

/* Entry points. */
DUVOZ_API void     VwGetRtns(VwRtn *table, uint16_t count);
DUVOZ_API int      VwStreamOpen(VwCharFile *h, int16_t fileId, intptr_t unused, ImgFileInfo *info, ImgProc *proc);
DUVOZ_API int      VwStreamSection(VwCharFile *h, ImgProc *proc);
DUVOZ_API int      VwStreamRead(VwCharFile *h, ImgProc *proc);
DUVOZ_API int      VwStreamTell(VwCharFile *h, ImgProc *proc);
DUVOZ_API int      VwStreamSeek(VwCharFile *h, ImgProc *proc);
DUVOZ_API uint16_t VwGetInfo(void *dest, uint16_t infoId, intptr_t unused);
DUVOZ_API void     VwGetData(void *dest8, ImgProc *proc);
DUVOZ_API void     VwSetData(const void *src8, ImgProc *proc);
DUVOZ_API void     VwLocalUp(VwBlockFile *file, VwCharFile **handleOut, ImgProc *proc);
DUVOZ_API void     VwLocalDown(VwCharFile *h, VwBlockFile **fileOut, ImgProc *proc);
DUVOZ_API ImgProc *VwAllocProc(void);
DUVOZ_API void     VwFreeProc(ImgProc *proc);
DUVOZ_API void     VwSetUser(VwUser user1, VwUser user2, ImgProc *proc);
DUVOZ_API void     VwSetSoRtn(int16_t id, VwRtn routine, ImgProc *proc);
DUVOZ_API void     VwStreamClose(VwCharFile *h, ImgProc *proc);
DUVOZ_API void     VwStreamReadRecord(intptr_t, intptr_t, intptr_t);
DUVOZ_API void     VwDoSpecial(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
DUVOZ_API void     VwGetSectionData(intptr_t, intptr_t);
DUVOZ_API void     VwSetSectionData(intptr_t, intptr_t);

/* File access. */
DUVOZ_API int          VwBlockRead(VwBlockFile *f, uint8_t *buffer, uint16_t count, int16_t *delivered);
DUVOZ_API int          VwBlockSeek(VwBlockFile *f, int32_t offset, uint16_t mode);
DUVOZ_API int32_t      VwBlockTell(VwBlockFile *f);                               /* -1 on failure */
DUVOZ_API int          VwBlockClose(VwBlockFile *f);
DUVOZ_API VwBlockFile *VwBlockOpen(VwBlockFile *f, const char *name, int16_t unused);  /* (VwBlockFile *)-1 on failure */
DUVOZ_API VwCharFile  *VwCharBlockOpen(VwCharFile *h, const char *name, int16_t value); /* (VwCharFile *)-1 on failure */
DUVOZ_API int          VwCharBlockClose(VwCharFile *h);
DUVOZ_API VwCharFile  *VwBlockToChar(VwBlockFile *f);                              /* NULL on failure */
DUVOZ_API VwBlockFile *VwCharToBlock(VwCharFile *h);
DUVOZ_API uint32_t     VwCharTell(VwCharFile *h);
DUVOZ_API int          VwCharSeek(VwCharFile *h, int32_t offset, int16_t mode);
DUVOZ_API int          vxfilbuf(VwCharFile *h);

/* Failure values of VwBlockOpen and VwCharBlockOpen: all bits set. */
#define VW_BLOCK_OPEN_FAILED ((VwBlockFile *)(intptr_t)-1)
#define VW_CHAR_OPEN_FAILED  ((VwCharFile *)(intptr_t)-1)

/* Record layouts that hosts rely on. */
#ifdef __cplusplus
static_assert(sizeof(ImgSave) == 8, "ImgSave is 8 bytes");
static_assert(sizeof(ImgBitmapHeader) == 20, "ImgBitmapHeader is 20 bytes");
static_assert(offsetof(ImgSave, curLine) == 4 && offsetof(ImgSave, repeatCount) == 6, "ImgSave layout");
#else
_Static_assert(sizeof(ImgSave) == 8, "ImgSave is 8 bytes");
_Static_assert(sizeof(ImgBitmapHeader) == 20, "ImgBitmapHeader is 20 bytes");
_Static_assert(offsetof(ImgSave, curLine) == 4 && offsetof(ImgSave, repeatCount) == 6, "ImgSave layout");
#endif

#ifdef __cplusplus
}
#endif

#endif /* DUVOZ_OZA_H */
