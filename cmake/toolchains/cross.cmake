# What every cross build shares: Debian's cross compiler for VELDOR_TRIPLET, its libraries under
# /usr/VELDOR_TRIPLET, and the tests run through VELDOR_RUNNER (qemu-user, or nothing where the
# host runs the target's programs itself). Included by the file of each architecture, named as
# Debian names it (arm64.cmake, armhf.cmake, i386.cmake, s390x.cmake); `make deb ARCH=...` and
# .ci/run pass one as CMAKE_TOOLCHAIN_FILE.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${VELDOR_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${VELDOR_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELDOR_RUNNER})
# GCC 12 for these targets warns wrongly of the standard library's own copies, inlined at -O2 and
# above, where a sum of strings begins with a literal (-Wrestrict) or a small vector grows
# (-Wstringop-overflow); the x86-64 build, whose GCC does not, keeps both as errors. Here they
# are shown and do not stop the build, so that such a line of new code cannot fail a cross build
# that every other warning still fails.
set(CMAKE_CXX_FLAGS_INIT "-Wno-error=restrict -Wno-error=stringop-overflow")

# Under qemu-user the programs find their loader (VELDOR_LOADER) and libraries where the cross
# compiler keeps them, named in the programs themselves (the search path as DT_RPATH, which
# also serves the libraries' own needs): qemu's library root (-L) would instead send every
# absolute path the program opens, "/" itself among them, to that root first. Only the default
# flags: `make deb ARCH=...` gives its own, and the package's program asks for its loader where
# the target system keeps it.
if(VELDOR_LOADER)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--dynamic-linker=/usr/${VELDOR_TRIPLET}/lib/${VELDOR_LOADER}\
 -Wl,--disable-new-dtags,-rpath,/usr/${VELDOR_TRIPLET}/lib")
endif()
