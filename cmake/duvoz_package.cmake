# SPDX-License-Identifier: MIT
# How other projects find the installed module: a CMake package config
# (find_package(duvoz_oza) gives the imported target duvoz_oza::duvoz_oza)
# and a pkg-config file (duvoz_oza.pc). Included from the top-level
# CMakeLists.txt after the module's target and install rules.
include(CMakePackageConfigHelpers)

# The same name inside the build tree, so in-tree users and installed-tree
# users write the same target_link_libraries line.
add_library(duvoz_oza::duvoz_oza ALIAS duvoz_oza)

set(DUVOZ_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/duvoz_oza)

install(EXPORT duvoz_ozaTargets
  NAMESPACE duvoz_oza::
  DESTINATION ${DUVOZ_CMAKE_DIR})

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/duvoz_ozaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/duvoz_ozaConfig.cmake
  INSTALL_DESTINATION ${DUVOZ_CMAKE_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/duvoz_ozaConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/duvoz_ozaConfig.cmake
  ${PROJECT_BINARY_DIR}/duvoz_ozaConfigVersion.cmake
  DESTINATION ${DUVOZ_CMAKE_DIR})

# pkg-config: the prefix is found from the .pc file's own place, so the
# tree can be installed anywhere (cmake --install --prefix, a package).
file(RELATIVE_PATH DUVOZ_PC_TO_PREFIX
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" DUVOZ_PC_TO_PREFIX "${DUVOZ_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/duvoz_oza.pc.in ${PROJECT_BINARY_DIR}/duvoz_oza.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/duvoz_oza.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
