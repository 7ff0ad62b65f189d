# SPDX-License-Identifier: MIT
# Read by cpack before it builds the package. The install rules' folders
# were fixed when the build was configured: only a build for the prefix
# /usr has the libraries in the multiarch folder and the plug-ins where the
# system's gdk-pixbuf and Qt look.
if(NOT CPACK_DUVOZ_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "The Debian package is made from a build configured with -DCMAKE_INSTALL_PREFIX=/usr "
                      "(this one has ${CPACK_DUVOZ_INSTALL_PREFIX}); scripts/package makes one")
endif()
