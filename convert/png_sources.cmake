# SPDX-License-Identifier: MIT
# The PNG writer and what it compresses with: part of the conversion
# library, and compiled on its own for the web page (web/CMakeLists.txt),
# whose saved files are the tool's.
set(DUVOZ_PNG_WRITER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/png_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zlib_bands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/row_deflate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/few_colours.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_filters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/deflate_end.cpp)
