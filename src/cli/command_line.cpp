#include "cli/command_line.h"

#include <getopt.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "cli/modes.h"
#include "text/cp437.h"
#include "text/shell_quote.h"

#ifndef VELDOR_VERSION
#error "VELDOR_VERSION is set from the project version by the build"
#endif

namespace veldor {

namespace {

constexpr std::string_view kProgramName = "veldor";

// Optional: a value only when the next argument is a number ("--history 12"); else none.
enum class Value { None, Required, Optional };
// Whether an option may be given more than once: --help and --version may; an option that sets
// something may not, so that a script never has one setting silently replace another.
enum class Repeat { Allowed, Refused };

// What an option's value did not pass: the complaint's opening words ("invalid user range").
using Refusal = std::optional<std::string_view>;

struct OptionForm {
    const char* longName;  // without the leading "--"
    char shortName;        // '\0' for a long option alone
    Value value;
    std::string_view valueName;  // the value as the usage names it, with its article ("a NAME")
    Repeat repeat;
    Refusal (*apply)(CommandLine& line, std::string_view value);
    // The mode the option asks for (the last one given decides, but --report keeps --network
    // for the conferences it lists); the screen's for an option that asks for none.
    RunMode mode = RunMode::Interactive;
};

// A decimal number, as --offset takes it: what std::from_chars reads in its general format
// ("10", "-5", "2.5", "1e3"), the whole text, and finite. A number too small for a double is
// what the screen makes of it, the nearest double (0 for 1e-400); one too large is refused.
std::optional<double> decimalNumber(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || stop != end) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // The text is a whole number in form, so strtod reads the same digits; it gives the
        // correctly rounded value, or a huge one when the number is too large.
        const std::string copy(text);
        value = std::strtod(copy.c_str(), nullptr);
        if (!std::isfinite(value) || std::fabs(value) >= 1) return std::nullopt;
        return value;
    }
    if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
    return value;
}

constexpr Refusal kAccepted = std::nullopt;

// A change's id: decimal digits, from 1.
std::optional<std::uint64_t> changeId(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || stop != end || error != std::errc() || value == 0) return std::nullopt;
    return value;
}

// A size in bytes: digits, then K, M or G (of 1,024) or nothing; at least 64 KiB.
std::optional<std::uint64_t> sizeInBytes(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || stop == text.data() || error != std::errc()) return std::nullopt;
    const std::string_view unit(stop, static_cast<std::size_t>(end - stop));
    int shift = 0;
    if (unit == "K" || unit == "k") {
        shift = 10;
    } else if (unit == "M" || unit == "m") {
        shift = 20;
    } else if (unit == "G" || unit == "g") {
        shift = 30;
    } else if (!unit.empty()) {
        return std::nullopt;
    }
    if (value > (std::uint64_t{1} << (62 - shift))) return std::nullopt;
    value <<= shift;
    if (value < 64 * 1024) return std::nullopt;
    return value;
}

// An option without a value that sets one flag of the command line.
template <bool CommandLine::*Flag, bool To = true>
Refusal setFlag(CommandLine& line, std::string_view) {
    line.*Flag = To;
    return kAccepted;
}

// An option that sets nothing but the mode it asks for.
Refusal asksForItsModeAlone(CommandLine&, std::string_view) {
    return kAccepted;
}

constexpr OptionForm kOptions[] = {
    {"help", 'h', Value::None, "", Repeat::Allowed, setFlag<&CommandLine::showHelp>},
    {"version", 'V', Value::None, "", Repeat::Allowed, setFlag<&CommandLine::showVersion>},
    {"config", '\0', Value::Required, "a FILE", Repeat::Refused,
     [](CommandLine& line, std::string_view file) -> Refusal {
         if (file.empty()) return "invalid configuration file name";
         line.configFile = std::string(file);
         return kAccepted;
     }},
    {"network", '\0', Value::Required, "a NAME", Repeat::Refused,
     [](CommandLine& line, std::string_view name) {
         line.networkGiven = true;
         // As the report writes it: the glyphs of the board's bytes in UTF-8. A name that is
         // not such text is taken as the bytes themselves.
         line.network = cp437::bytesForUtf8(name).value_or(std::string(name));
         return kAccepted;
     },
     RunMode::Network},
    {"on", '\0', Value::None, "", Repeat::Refused, setFlag<&CommandLine::turnOn>},
    {"off", '\0', Value::None, "", Repeat::Refused, setFlag<&CommandLine::turnOn, false>},
    {"offset", '\0', Value::Required, "an N", Repeat::Refused,
     [](CommandLine& line, std::string_view text) -> Refusal {
         const auto number = decimalNumber(text);
         if (!number) return "invalid offset";
         line.offset = *number;
         return kAccepted;
     }},
    {"grant", '\0', Value::None, "", Repeat::Refused, setFlag<&CommandLine::grant>},
    {"dry-run", '\0', Value::None, "", Repeat::Refused, setFlag<&CommandLine::dryRun>},
    {"users", '\0', Value::Required, "a RANGE", Repeat::Refused,
     [](CommandLine& line, std::string_view text) -> Refusal {
         line.users = parseUserRange(text);
         if (!line.users) return "invalid user range";
         return kAccepted;
     }},
    {"report", '\0', Value::None, "", Repeat::Refused, asksForItsModeAlone, RunMode::Report},
    {"apply", '\0', Value::Required, "a FILE", Repeat::Refused,
     [](CommandLine& line, std::string_view file) -> Refusal {
         if (file.empty()) return "invalid file name";
         line.applyFile = std::string(file);
         return kAccepted;
     },
     RunMode::Apply},
    {"skip-locked", '\0', Value::None, "", Repeat::Refused, setFlag<&CommandLine::skipLocked>},
    {"networks", '\0', Value::None, "", Repeat::Refused, asksForItsModeAlone, RunMode::Networks},
    {"history", '\0', Value::Optional, "an ID", Repeat::Refused,
     [](CommandLine& line, std::string_view text) -> Refusal {
         if (text.empty()) return kAccepted;
         line.historyChange = changeId(text);
         if (!line.historyChange) return "invalid change id";
         return kAccepted;
     },
     RunMode::History},
    {"undo", '\0', Value::Required, "an ID", Repeat::Refused,
     [](CommandLine& line, std::string_view text) -> Refusal {
         const auto id = changeId(text);
         if (!id) return "invalid change id";
         line.undoChange = *id;
         return kAccepted;
     },
     RunMode::Undo},
    {"journal", '\0', Value::Required, "a FILE", Repeat::Refused,
     [](CommandLine& line, std::string_view file) -> Refusal {
         if (file.empty()) return "invalid journal file name";
         line.journalFile = std::string(file);
         return kAccepted;
     }},
    {"no-journal", '\0', Value::None, "", Repeat::Refused, setFlag<&CommandLine::noJournal>},
    {"journal-size", '\0', Value::Required, "a SIZE", Repeat::Refused,
     [](CommandLine& line, std::string_view text) -> Refusal {
         line.journalSize = sizeInBytes(text);
         if (!line.journalSize) return "invalid journal size";
         return kAccepted;
     }},
};
constexpr std::size_t kOptionCount = std::size(kOptions);

// The code getopt_long returns for an option: its short letter, else one above every byte.
constexpr int kFirstLongCode = 256;
int codeOf(std::size_t index) {
    const char letter = kOptions[index].shortName;
    return letter != '\0' ? static_cast<unsigned char>(letter)
                          : kFirstLongCode + static_cast<int>(index);
}

std::optional<std::size_t> indexOfCode(int code) {
    for (std::size_t i = 0; i < kOptionCount; ++i) {
        if (codeOf(i) == code) return i;
    }
    return std::nullopt;
}

// A long option by its name, its place in kOptions found as the program is compiled: a name
// that is no option's does not compile.
class OptionName {
  public:
    template <std::size_t N>
    consteval OptionName(const char (&name)[N]) : index_(placeOf(std::string_view(name, N - 1))) {}
    std::size_t index() const { return index_; }
    std::string_view longName() const { return kOptions[index_].longName; }

  private:
    static consteval std::size_t placeOf(std::string_view name) {
        for (std::size_t i = 0; i < kOptionCount; ++i) {
            if (kOptions[i].longName == name) return i;
        }
        throw "no option has this name";
    }
    std::size_t index_;
};

// The option that asks for each mode, by the mode's value: kOptionCount (none) for the screen.
constexpr auto kModeOptions = [] {
    std::array<std::size_t, kRunModeCount> options{};
    options.fill(kOptionCount);
    for (std::size_t i = 0; i < kOptionCount; ++i) {
        if (kOptions[i].mode != RunMode::Interactive) {
            options[static_cast<std::size_t>(kOptions[i].mode)] = i;
        }
    }
    return options;
}();
constexpr bool everyModeButTheScreenHasItsOption() {
    for (std::size_t mode = 0; mode < kRunModeCount; ++mode) {
        const bool screen = mode == static_cast<std::size_t>(RunMode::Interactive);
        if ((kModeOptions[mode] == kOptionCount) != screen) return false;
    }
    return true;
}
static_assert(everyModeButTheScreenHasItsOption());

// The long option that asks for `mode`; empty for the screen.
std::string_view modeOptionName(RunMode mode) {
    const std::size_t index = kModeOptions[static_cast<std::size_t>(mode)];
    return index < kOptionCount ? kOptions[index].longName : "";
}

// The argument is quoted as a shell would take it back, so that a line end or another control
// byte in it shows as an escape and the complaint stays one line.
UsageError complaint(std::string_view what, std::string_view argument,
                     std::string_view after = {}) {
    std::string message(kProgramName);
    message.append(": ").append(what).append(" ").append(shellQuoted(argument));
    message.append(after).append(" (see '").append(kProgramName).append(" --help')");
    return {message};
}

// The options that were given, by name, to check how they go together.
class GivenOptions {
  public:
    void add(std::size_t index) { given_[index] = true; }
    bool has(std::size_t index) const { return given_[index]; }
    bool has(OptionName name) const { return given_[name.index()]; }
    // Whether the option that asks for `mode` was given; never for the screen, which none asks.
    bool hasMode(RunMode mode) const {
        const std::size_t index = kModeOptions[static_cast<std::size_t>(mode)];
        return index < kOptionCount && given_[index];
    }

  private:
    bool given_[kOptionCount] = {};
};

std::string dashed(std::string_view longName) {
    return std::string("--").append(longName);
}

// The first of the options that do not go together, in a fixed order: the mode first, then
// what each mode's options need.
UsageError conflictOf(std::string_view option, std::string_view other) {
    return complaint("option", dashed(option),
                     std::string(" conflicts with '").append(dashed(other)).append("'"));
}

std::optional<UsageError> combinationProblem(const GivenOptions& given) {
    using Names = std::initializer_list<OptionName>;
    const auto conflict = [](OptionName option, OptionName other) {
        return conflictOf(option.longName(), other.longName());
    };
    const auto needs = [](OptionName option, std::string_view what) {
        return complaint("option", dashed(option.longName()), std::string(" needs ").append(what));
    };
    for (const ModeForm& mode : modeForms()) {
        if (!given.hasMode(mode.mode)) continue;
        for (const RunMode other : mode.refusedBeside) {
            if (given.hasMode(other)) {
                return conflictOf(modeOptionName(mode.mode), modeOptionName(other));
            }
        }
    }
    if (given.has("on") && given.has("off")) return conflict("on", "off");
    // With --report, --network names the conferences to list and changes nothing.
    for (const OptionName option :
         Names{"on", "off", "offset", "grant", "dry-run", "skip-locked"}) {
        if (given.has(option) && given.has("report")) return conflict(option, "report");
    }
    if (given.has("dry-run") && !given.has("network") && !given.has("apply") &&
        !given.has("undo")) {
        return needs("dry-run", "'--network', '--apply' or '--undo'");
    }
    if (given.has("skip-locked") && !given.has("network") && !given.has("apply")) {
        return needs("skip-locked", "'--network' or '--apply'");
    }
    // The journal is what --history and --undo read, and what the modes that write write.
    if (given.has("no-journal")) {
        for (const OptionName option : Names{"journal", "journal-size", "history", "undo"}) {
            if (given.has(option)) return conflict("no-journal", option);
        }
    }
    if (given.has("journal-size") && given.has("history")) {
        return conflict("journal-size", "history");
    }
    for (const OptionName option : Names{"on", "off", "offset", "grant"}) {
        if (given.has(option) && !given.has("network")) return needs(option, "'--network'");
    }
    if (given.has("network") && !given.has("report") && !given.has("on") && !given.has("off")) {
        return needs("network", "'--on' or '--off'");
    }
    for (const OptionName option : Names{"offset", "grant"}) {
        if (given.has(option) && given.has("off")) return conflict(option, "off");
    }
    if (given.has("users") && !given.has("network") && !given.has("report") &&
        !given.has("apply") && !given.has("history") && !given.has("undo")) {
        return needs("users", "'--network', '--report', '--apply', '--history' or '--undo'");
    }
    return std::nullopt;
}

// A long option that getopt_long did not take: unknown, or the beginning of more than one.
UsageError unknownLongOption(std::string_view argument) {
    const std::string_view name = argument.substr(2, argument.find('=') - 2);
    std::string candidates;
    for (const OptionForm& option : kOptions) {
        if (!std::string_view(option.longName).starts_with(name)) continue;
        candidates.append(candidates.empty() ? "" : ", ").append(dashed(option.longName));
    }
    if (name.empty() || candidates.find(',') == std::string::npos) {
        return complaint("unknown option", dashed(name));
    }
    return complaint("option", dashed(name), " is ambiguous: " + candidates);
}

// A value given as the next argument that is, by its look, an option instead: "--network --on"
// has forgotten its NAME. A value of that look is given as --name=VALUE. A lone "-" and a
// negative number are values.
bool looksLikeAnOption(std::string_view value) {
    return value.size() >= 2 && value[0] == '-' &&
           (value[1] == '-' || (value[1] >= 'A' && value[1] <= 'Z') ||
            (value[1] >= 'a' && value[1] <= 'z'));
}

// glibc's getopt_long reads the arguments, in order: "-" at the start of the short options has
// every operand returned where it stands, so the first refused argument is the first one given;
// ":" has a missing value reported, not printed. Its own messages are off (opterr): every
// complaint is this tool's, in its form. Its state is global: optind = 0 starts it afresh.
class Parser {
  public:
    explicit Parser(std::span<const std::string_view> arguments) {
        words_.emplace_back(kProgramName);
        for (const std::string_view argument : arguments) words_.emplace_back(argument);
        for (std::string& word : words_) argv_.push_back(word.data());
        argv_.push_back(nullptr);
        shortOptions_ = "-:";
        for (std::size_t i = 0; i < kOptionCount; ++i) {
            const OptionForm& option = kOptions[i];
            const int hasArgument = option.value == Value::Required   ? required_argument
                                    : option.value == Value::Optional ? optional_argument
                                                                      : no_argument;
            longOptions_.push_back({option.longName, hasArgument, nullptr, codeOf(i)});
            if (option.shortName == '\0') continue;
            shortOptions_ += option.shortName;
            if (option.value == Value::Required) shortOptions_ += ':';
        }
        longOptions_.push_back({nullptr, 0, nullptr, 0});
    }

    std::variant<CommandLine, UsageError> run() {
        const int argc = static_cast<int>(argv_.size()) - 1;
        optind = 0;
        opterr = 0;
        for (;;) {
            const int code = ::getopt_long(argc, argv_.data(), shortOptions_.c_str(),
                                           longOptions_.data(), nullptr);
            if (code == -1) break;
            if (code == 1) return complaint("unexpected argument", optarg);
            if (code == ':') return needsValue(*indexOfCode(optopt));
            if (code == '?') {
                // A known code here is a long option that takes no value given one; no code,
                // a long option not taken; anything else, a letter that is no option.
                if (const auto index = indexOfCode(optopt)) {
                    return complaint("option", dashed(kOptions[*index].longName),
                                     " takes no value");
                }
                if (optopt == 0) return unknownLongOption(argv_[optind - 1]);
                return complaint("unknown option", std::string("-") + static_cast<char>(optopt));
            }
            const std::size_t index = *indexOfCode(code);
            const OptionForm& option = kOptions[index];
            // The first of --help and --version decides, whatever follows.
            if (option.longName == std::string_view("help")) {
                return helpAsked(&CommandLine::showHelp);
            }
            if (option.longName == std::string_view("version")) {
                return helpAsked(&CommandLine::showVersion);
            }
            std::string_view value;
            if (option.value == Value::Required) {
                value = optarg;
                const bool separate = optarg == argv_[optind - 1];
                if (separate && looksLikeAnOption(value)) return needsValue(index);
            } else if (option.value == Value::Optional) {
                // "--history=12", or the next argument when it is a number: "--history 12".
                if (optarg != nullptr) {
                    value = optarg;
                } else if (optind < argc && changeId(argv_[optind])) {
                    value = argv_[optind++];
                }
            }
            if (given_.has(index) && option.repeat == Repeat::Refused) {
                return complaint("option", dashed(option.longName), " given twice");
            }
            given_.add(index);
            if (option.mode != RunMode::Interactive) line_.mode = option.mode;
            if (const Refusal refusal = option.apply(line_, value)) {
                return complaint(*refusal, value);
            }
        }
        // After "--" nothing is an option, and nothing takes operands.
        if (optind < argc) return complaint("unexpected argument", argv_[optind]);
        if (auto error = combinationProblem(given_)) return *error;
        if (given_.has("report")) line_.mode = RunMode::Report;
        for (std::size_t i = 1; i + 1 < argv_.size(); ++i) {
            if (i > 1) line_.asGiven += ' ';
            line_.asGiven += shellWord(words_[i]);
        }
        return line_;
    }

  private:
    UsageError needsValue(std::size_t index) const {
        const OptionForm& option = kOptions[index];
        return complaint("option", dashed(option.longName),
                         std::string(" needs ").append(option.valueName));
    }

    CommandLine helpAsked(bool CommandLine::*flag) const {
        CommandLine line;
        line.*flag = true;
        return line;
    }

    std::vector<std::string> words_;
    std::vector<char*> argv_;
    std::string shortOptions_;
    std::vector<option> longOptions_;
    CommandLine line_;
    GivenOptions given_;
};

}  // namespace

std::variant<CommandLine, UsageError> parseCommandLine(
    std::span<const std::string_view> arguments) {
    return Parser(arguments).run();
}

std::string usageText() {
    std::string text = "Usage: ";
    for (const ModeForm& mode : modeForms()) {
        if (mode.mode != RunMode::Interactive) text += "       ";
        text += mode.synopsis;
    }
    text +=
        "       veldor --help | --version\n"
        "\n"
        "Edits each user's per-conference settings of a DOS bulletin board: queued,\n"
        "access to private conferences, last message read.\n"
        "\n"
        "veldor reads VELDOR.CFG from the current directory, or FILE: line 1 is not\n"
        "used, line 2 is the board's data directory with its trailing slash. There it\n"
        "reads USERS.DAT, MCONF.DAT and FAREA.DAT, and reads and writes USERS.SUP,\n"
        "the only file it writes.\n";
    for (const ModeForm& mode : modeForms()) text.append("\n").append(mode.description);
    text +=
        "\n"
        "Options:\n"
        "  --config FILE  read FILE instead of VELDOR.CFG\n"
        "  --journal FILE  keep the journal in FILE instead of VELDOR.JNL beside\n"
        "                 VELDOR.CFG\n"
        "  --no-journal   write USERS.SUP without keeping a journal of the change\n"
        "  --journal-size SIZE  keep the journal within SIZE bytes (K, M or G after\n"
        "                 the number; default 64M), dropping its oldest changes\n"
        "  --users RANGE  only users RANGE: 5, 10-20 or 1- (default every user)\n"
        "  -h, --help     show this help and exit\n"
        "  -V, --version  show the version and exit\n"
        "\n"
        "See 'man veldor' for every question of every command, and examples; before\n"
        "veldor is installed, 'man ./doc/veldor.1' in its source directory.\n";
    return text;
}

std::string versionText() {
    return std::string(kProgramName)
        .append(" ")
        .append(VELDOR_VERSION)
        .append("\nCopyright 2026 The veldor developers. Published under the MIT licence.\n");
}

}  // namespace veldor
