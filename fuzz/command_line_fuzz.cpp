// The program's arguments: the input is split at its zero bytes into arguments (which a shell
// can never give a zero byte inside) and parsed. Every parse is checked twice over: a second
// parse of the same arguments gives the same answer, refusal text and all (getopt_long keeps its
// state between calls, and a parse must not depend on the one before); and an accepted line,
// written back in one canonical form (every option as --name=value), parses to the same line.

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/command_line.h"
#include "text/cp437.h"

namespace {

using veldor::CommandLine;
using veldor::RunMode;
using veldor::UsageError;
using Parsed = std::variant<CommandLine, UsageError>;

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameLine(const CommandLine& a, const CommandLine& b) {
    return a.showHelp == b.showHelp && a.showVersion == b.showVersion && a.mode == b.mode &&
           a.configFile == b.configFile && a.network == b.network &&
           a.networkGiven == b.networkGiven && a.turnOn == b.turnOn &&
           sameBits(a.offset, b.offset) && a.keepRead == b.keepRead && a.grant == b.grant &&
           a.dryRun == b.dryRun && a.skipLocked == b.skipLocked && a.applyFile == b.applyFile &&
           a.users == b.users && a.journalFile == b.journalFile && a.noJournal == b.noJournal &&
           a.journalSize == b.journalSize && a.historyChange == b.historyChange &&
           a.undoChange == b.undoChange;
}

bool sameAnswer(const Parsed& a, const Parsed& b) {
    if (a.index() != b.index()) return false;
    if (const auto* line = std::get_if<CommandLine>(&a)) {
        return sameLine(*line, std::get<CommandLine>(b));
    }
    return std::get<UsageError>(a).message == std::get<UsageError>(b).message;
}

Parsed parse(const std::vector<std::string>& words) {
    const std::vector<std::string_view> views(words.begin(), words.end());
    return veldor::parseCommandLine(views);
}

// The accepted line in the form a script would write it: each setting once, each value glued
// to its option with "=", so that no value can be taken for an option.
std::vector<std::string> canonicalWords(const CommandLine& line) {
    if (line.showHelp) return {"--help"};
    if (line.showVersion) return {"--version"};
    std::vector<std::string> words;
    if (line.configFile) words.push_back("--config=" + *line.configFile);
    const auto network = [&] {
        std::string word = "--network=";
        veldor::cp437::appendGlyphsUtf8(word, line.network);
        words.push_back(word);
    };
    switch (line.mode) {
        case RunMode::Interactive:
            break;
        case RunMode::Network: {
            network();
            words.push_back(line.turnOn ? "--on" : "--off");
            if (!sameBits(line.offset, 0)) {
                char digits[64];
                const auto end = std::to_chars(digits, digits + sizeof digits, line.offset).ptr;
                words.push_back("--offset=" + std::string(digits, end));
            }
            if (line.keepRead) words.push_back("--keep-read");
            if (line.grant) words.push_back("--grant");
            break;
        }
        case RunMode::Report:
            words.push_back("--report");
            if (line.networkGiven) network();
            break;
        case RunMode::Apply:
            words.push_back("--apply=" + line.applyFile);
            break;
        case RunMode::Networks:
            words.push_back("--networks");
            break;
        case RunMode::History:
            words.push_back(line.historyChange
                                ? "--history=" + std::to_string(*line.historyChange)
                                : std::string("--history"));
            break;
        case RunMode::Undo:
            words.push_back("--undo=" + std::to_string(line.undoChange));
            break;
    }
    if (line.journalFile) words.push_back("--journal=" + *line.journalFile);
    if (line.noJournal) words.push_back("--no-journal");
    if (line.journalSize) words.push_back("--journal-size=" + std::to_string(*line.journalSize));
    if (line.dryRun) words.push_back("--dry-run");
    if (line.skipLocked) words.push_back("--skip-locked");
    if (line.users) {
        std::string range = "--users=";
        range += std::to_string(line.users->first);
        if (!line.users->last) {
            range += "-";
        } else if (*line.users->last != line.users->first) {
            range += "-";
            range += std::to_string(*line.users->last);
        }
        words.push_back(range);
    }
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kMostArguments = 16;
    std::vector<std::string> words;
    if (size > 0) {
        const std::string_view input(reinterpret_cast<const char*>(data), size);
        for (std::size_t start = 0; words.size() < kMostArguments;) {
            const std::size_t zero = input.find('\0', start);
            words.emplace_back(input.substr(start, zero - start));
            if (zero == std::string_view::npos) break;
            start = zero + 1;
        }
    }
    const Parsed first = parse(words);
    if (!sameAnswer(first, parse(words))) std::abort();
    const auto* line = std::get_if<CommandLine>(&first);
    if (line == nullptr) {
        // A refusal names the program and says where to look for the usage, on one line: no
        // control byte of an argument reaches the terminal, a line end least of all.
        const std::string& message = std::get<UsageError>(first).message;
        if (!message.starts_with("veldor: ") || !message.ends_with("(see 'veldor --help')")) {
            std::abort();
        }
        for (const char c : message) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F) std::abort();
        }
        return 0;
    }
    const Parsed again = parse(canonicalWords(*line));
    if (!std::holds_alternative<CommandLine>(again) ||
        !sameLine(*line, std::get<CommandLine>(again))) {
        std::abort();
    }
    return 0;
}
