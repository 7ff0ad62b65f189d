/* SPDX-License-Identifier: MIT */
/* A loadable library that is not a filter: it lacks VwGetRtns. */
int duvozNotAFilter(void) { return 0; }
