#pragma once
// What the program says on standard error when two files answer to one of the board's names:
// the line that names them, each with its size, its time of change and whether it holds
// anything but zeros, and the line that says what to do.
//
// Header-only, like the other helpers of this directory.

#include <regex>
#include <string>
#include <vector>

namespace veldor::testing {

inline std::string regexQuoted(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// The refusal's first line for `path`, the matching names in byte order, without its line end.
inline std::regex twinRefusal(const std::string& path, const std::vector<std::string>& names) {
    std::string pattern = "veldor: " + regexQuoted(path) + ": two files match: ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) pattern += ", ";
        pattern += regexQuoted(names[i]) +
                   R"( \([0-9]+ bytes?, changed [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:)"
                   R"([0-9]{2}, (not )?all zeros\))";
    }
    return std::regex(pattern);
}

inline constexpr char kTwinAdvice[] =
    "veldor: the board and veldor may each open another of them: stop the board, keep the one it "
    "writes, move the other out of the directory, and start the board again";

// Whether standard error holds the refusal for `path` and then the advice, and nothing else.
inline bool isTwinRefusal(const std::string& errors, const std::string& path,
                          const std::vector<std::string>& names) {
    const std::size_t end = errors.find('\n');
    if (end == std::string::npos) return false;
    return std::regex_match(errors.substr(0, end), twinRefusal(path, names)) &&
           errors.substr(end + 1) == std::string(kTwinAdvice) + "\n";
}

}  // namespace veldor::testing
