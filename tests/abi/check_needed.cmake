# SPDX-License-Identifier: MIT
# Checks that the module needs no C++ runtime library: a host that loads it
# would otherwise pay for relocating all of libstdc++ at every start.
#   cmake -DREADELF=readelf -DMODULE=libduvoz_oza.so -P check_needed.cmake
execute_process(COMMAND "${READELF}" -d "${MODULE}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${MODULE}")
endif()
if(out MATCHES "NEEDED[^\n]*(libstdc\\+\\+|libgcc_s)")
  message(FATAL_ERROR "the module needs the C++ runtime:\n${out}")
endif()
