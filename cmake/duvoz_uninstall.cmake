# SPDX-License-Identifier: MIT
# `cmake --build BUILD --target uninstall`: removes every file the last
# `cmake --install BUILD` put in place, as its install_manifest.txt lists
# them, then refreshes the caches the install refreshed. Folders stay: they
# may hold other programs' files.
set(manifest "${DUVOZ_BINARY_DIR}/install_manifest.txt")
if(NOT EXISTS "${manifest}")
  message(FATAL_ERROR "uninstall: ${manifest} not found: nothing was installed from this build folder")
endif()
file(STRINGS "${manifest}" files)
set(removed 0)
foreach(file IN LISTS files)
  if(IS_SYMLINK "$ENV{DESTDIR}${file}" OR EXISTS "$ENV{DESTDIR}${file}")
    file(REMOVE "$ENV{DESTDIR}${file}")
    math(EXPR removed "${removed} + 1")
  endif()
endforeach()
message(STATUS "uninstall: removed ${removed} files listed in ${manifest}")
if("$ENV{DESTDIR}" STREQUAL "")
  find_program(update_mime update-mime-database)
  if(update_mime AND EXISTS "${DUVOZ_PREFIX}/share/mime/packages")
    execute_process(COMMAND ${update_mime} "${DUVOZ_PREFIX}/share/mime" OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(DUVOZ_QUERY_LOADERS AND EXISTS "${DUVOZ_QUERY_LOADERS}")
    execute_process(COMMAND ${DUVOZ_QUERY_LOADERS} --update-cache OUTPUT_QUIET ERROR_QUIET)
  endif()
endif()
