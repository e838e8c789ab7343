# Debian's arm64: built with aarch64-linux-gnu-g++, its programs run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VELDOR_TRIPLET aarch64-linux-gnu)
set(VELDOR_DEBIAN_ARCH arm64)
set(VELDOR_RUNNER qemu-aarch64)
set(VELDOR_LOADER ld-linux-aarch64.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
