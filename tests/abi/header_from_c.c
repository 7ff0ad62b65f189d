/* SPDX-License-Identifier: MIT */
/* The public header compiles as plain C, and its records have the layout
 * hosts written in C rely on. */
#include "duvoz_oza.h"

#include <stddef.h>

_Static_assert(offsetof(VwBlockFile, close) == 0 * sizeof(void *), "slot 0");
_Static_assert(offsetof(VwBlockFile, read) == 1 * sizeof(void *), "slot 1");
_Static_assert(offsetof(VwBlockFile, seek) == 3 * sizeof(void *), "slot 3");
_Static_assert(offsetof(VwBlockFile, tell) == 4 * sizeof(void *), "slot 4");
_Static_assert(offsetof(VwBlockFile, open) == 6 * sizeof(void *), "slot 6");
_Static_assert(offsetof(VwBaseNameRequest, baseName) == sizeof(void *), "base name after the parent");
_Static_assert(sizeof(((VwBaseNameRequest *)0)->baseName) == 256, "256-byte base name");
_Static_assert(offsetof(ImgFileInfo, formatName) == 4, "name after the two codes");
_Static_assert(sizeof(VwUser) == sizeof(void *), "user values carry pointers");

size_t duvozCHeaderSaveSize(void) { return sizeof(ImgSave); }
