# cmake -DQUERY_LOADERS=... -DLOADER=... -DCACHE=... -P make_loader_cache.cmake
# A gdk-pixbuf loader cache that holds only this build's loader; the
# loaders built into gdk-pixbuf (PNG among them) stay available beside it.
execute_process(COMMAND "${QUERY_LOADERS}" "${LOADER}" OUTPUT_FILE "${CACHE}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gdk-pixbuf-query-loaders ${LOADER} failed (${result})")
endif()
