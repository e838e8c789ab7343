# Debian's s390x: built with s390x-linux-gnu-g++, its programs run under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(VELDOR_TRIPLET s390x-linux-gnu)
set(VELDOR_DEBIAN_ARCH s390x)
set(VELDOR_RUNNER qemu-s390x)
set(VELDOR_LOADER ld64.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
