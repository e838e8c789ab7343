#include "cli/command_line.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>

#include "text/cp437.h"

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
    std::string_view longName;  // without the leading "--"
    char shortName;             // '\0' for a long option alone
    Value value;
    Repeat repeat;
    Refusal (*apply)(CommandLine& line, std::string_view value);
};

// A decimal number, as --offset takes it: what std::from_chars reads in its general format
// ("10", "-5", "2.5", "1e3"), the whole text, and finite.
std::optional<double> decimalNumber(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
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
    {"help", 'h', Value::None, Repeat::Allowed, setFlag<&CommandLine::showHelp>},
    {"version", 'V', Value::None, Repeat::Allowed, setFlag<&CommandLine::showVersion>},
    {"config", '\0', Value::Required, Repeat::Refused,
     [](CommandLine& line, std::string_view file) -> Refusal {
         if (file.empty()) return "invalid configuration file name";
         line.configFile = std::string(file);
         return kAccepted;
     }},
    {"network", '\0', Value::Required, Repeat::Refused,
     [](CommandLine& line, std::string_view name) {
         line.mode = RunMode::Network;
         line.networkGiven = true;
         // As the report writes it: the glyphs of the board's bytes in UTF-8. A name that is
         // not such text is taken as the bytes themselves.
         line.network = cp437::bytesForUtf8(name).value_or(std::string(name));
         return kAccepted;
     }},
    {"on", '\0', Value::None, Repeat::Refused, setFlag<&CommandLine::turnOn>},
    {"off", '\0', Value::None, Repeat::Refused, setFlag<&CommandLine::turnOn, false>},
    {"offset", '\0', Value::Required, Repeat::Refused,
     [](CommandLine& line, std::string_view text) -> Refusal {
         const auto number = decimalNumber(text);
         if (!number) return "invalid offset";
         line.offset = *number;
         return kAccepted;
     }},
    {"grant", '\0', Value::None, Repeat::Refused, setFlag<&CommandLine::grant>},
    {"dry-run", '\0', Value::None, Repeat::Refused, setFlag<&CommandLine::dryRun>},
    {"users", '\0', Value::Required, Repeat::Refused,
     [](CommandLine& line, std::string_view text) -> Refusal {
         line.users = parseUserRange(text);
         if (!line.users) return "invalid user range";
         return kAccepted;
     }},
    {"report", '\0', Value::None, Repeat::Refused,
     [](CommandLine& line, std::string_view) {
         line.mode = RunMode::Report;
         return kAccepted;
     }},
    {"apply", '\0', Value::Required, Repeat::Refused,
     [](CommandLine& line, std::string_view file) -> Refusal {
         if (file.empty()) return "invalid file name";
         line.mode = RunMode::Apply;
         line.applyFile = std::string(file);
         return kAccepted;
     }},
    {"skip-locked", '\0', Value::None, Repeat::Refused, setFlag<&CommandLine::skipLocked>},
    {"networks", '\0', Value::None, Repeat::Refused,
     [](CommandLine& line, std::string_view) {
         line.mode = RunMode::Networks;
         return kAccepted;
     }},
};
constexpr std::size_t kOptionCount = std::size(kOptions);

const OptionForm* findLong(std::string_view name) {
    for (const OptionForm& option : kOptions) {
        if (option.longName == name) return &option;
    }
    return nullptr;
}

const OptionForm* findShort(char letter) {
    for (const OptionForm& option : kOptions) {
        if (option.shortName != '\0' && option.shortName == letter) return &option;
    }
    return nullptr;
}

UsageError complaint(std::string_view what, std::string_view argument,
                     std::string_view after = {}) {
    std::string message(kProgramName);
    message.append(": ").append(what).append(" '").append(argument).append("'");
    message.append(after).append(" (see '").append(kProgramName).append(" --help')");
    return {message};
}

// How the option is named in a complaint: "--name" or "-x".
std::string shownName(const OptionForm& option, bool asLong) {
    if (asLong) return std::string("--").append(option.longName);
    return std::string("-") + option.shortName;
}

// The options that were given, by name, to check how they go together.
class GivenOptions {
  public:
    void add(const OptionForm& option) { given_[indexOf(option)] = true; }
    bool has(std::string_view longName) const { return given_[indexOf(*findLong(longName))]; }
    bool has(const OptionForm& option) const { return given_[indexOf(option)]; }

  private:
    static std::size_t indexOf(const OptionForm& option) {
        return static_cast<std::size_t>(&option - kOptions);
    }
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

class Parser {
  public:
    explicit Parser(std::span<const std::string_view> arguments) : arguments_(arguments) {}

    std::variant<CommandLine, UsageError> run() {
        bool optionsEnded = false;
        for (next_ = 0; next_ < arguments_.size();) {
            const std::string_view argument = arguments_[next_++];
            std::optional<UsageError> error;
            if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
                // Nothing takes operands; a lone "-" is an operand too.
                error = complaint("unexpected argument", argument);
            } else if (argument == "--") {
                optionsEnded = true;
            } else if (argument.starts_with("--")) {
                error = longOption(argument.substr(2));
            } else {
                error = shortOptions(argument.substr(1));
            }
            if (error) return *error;
        }
        // --help and --version are answered whatever the rest asks for.
        if (line_.showHelp || line_.showVersion) return line_;
        if (auto error = combinationProblem(given_)) return *error;
        if (given_.has("report")) line_.mode = RunMode::Report;
        return line_;
    }

  private:
    // Applies one option with its value: the complaint when it may not be repeated and was
    // given before, or when its value is refused.
    std::optional<UsageError> apply(const OptionForm& option, bool asLong, std::string_view value) {
        if (given_.has(option) && option.repeat == Repeat::Refused) {
            return complaint("option", shownName(option, asLong), " given twice");
        }
        given_.add(option);
        if (const Refusal refusal = option.apply(line_, value)) return complaint(*refusal, value);
        return std::nullopt;
    }

    std::optional<UsageError> longOption(std::string_view text) {
        const std::size_t equals = text.find('=');
        const std::string_view name = text.substr(0, equals);
        const OptionForm* option = findLong(name);
        if (option == nullptr) {
            return complaint("unknown option", std::string("--").append(name));
        }
        std::string_view value;
        if (option->value == Value::None) {
            if (equals != std::string_view::npos) {
                return complaint("option", shownName(*option, true), " takes no value");
            }
        } else if (equals != std::string_view::npos) {
            value = text.substr(equals + 1);
        } else if (next_ < arguments_.size()) {
            value = arguments_[next_++];
        } else {
            return complaint("option", shownName(*option, true), " needs a value");
        }
        return apply(*option, true, value);
    }

    // One or more letters after a single "-"; a letter that takes a value takes the rest of
    // the argument, or the next argument when it is the last letter.
    std::optional<UsageError> shortOptions(std::string_view letters) {
        for (std::size_t i = 0; i < letters.size(); ++i) {
            const OptionForm* option = findShort(letters[i]);
            if (option == nullptr) {
                return complaint("unknown option", std::string("-") + letters[i]);
            }
            if (option->value == Value::None) {
                if (auto error = apply(*option, false, {})) return error;
                continue;
            }
            if (i + 1 < letters.size()) {
                return apply(*option, false, letters.substr(i + 1));
            }
            if (next_ < arguments_.size()) return apply(*option, false, arguments_[next_++]);
            return complaint("option", shownName(*option, false), " needs a value");
        }
        return std::nullopt;
    }

    std::span<const std::string_view> arguments_;
    std::size_t next_ = 0;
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
           "              [--users RANGE] [--dry-run]\n"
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
           "See 'man veldor' for every question of every command, and examples.\n";
}

std::string versionText() {
    return std::string(kProgramName)
        .append(" ")
        .append(VELDOR_VERSION)
        .append("\nCopyright 2026 The veldor developers. Published under the MIT licence.\n");
}

}  // namespace veldor
