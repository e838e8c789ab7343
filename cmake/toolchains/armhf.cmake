# Debian's armhf: built with arm-linux-gnueabihf-g++, its programs run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VELDOR_TRIPLET arm-linux-gnueabihf)
set(VELDOR_DEBIAN_ARCH armhf)
set(VELDOR_RUNNER qemu-arm -L /usr/arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
