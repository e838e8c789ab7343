#include "cli/command_line.h"

#include <getopt.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "text/cp437.h"
#include "text/shell_quote.h"

#ifndef VELDOR_VERSION
#error "VELDOR_VERSION is set from the project version by the build"
#endif

namespace veldor {

namespace {

constexpr std::string_view kProgramName = "veldor";

enum class Value { None, Required };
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

// An option without a value that sets one flag of the command line.
template <bool CommandLine::*Flag, bool To = true>
Refusal setFlag(CommandLine& line, std::string_view) {
    line.*Flag = To;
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
         line.mode = RunMode::Network;
         line.networkGiven = true;
         // As the report writes it: the glyphs of the board's bytes in UTF-8. A name that is
         // not such text is taken as the bytes themselves.
         line.network = cp437::bytesForUtf8(name).value_or(std::string(name));
         return kAccepted;
     }},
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
    {"report", '\0', Value::None, "", Repeat::Refused,
     [](CommandLine& line, std::string_view) {
         line.mode = RunMode::Report;
         return kAccepted;
     }},
    {"apply", '\0', Value::Required, "a FILE", Repeat::Refused,
     [](CommandLine& line, std::string_view file) -> Refusal {
         if (file.empty()) return "invalid file name";
         line.mode = RunMode::Apply;
         line.applyFile = std::string(file);
         return kAccepted;
     }},
    {"skip-locked", '\0', Value::None, "", Repeat::Refused, setFlag<&CommandLine::skipLocked>},
    {"networks", '\0', Value::None, "", Repeat::Refused,
     [](CommandLine& line, std::string_view) {
         line.mode = RunMode::Networks;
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

std::optional<std::size_t> indexOfName(std::string_view name) {
    for (std::size_t i = 0; i < kOptionCount; ++i) {
        if (kOptions[i].longName == name) return i;
    }
    return std::nullopt;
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
    bool has(std::string_view longName) const { return given_[*indexOfName(longName)]; }

  private:
    bool given_[kOptionCount] = {};
};

std::string dashed(std::string_view longName) {
    return std::string("--").append(longName);
}

// The first of the options that do not go together, in a fixed order: the mode first, then
// what each mode's options need.
std::optional<UsageError> combinationProblem(const GivenOptions& given) {
    const auto conflict = [](std::string_view option, std::string_view other) {
        return complaint("option", dashed(option),
                         std::string(" conflicts with '").append(dashed(other)).append("'"));
    };
    const auto needs = [](std::string_view option, std::string_view what) {
        return complaint("option", dashed(option), std::string(" needs ").append(what));
    };
    for (std::string_view mode : {"report", "network", "networks"}) {
        if (given.has("apply") && given.has(mode)) return conflict("apply", mode);
    }
    for (std::string_view mode : {"report", "network"}) {
        if (given.has("networks") && given.has(mode)) return conflict("networks", mode);
    }
    if (given.has("on") && given.has("off")) return conflict("on", "off");
    // With --report, --network names the conferences to list and changes nothing.
    for (std::string_view option : {"on", "off", "offset", "grant", "dry-run", "skip-locked"}) {
        if (given.has(option) && given.has("report")) return conflict(option, "report");
    }
    for (std::string_view option : {"dry-run", "skip-locked"}) {
        if (given.has(option) && !given.has("network") && !given.has("apply")) {
            return needs(option, "'--network' or '--apply'");
        }
    }
    for (std::string_view option : {"on", "off", "offset", "grant"}) {
        if (given.has(option) && !given.has("network")) return needs(option, "'--network'");
    }
    if (given.has("network") && !given.has("report") && !given.has("on") && !given.has("off")) {
        return needs("network", "'--on' or '--off'");
    }
    for (std::string_view option : {"offset", "grant"}) {
        if (given.has(option) && given.has("off")) return conflict(option, "off");
    }
    if (given.has("users") && !given.has("network") && !given.has("report") &&
        !given.has("apply")) {
        return needs("users", "'--network', '--report' or '--apply'");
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
            const int hasArgument =
                option.value == Value::Required ? required_argument : no_argument;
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
            }
            if (given_.has(index) && option.repeat == Repeat::Refused) {
                return complaint("option", dashed(option.longName), " given twice");
            }
            given_.add(index);
            if (const Refusal refusal = option.apply(line_, value)) {
                return complaint(*refusal, value);
            }
        }
        // After "--" nothing is an option, and nothing takes operands.
        if (optind < argc) return complaint("unexpected argument", argv_[optind]);
        if (auto error = combinationProblem(given_)) return *error;
        if (given_.has("report")) line_.mode = RunMode::Report;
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
    return "Usage: veldor [--config FILE]\n"
           "       veldor [--config FILE] --network NAME --on|--off [--offset N] [--grant]\n"
           "              [--users RANGE] [--dry-run] [--skip-locked]\n"
           "       veldor [--config FILE] --report [--network NAME] [--users RANGE]\n"
           "       veldor [--config FILE] --apply FILE [--users RANGE] [--dry-run]\n"
           "              [--skip-locked]\n"
           "       veldor [--config FILE] --networks\n"
           "       veldor --help | --version\n"
           "\n"
           "Edits each user's per-conference settings of a DOS bulletin board: queued,\n"
           "access to private conferences, last message read.\n"
           "\n"
           "veldor reads VELDOR.CFG from the current directory, or FILE: line 1 is not\n"
           "used, line 2 is the board's data directory with its trailing slash. There it\n"
           "reads USERS.DAT, MCONF.DAT and FAREA.DAT, and reads and writes USERS.SUP,\n"
           "the only file it writes.\n"
           "\n"
           "With no mode, veldor runs full screen, 80x25, on the terminal. Keys:\n"
           "  Right, Left   next and previous page of conferences\n"
           "  Down, Up      next and previous user\n"
           "  C             change one conference for this user\n"
           "  S             search for a user by name\n"
           "  G             go to a user by number\n"
           "  R             repair: reset every conference setting of this user\n"
           "  N             turn every conference of one network on or off\n"
           "  Q             quit\n"
           "\n"
           "--network NAME turns every conference of network NAME (\"Local\" for the local\n"
           "ones; letter case counts) on or off for every user, as N does for one user:\n"
           "  --on           queue them, last read --offset below the highest message\n"
           "  --off          unqueue them and take access away, last read kept\n"
           "  --offset N     with --on: the last-read offset (default 0)\n"
           "  --grant        with --on: access to the network's private conferences\n"
           "  --dry-run      count what would change and write nothing\n"
           "  --skip-locked  skip a user whose record stays locked, and go on\n"
           "It prints one summary line. Exit status 0, 1 when a file fails or a user was\n"
           "skipped, 2 for a network no conference has or users not on the board.\n"
           "\n"
           "--report prints every setting of every user as tab-separated text, one line\n"
           "per user and conference (with --network NAME, only that network's), and\n"
           "writes nothing.\n"
           "\n"
           "--apply FILE sets the settings that FILE (text in the report's form, - for\n"
           "standard input) gives, after checking every line; it takes --users,\n"
           "--dry-run and --skip-locked as --network does, and restores a report exactly.\n"
           "\n"
           "--networks prints the board's networks, one a line as --network takes them,\n"
           "each with the number of its conferences after a tab.\n"
           "\n"
           "Options:\n"
           "  --config FILE  read FILE instead of VELDOR.CFG\n"
           "  --users RANGE  only users RANGE: 5, 10-20 or 1- (default every user)\n"
           "  -h, --help     show this help and exit\n"
           "  -V, --version  show the version and exit\n"
           "\n"
           "See 'man veldor' for every question of every command, and examples; before\n"
           "veldor is installed, 'man ./doc/veldor.1' in its source directory.\n";
}

std::string versionText() {
    return std::string(kProgramName)
        .append(" ")
        .append(VELDOR_VERSION)
        .append("\nCopyright 2026 The veldor developers. Published under the MIT licence.\n");
}

}  // namespace veldor
