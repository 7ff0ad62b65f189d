# SPDX-License-Identifier: MIT
# cmake -DQUERY_LOADERS=... -DLOADER=... -DCACHE=... [-DPRELOAD=...] -P make_loader_cache.cmake
# A gdk-pixbuf loader cache that holds only this build's loader; the
# loaders built into gdk-pixbuf (PNG among them) stay available beside it.
# PRELOAD: the sanitizer runtime that a sanitized loader needs loaded first.
if(PRELOAD)
  set(ENV{LD_PRELOAD} "${PRELOAD}")
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
endif()
execute_process(COMMAND "${QUERY_LOADERS}" "${LOADER}" OUTPUT_FILE "${CACHE}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gdk-pixbuf-query-loaders ${LOADER} failed (${result})")
endif()
