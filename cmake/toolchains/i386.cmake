# Debian's i386: built with i686-linux-gnu-g++. An x86-64 host runs its programs itself, with the
# 32-bit C and C++ libraries of libc6-i386 and lib32stdc++6.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VELDOR_TRIPLET i686-linux-gnu)
set(VELDOR_DEBIAN_ARCH i386)
set(VELDOR_RUNNER "")
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
