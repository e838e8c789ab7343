# What is installed beside the program, and the Debian package CPack makes of it. `make deb`
# configures a Release build with the prefix /usr and runs `cpack -G DEB` in build-deb.
#
#   bin/veldor                                       (CPack strips it)
#   share/man/man1/veldor.1.gz
#   share/bash-completion/completions/veldor
#   share/doc/veldor/README.md (packaging/README.md), copyright, changelog.Debian.gz,
#                    examples/VELDOR.CFG
#
# The version is the project's; the Debian revision below counts packages of one version and
# must be the one the top entry of packaging/changelog.Debian names.

set(VELDOR_DEBIAN_REVISION 1)
set(VELDOR_PACKAGE_MAINTAINER "The veldor developers <veldor@example.org>" CACHE STRING
    "The Maintainer field of the Debian package")

# Directories a package creates are 0755 whatever the umask of the one who builds it.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Compressed as Debian wants them: the most, and without a name or time stamp, so that two builds
# of one tree give the same bytes.
find_program(VELDOR_GZIP gzip REQUIRED)
set(VELDOR_COMPRESSED "")
foreach(source IN ITEMS doc/veldor.1 packaging/changelog.Debian)
  get_filename_component(name ${source} NAME)
  set(compressed ${PROJECT_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
    COMMAND sh -c "\"$0\" -9n < \"$1\" > \"$2\"" ${VELDOR_GZIP} ${PROJECT_SOURCE_DIR}/${source}
            ${compressed}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
  list(APPEND VELDOR_COMPRESSED ${compressed})
endforeach()
add_custom_target(veldor_compressed_documents ALL DEPENDS ${VELDOR_COMPRESSED})

# The copyright file in Debian's machine-readable form, its licence text taken from LICENSE.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEAR HOLDER\"")
endif()
set(holder "${CMAKE_MATCH_1}")
string(FIND "${licence}" "Permission is hereby granted" start)
if(start LESS 0)
  message(FATAL_ERROR "LICENSE is not the MIT licence's text")
endif()
string(SUBSTRING "${licence}" ${start} -1 terms)
string(STRIP "${terms}" terms)
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
file(WRITE ${PROJECT_BINARY_DIR}/packaging/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: veldor\n"
  "Upstream-Contact: ${VELDOR_PACKAGE_MAINTAINER}\n"
  "Comment: veldor is published under the MIT licence, which Debian names Expat.\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holder}\n"
  "License: Expat\n"
  " ${terms}\n")

install(FILES ${PROJECT_BINARY_DIR}/packaging/veldor.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES completion/veldor.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME veldor)
# The README of the package is for the one who runs veldor, not the one who builds it.
install(FILES packaging/README.md ${PROJECT_BINARY_DIR}/packaging/copyright
              ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES doc/VELDOR.CFG.example DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples RENAME VELDOR.CFG)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veldor)
set(CPACK_PACKAGE_VENDOR "The veldor developers")
set(CPACK_PACKAGE_CONTACT "${VELDOR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "editor of the per-conference settings of a DOS bulletin board's users")
set(CPACK_PACKAGE_DESCRIPTION [=[
veldor is the full-screen, keyboard-driven tool with which the operator of a
DOS bulletin-board system edits each user's settings in every message
conference: whether the conference is queued for the user, whether the user
may enter it when it is private, and the user's last-message-read pointer.

It runs in an 80x25 colour text screen on an ordinary terminal and works on
the board's own binary record files, of which it writes only USERS.SUP, each
record under a record lock. Debian's dosbox passes no record locks between
the DOS board and Linux, so beside a board running under it, edit only users
who are not online, or stop the board first. Modes for scripts change one
network for every user at once, write every setting as tab-separated text
and put such a text back.]=])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VELDOR_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELDOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(CMAKE_CROSSCOMPILING)
  # A cross build's package (`make deb ARCH=...`) is for the toolchain's architecture.
  # dpkg-shlibdeps knows only the libraries of packages installed for that architecture, and
  # the cross compiler's are not such packages; the program needs the C library alone (its
  # C++ runtime is linked in), so the dependency is on libc6 at the newest symbol version the
  # program uses, read off the stripped program when cpack runs.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VELDOR_DEBIAN_ARCH})
  set(CPACK_VELDOR_OBJDUMP ${CMAKE_OBJDUMP})
  set(CPACK_VELDOR_PROGRAM ${PROJECT_BINARY_DIR}/veldor)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CrossDepends.cmake)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
