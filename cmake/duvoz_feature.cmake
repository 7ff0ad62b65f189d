# SPDX-License-Identifier: MIT
# A part of the build that needs packages of its own (the viewers, Python):
#   AUTO  (the default) built when its packages are found. Decided afresh at
#         every configure, so a build folder made before the packages were
#         installed takes the part in once they are.
#   ON    required: a configure without its packages fails, naming them.
#   OFF   left out.
# Sets <name>_ENABLED in the caller's scope.
function(duvoz_feature name doc found missing)
  set(${name} AUTO CACHE STRING "${doc}: AUTO, ON or OFF")
  set_property(CACHE ${name} PROPERTY STRINGS AUTO ON OFF)
  string(TOUPPER "${${name}}" value)
  if(value STREQUAL "AUTO")
    set(enabled ${found})
    if(NOT found)
      message(STATUS "${name}: left out, ${missing} (installed, it is built at the next configure)")
    endif()
  elseif(${name})
    if(NOT found)
      message(FATAL_ERROR "${name} is ON, but ${missing}")
    endif()
    set(enabled ON)
  else()
    set(enabled OFF)
  endif()
  set(${name}_ENABLED ${enabled} PARENT_SCOPE)
endfunction()
