# Debian's armhf: built with arm-linux-gnueabihf-g++, its programs run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VELDOR_TRIPLET arm-linux-gnueabihf)
set(VELDOR_DEBIAN_ARCH armhf)
set(VELDOR_RUNNER qemu-arm)
set(VELDOR_LOADER ld-linux-armhf.so.3)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
