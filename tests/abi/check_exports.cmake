# SPDX-License-Identifier: MIT
# Checks that the module exports exactly the entry points of the public
# header, no more and no fewer, and that the header declares exactly the
# committed list.
#   cmake -DNM=nm -DMODULE=libduvoz_oza.so -DHEADER=duvoz_oza.h -DEXPECTED=exported_symbols.txt -P check_exports.cmake
file(STRINGS "${EXPECTED}" expected)
list(SORT expected)

execute_process(COMMAND "${NM}" -D --defined-only "${MODULE}"
                OUTPUT_VARIABLE nm_out RESULT_VARIABLE nm_rc)
if(NOT nm_rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REPLACE "\n" ";" nm_lines "${nm_out}")
set(exported "")
foreach(line IN LISTS nm_lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ @]+)")
    set(name "${CMAKE_MATCH_1}")
    # Symbols the linker itself may define in any shared object.
    if(NOT name MATCHES "^(_init|_fini|_edata|_end|__bss_start)$")
      list(APPEND exported "${name}")
    endif()
  endif()
endforeach()
list(SORT exported)

# Declarations begin their line with DUVOZ_API; the name is the word before "(".
file(STRINGS "${HEADER}" decls REGEX "^DUVOZ_API ")
set(declared "")
foreach(decl IN LISTS decls)
  string(REGEX MATCH "[A-Za-z_][A-Za-z0-9_]*\\(" name "${decl}")
  string(REPLACE "(" "" name "${name}")
  list(APPEND declared "${name}")
endforeach()
list(SORT declared)

set(failed FALSE)
if(NOT exported STREQUAL expected)
  set(extra ${exported})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${exported})
  message(SEND_ERROR "exports differ from the list: extra [${extra}] missing [${missing}]")
  set(failed TRUE)
endif()
if(NOT declared STREQUAL expected)
  set(extra ${declared})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${declared})
  message(SEND_ERROR "the header's entry points differ from the list: extra [${extra}] missing [${missing}]")
  set(failed TRUE)
endif()
if(NOT failed)
  list(LENGTH expected n)
  message(STATUS "module exports exactly the ${n} entry points of the header")
endif()
