// Drives the line editor with an arbitrary key sequence: each byte is a key, and a 0 byte makes
// the following byte an extended key's scan code. Lines are read until the keys run out (the end
// of input) or Ctrl+C breaks; no line may ever exceed 255 bytes.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/keys.h"
#include "console/scripted_backend.h"
#include "system/program_end.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    veldor::ScriptedBackend backend;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && i + 1 < size) {
            backend.pushKey(veldor::key::extended(data[++i]));
        } else {
            backend.pushKey(veldor::key::ordinary(data[i]));
        }
    }
    veldor::Console console(backend);
    if (size > 0) console.placeCursor(1 + data[0] % 24, 1 + data[size - 1] % 80);
    try {
        for (;;) {
            const std::string line = console.readLine();
            if (line.size() > 255) std::abort();
        }
    } catch (const veldor::ProgramEnd&) {
    }
    return 0;
}
