// Feeds arbitrary bytes to the typed-number reader and the value it gives to the real text and
// the whole-number rounding. A program end is an ordinary outcome; anything else that escapes,
// and every sanitizer report, is a fault.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "system/program_end.h"
#include "text/values.h"

namespace {

template <typename Step>
void allowingProgramEnd(Step step) {
    try {
        step();
    } catch (const veldor::ProgramEnd&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    allowingProgramEnd([text] {
        const double value = veldor::numericValue(text);
        allowingProgramEnd([value] { (void)veldor::realText(value); });
        (void)veldor::nearestWholeOfSum(value, 0);
    });
    return 0;
}
