# SPDX-License-Identifier: MIT
# Run by cpack after the install into its staging folder: the files every
# Debian package carries in /usr/share/doc/<package>, which are no part of
# an ordinary install.
set(doc "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(COPY "${CPACK_DUVOZ_DEB_DIR}/copyright" DESTINATION "${doc}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# A native package's changelog: changelog.gz, compressed at the highest
# level, without a name or time in the gzip header.
configure_file("${CPACK_DUVOZ_DEB_DIR}/changelog.in" "${CPACK_TOPLEVEL_DIRECTORY}/changelog" @ONLY)
execute_process(COMMAND gzip -9 -n -c "${CPACK_TOPLEVEL_DIRECTORY}/changelog"
                OUTPUT_FILE "${doc}/changelog.gz" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip of the package's changelog failed (${result})")
endif()
file(CHMOD "${doc}/changelog.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
