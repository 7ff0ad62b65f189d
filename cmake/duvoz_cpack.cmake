# SPDX-License-Identifier: MIT
# A Debian package of everything `cmake --install` puts in place: the module,
# the header and development files, the duvoz tool, the gdk-pixbuf loader,
# the Qt plug-in, the MIME entry and the thumbnailer entry.
#   scripts/package      configures a build for it, runs cpack and lintian
# By hand, from a build configured with -DCMAKE_INSTALL_PREFIX=/usr (that is
# what puts the libraries into the multiarch folder the system's gdk-pixbuf
# and Qt search):
#   cpack --config <build>/CPackConfig.cmake
#
# Installing the package needs no maintainer script of its own: dpkg's file
# triggers of libgdk-pixbuf-2.0-0 (on the loader folder) and shared-mime-info
# (on /usr/share/mime/packages) rebuild the loader cache and the MIME
# database whenever the package adds or removes files there, and the
# package's triggers file asks for ldconfig.
set(DUVOZ_PACKAGE_MAINTAINER "duvoz_oza developers <maintainers@duvoz-oza.invalid>" CACHE STRING
    "Maintainer field of the Debian package: who answers for it")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME duvoz-oza)
set(CPACK_PACKAGE_VENDOR "duvoz_oza project")
set(CPACK_PACKAGE_CONTACT "${DUVOZ_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "GEM Bitmap (IMG) import filter, converter and viewer plug-ins")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[
duvoz_oza is an import filter module for GEM Bitmap (IMG) raster files,
loaded by document viewing and conversion hosts through a plain C interface.

This package holds the module and its header, the duvoz command (convert
IMG files to PNG or PNM, inspect and encode them), a gdk-pixbuf loader and
a Qt 6 image plug-in, so that GTK and Qt programs and file-manager
thumbnails show IMG files, and the MIME type image/x-gem.]])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# GLib picks the gdk-pixbuf loader by MIME type.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS shared-mime-info)

# Debug information stays out of the package.
set(CPACK_STRIP_FILES ON)
# Other packages that link the module get a dependency on this version or
# newer. The shlibs file is written here for the module alone: cpack's own
# would scan the plug-ins too, which are loadable modules without a soname,
# as plug-ins should be, and warn about each.
set(DUVOZ_DEB_SHLIBS ${PROJECT_BINARY_DIR}/deb/shlibs)
file(WRITE ${DUVOZ_DEB_SHLIBS}
     "libduvoz_oza ${PROJECT_VERSION_MAJOR} ${CPACK_PACKAGE_NAME} (>= ${PROJECT_VERSION})\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/deb/triggers ${DUVOZ_DEB_SHLIBS})
find_program(DUVOZ_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DUVOZ_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(STATUS "dpkg-shlibdeps not found (Debian: dpkg-dev): the package's dependencies are a fixed list")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libpng16-16")
endif()

# Read by cpack: the copyright file and the changelog go into the package
# only (cmake/deb/package_docs.cmake), and a build for another prefix is
# refused (cmake/deb/check_prefix.cmake).
set(CPACK_DUVOZ_DEB_DIR ${CMAKE_CURRENT_LIST_DIR}/deb)
set(CPACK_DUVOZ_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
string(TIMESTAMP CPACK_DUVOZ_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/deb/check_prefix.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb/package_docs.cmake)
include(CPack)
