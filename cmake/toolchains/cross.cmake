# What every cross build shares: Debian's cross compiler for VELDOR_TRIPLET, its libraries under
# /usr/VELDOR_TRIPLET, and the tests run through VELDOR_RUNNER (qemu-user with that library
# root, or nothing where the host runs the target's programs itself). Included by the file of
# each architecture, named as Debian names it (arm64.cmake, armhf.cmake, i386.cmake,
# s390x.cmake); `make deb ARCH=...` and .ci/run pass one as CMAKE_TOOLCHAIN_FILE.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${VELDOR_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${VELDOR_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELDOR_RUNNER})
