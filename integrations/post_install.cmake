# SPDX-License-Identifier: MIT
# Run by `cmake --install` after the files are in place (see CMakeLists.txt):
# refreshes the MIME database under the prefix and makes gdk-pixbuf see the
# loader. A staged install (DESTDIR) leaves both to the package's scripts.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  message(STATUS "Staged install: run update-mime-database and gdk-pixbuf-query-loaders --update-cache on the target system")
  return()
endif()

find_program(duvoz_update_mime update-mime-database)
if(duvoz_update_mime)
  execute_process(COMMAND "${duvoz_update_mime}" "${DUVOZ_PREFIX}/${DUVOZ_DATADIR}/mime" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(WARNING "update-mime-database ${DUVOZ_PREFIX}/${DUVOZ_DATADIR}/mime failed (${result})")
  endif()
else()
  message(STATUS "update-mime-database not found: image/x-gem is known once the MIME database is rebuilt")
endif()

if(DUVOZ_LOADER_DIR AND DUVOZ_QUERY_LOADERS)
  if(IS_ABSOLUTE "${DUVOZ_LOADER_DIR}")
    set(loader_dir "${DUVOZ_LOADER_DIR}")
  else()
    set(loader_dir "${DUVOZ_PREFIX}/${DUVOZ_LOADER_DIR}")
  endif()
  if(loader_dir STREQUAL DUVOZ_SYSTEM_LOADER_DIR)
    execute_process(COMMAND "${DUVOZ_QUERY_LOADERS}" --update-cache RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(WARNING "gdk-pixbuf-query-loaders --update-cache failed (${result})")
    endif()
  else()
    # Outside the system's folder: a cache of the system's loaders and this
    # one, which GDK_PIXBUF_MODULE_FILE can point at.
    file(GLOB system_loaders "${DUVOZ_SYSTEM_LOADER_DIR}/*.so")
    get_filename_component(cache "${loader_dir}/../loaders.cache" ABSOLUTE)
    execute_process(COMMAND "${DUVOZ_QUERY_LOADERS}" ${system_loaders} "${loader_dir}/libpixbufloader-gemimg.so"
                    OUTPUT_FILE "${cache}" RESULT_VARIABLE result)
    if(result EQUAL 0)
      message(STATUS "gdk-pixbuf loader cache: ${cache} (export GDK_PIXBUF_MODULE_FILE=${cache})")
    else()
      message(WARNING "gdk-pixbuf-query-loaders failed (${result}) for ${loader_dir}")
    endif()
  endif()
endif()
