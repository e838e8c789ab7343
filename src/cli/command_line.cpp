#include "cli/command_line.h"

#include <optional>

#ifndef VELDOR_VERSION
#error "VELDOR_VERSION is set from the project version by the build"
#endif

namespace veldor {

namespace {

constexpr std::string_view kProgramName = "veldor";

enum class Value { None, Required };

struct OptionSpec {
    std::string_view longName;  // without the leading "--"
    char shortName;             // '\0' for a long option alone
    Value value;
    void (*apply)(CommandLine& line, std::string_view value);
};

constexpr OptionSpec kOptions[] = {
    {"help", 'h', Value::None, [](CommandLine& line, std::string_view) { line.showHelp = true; }},
    {"version", 'V', Value::None,
     [](CommandLine& line, std::string_view) { line.showVersion = true; }},
};

const OptionSpec* findLong(std::string_view name) {
    for (const OptionSpec& option : kOptions) {
        if (option.longName == name) return &option;
    }
    return nullptr;
}

const OptionSpec* findShort(char letter) {
    for (const OptionSpec& option : kOptions) {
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
std::string shownName(const OptionSpec& option, bool asLong) {
    if (asLong) return std::string("--").append(option.longName);
    return std::string("-") + option.shortName;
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
        return line_;
    }

  private:
    std::optional<UsageError> longOption(std::string_view text) {
        const std::size_t equals = text.find('=');
        const std::string_view name = text.substr(0, equals);
        const OptionSpec* option = findLong(name);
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
        option->apply(line_, value);
        return std::nullopt;
    }

    // One or more letters after a single "-"; a letter that takes a value takes the rest of
    // the argument, or the next argument when it is the last letter.
    std::optional<UsageError> shortOptions(std::string_view letters) {
        for (std::size_t i = 0; i < letters.size(); ++i) {
            const OptionSpec* option = findShort(letters[i]);
            if (option == nullptr) {
                return complaint("unknown option", std::string("-") + letters[i]);
            }
            if (option->value == Value::None) {
                option->apply(line_, {});
                continue;
            }
            if (i + 1 < letters.size()) {
                option->apply(line_, letters.substr(i + 1));
            } else if (next_ < arguments_.size()) {
                option->apply(line_, arguments_[next_++]);
            } else {
                return complaint("option", shownName(*option, false), " needs a value");
            }
            break;
        }
        return std::nullopt;
    }

    std::span<const std::string_view> arguments_;
    std::size_t next_ = 0;
    CommandLine line_;
};

}  // namespace

std::variant<CommandLine, UsageError> parseCommandLine(
    std::span<const std::string_view> arguments) {
    return Parser(arguments).run();
}

std::string usageText() {
    return "Usage: veldor [--help | --version]\n"
           "\n"
           "Edits each user's per-conference settings of a DOS bulletin board: queued,\n"
           "access to private conferences, last message read. Full screen, 80x25.\n"
           "\n"
           "veldor reads VELDOR.CFG from the current directory: line 1 is not used,\n"
           "line 2 is the board's data directory with its trailing slash. There it\n"
           "reads USERS.DAT, MCONF.DAT and FAREA.DAT, and reads and writes USERS.SUP,\n"
           "the only file it writes.\n"
           "\n"
           "Keys:\n"
           "  Right, Left   next and previous page of conferences\n"
           "  Down, Up      next and previous user\n"
           "  C             change one conference for this user\n"
           "  S             search for a user by name\n"
           "  G             go to a user by number\n"
           "  R             repair: reset every conference setting of this user\n"
           "  N             turn every conference of one network on or off\n"
           "  Q             quit\n"
           "\n"
           "Options:\n"
           "  -h, --help     show this help and exit\n"
           "  -V, --version  show the version and exit\n"
           "\n"
           "See 'man veldor' for every question of every command.\n";
}

std::string versionText() {
    return std::string(kProgramName).append(" ").append(VELDOR_VERSION).append("\n");
}

}  // namespace veldor
