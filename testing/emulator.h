#pragma once
// Whether this test program runs under a user-mode emulator (qemu-user), as a cross build's tests
// do: the emulator shows the program its own memory map, not the host's, so what a test reads
// of the mappings there (huge pages, a mapping given back) is the emulator's bookkeeping.
//
// Seen, not assumed: the kernel names a process after the file it executed, which under
// qemu-user is the emulator ("qemu-aarch64", "qemu-arm", ...), while qemu answers /proc/self/exe
// with the program it runs. A build copied to a real board of that architecture runs the tests.
//
// Header-only, so that the test program of any room can include it.

#include <fstream>
#include <string>

namespace veldor::testing {

inline bool underEmulator() {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name.rfind("qemu-", 0) == 0;
}

// The reason a test that cannot hold under the emulator gives when it skips there.
inline std::string emulatorSkip(const std::string& what) {
    return "under a user-mode emulator (qemu-user) " + what + "; a native run tests it";
}

}  // namespace veldor::testing
