// Reads arbitrary bytes as a configuration file: every line comes back without its end-of-line
// bytes, without NULs and without Ctrl+Z, and the reader always ends with "Input past end of
// file", or with "Out of string space" at a line longer than a text can hold.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "system/numbered_files.h"
#include "system/program_end.h"
#include "testing/board_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static veldor::testing::TempDir directory;
    const std::string path = directory.path() + "/VELDOR.CFG";
    veldor::testing::writeWholeFile(path, std::span<const std::uint8_t>(data, size));
    veldor::FileTable files;
    files.openFile(path, veldor::FileMode::TextInput, 1);
    std::size_t lines = 0;
    try {
        for (;;) {
            const std::string line = files.readFileLine(1);
            if (line.find_first_of(std::string("\r\n\x1a\0", 4)) != std::string::npos) std::abort();
            if (++lines > size + 1) std::abort();  // every line consumes at least one byte
        }
    } catch (const veldor::ProgramEnd& end) {
        if (end.error != veldor::ErrorCode::InputPastEndOfFile &&
            end.error != veldor::ErrorCode::OutOfStringSpace) {
            std::abort();
        }
    }
    return 0;
}
