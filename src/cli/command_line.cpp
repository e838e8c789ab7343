#include "cli/command_line.h"

#include <getopt.h>

#include <algorithm>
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

// Optional: a value glued on ("--history=12"), or the next argument when it is a number
// ("--history 12"); else none.
enum class Value { None, Required, Optional };
// Whether an option may be given more than once: --help and --version may; an option that sets
// something may not, so that a script never has one setting silently replace another.
enum class Repeat { Allowed, Refused };

// What an option's value did not pass: the complaint's opening words ("invalid user range"),
// and what follows the value where the words alone would not say why.
struct RefusedValue {
    constexpr RefusedValue(const char* opening, std::string_view reason = {})
        : what(opening), why(reason) {}
    std::string_view what;
    std::string_view why;
};
using Refusal = std::optional<RefusedValue>;

// Options by their long names, the unused places null.
using OptionNames = std::array<const char*, 5>;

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
    // The options it may not be given with, by their long names, in the order they are checked:
    // the first one given is the one the complaint names.
    OptionNames refusedBeside{};
    // The options of which it needs one given beside it: always, or for an option that asks for
    // a mode, in that mode alone (--network needs --on or --off, but not beside --report).
    OptionNames needsOneOf{};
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
     RunMode::Network, {}, {"on", "off"}},
    // With --report, --network names the conferences to list and changes nothing: what changes
    // the conferences is refused beside it.
    {"on", '\0', Value::None, "", Repeat::Refused, setFlag<&CommandLine::turnOn>,
     RunMode::Interactive, {"off", "report"}, {"network"}},
    {"off", '\0', Value::None, "", Repeat::Refused, setFlag<&CommandLine::turnOn, false>,
     RunMode::Interactive, {"report"}, {"network"}},
    {"offset", '\0', Value::Required, "an N", Repeat::Refused,
     [](CommandLine& line, std::string_view text) -> Refusal {
         const auto number = decimalNumber(text);
         if (!number) return "invalid offset";
         // The screen's C refuses a pointer above the highest message; an offset below 0
         // would set every pointer of the network there.
         if (*number < 0) {
             return RefusedValue("offset",
                                 " is below 0, which would set pointers above the "
                                 "highest message");
         }
         line.offset = *number;
         return kAccepted;
     },
     RunMode::Interactive, {"report", "off", "keep-read"}, {"network"}},
    // --offset says where the pointers go, --keep-read that they stay.
    {"keep-read", '\0', Value::None, "", Repeat::Refused, setFlag<&CommandLine::keepRead>,
     RunMode::Interactive, {"report", "off"}, {"network"}},
    {"grant", '\0', Value::None, "", Repeat::Refused, setFlag<&CommandLine::grant>,
     RunMode::Interactive, {"report", "off"}, {"network"}},
    {"dry-run", '\0', Value::None, "", Repeat::Refused, setFlag<&CommandLine::dryRun>,
     RunMode::Interactive, {"report"}, {"network", "apply", "undo"}},
    {"users", '\0', Value::Required, "a RANGE", Repeat::Refused,
     [](CommandLine& line, std::string_view text) -> Refusal {
         line.users = parseUserRange(text);
         if (!line.users) return "invalid user range";
         return kAccepted;
     },
     RunMode::Interactive, {}, {"network", "report", "apply", "history", "undo"}},
    {"report", '\0', Value::None, "", Repeat::Refused, asksForItsModeAlone, RunMode::Report},
    {"apply", '\0', Value::Required, "a FILE", Repeat::Refused,
     [](CommandLine& line, std::string_view file) -> Refusal {
         if (file.empty()) return "invalid file name";
         line.applyFile = std::string(file);
         return kAccepted;
     },
     RunMode::Apply},
    {"skip-locked", '\0', Value::None, "", Repeat::Refused, setFlag<&CommandLine::skipLocked>,
     RunMode::Interactive, {"report"}, {"network", "apply"}},
    {"networks", '\0', Value::None, "", Repeat::Refused, asksForItsModeAlone, RunMode::Networks},
    // The value is optional: the usage shows it in brackets.
    {"history", '\0', Value::Optional, "an [ID]", Repeat::Refused,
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
    // The journal is what --history and --undo read, and what every mode that writes writes.
    {"journal", '\0', Value::Required, "a FILE", Repeat::Refused,
     [](CommandLine& line, std::string_view file) -> Refusal {
         if (file.empty()) return "invalid journal file name";
         line.journalFile = std::string(file);
         return kAccepted;
     }},
    {"no-journal", '\0', Value::None, "", Repeat::Refused, setFlag<&CommandLine::noJournal>,
     RunMode::Interactive, {"journal", "journal-size", "history", "undo"}},
    {"journal-size", '\0', Value::Required, "a SIZE", Repeat::Refused,
     [](CommandLine& line, std::string_view text) -> Refusal {
         line.journalSize = sizeInBytes(text);
         if (!line.journalSize) return "invalid journal size";
         return kAccepted;
     },
     RunMode::Interactive, {"history"}},
};
constexpr std::size_t kOptionCount = std::size(kOptions);

constexpr bool isOptionName(std::string_view name) {
    for (const OptionForm& option : kOptions) {
        if (option.longName == name) return true;
    }
    return false;
}
// Every name in the columns of the table is an option's.
constexpr bool theColumnsNameOptions() {
    const auto allOptions = [](const OptionNames& names) {
        return std::all_of(names.begin(), names.end(),
                           [](const char* name) { return name == nullptr || isOptionName(name); });
    };
    return std::all_of(std::begin(kOptions), std::end(kOptions), [&](const OptionForm& option) {
        return allOptions(option.refusedBeside) && allOptions(option.needsOneOf);
    });
}
static_assert(theColumnsNameOptions());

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
    bool hasNamed(std::string_view longName) const {
        for (std::size_t i = 0; i < kOptionCount; ++i) {
            if (kOptions[i].longName == longName) return given_[i];
        }
        return false;
    }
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

// The first of the options that do not go together: the modes first, then the options refused
// beside another, then those that need another, each in the order of the tables.
UsageError conflictOf(std::string_view option, std::string_view other) {
    return complaint("option", dashed(option),
                     std::string(" conflicts with '").append(dashed(other)).append("'"));
}

// 'a', 'a' or 'b', 'a', 'b' or 'c': the options named, as a complaint lists them.
std::string alternatives(const OptionNames& names) {
    std::size_t count = 0;
    while (count < names.size() && names[count] != nullptr) ++count;
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += i + 1 == count ? " or " : ", ";
        text.append("'").append(dashed(names[i])).append("'");
    }
    return text;
}

// `mode`: the mode the run is in once every option is read.
std::optional<UsageError> combinationProblem(const GivenOptions& given, RunMode mode) {
    for (const ModeForm& form : modeForms()) {
        if (!given.hasMode(form.mode)) continue;
        for (const RunMode other : form.refusedBeside) {
            if (given.hasMode(other)) {
                return conflictOf(modeOptionName(form.mode), modeOptionName(other));
            }
        }
    }
    for (std::size_t i = 0; i < kOptionCount; ++i) {
        if (!given.has(i)) continue;
        for (const char* other : kOptions[i].refusedBeside) {
            if (other != nullptr && given.hasNamed(other)) {
                return conflictOf(kOptions[i].longName, other);
            }
        }
    }
    for (std::size_t i = 0; i < kOptionCount; ++i) {
        const OptionForm& option = kOptions[i];
        if (!given.has(i) || option.needsOneOf[0] == nullptr) continue;
        if (option.mode != RunMode::Interactive && option.mode != mode) continue;
        const bool met = std::any_of(
            option.needsOneOf.begin(), option.needsOneOf.end(),
            [&](const char* name) { return name != nullptr && given.hasNamed(name); });
        if (!met) {
            return complaint("option", dashed(option.longName),
                             " needs " + alternatives(option.needsOneOf));
        }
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
                return complaint(refusal->what, value, refusal->why);
            }
        }
        // After "--" nothing is an option, and nothing takes operands.
        if (optind < argc) return complaint("unexpected argument", argv_[optind]);
        if (given_.has("report")) line_.mode = RunMode::Report;
        if (auto error = combinationProblem(given_, line_.mode)) return *error;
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

namespace {

// The widest line of the usage's forms; a longer form goes on under its first option.
constexpr std::size_t kUsageWidth = 79;

// "--network NAME", "--on|--off", "--offset N | --keep-read": a word of a form, each option
// named with the value its row names, what stands between the names kept as it is.
std::string synopsisWord(const SynopsisWord& word) {
    const auto inName = [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; };
    std::string text;
    for (std::size_t at = 0; at < word.options.size();) {
        if (!inName(word.options[at])) {
            text += word.options[at++];
            continue;
        }
        std::size_t end = at;
        while (end < word.options.size() && inName(word.options[end])) ++end;
        const std::string_view name = word.options.substr(at, end - at);
        at = end;
        const auto option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                         [&](const OptionForm& o) { return o.longName == name; });
        if (option == std::end(kOptions)) std::abort();  // a form names no option of the table
        text += dashed(name);
        // The value's name without its article: "a FILE" is FILE.
        const std::string_view value = option->valueName;
        if (!value.empty()) text.append(" ").append(value.substr(value.find(' ') + 1));
    }
    return word.need == SynopsisWord::Optional ? "[" + text + "]" : text;
}

// A mode's form after `lead` ("Usage: " or its width in blanks), folded at kUsageWidth.
std::string synopsisLines(std::string_view lead, const ModeForm& mode) {
    std::string line = std::string(lead).append(kProgramName);
    const std::size_t indent = line.size() + 1;
    std::string text;
    for (const SynopsisWord& word : mode.synopsis) {
        const std::string shown = synopsisWord(word);
        if (line.size() + 1 + shown.size() > kUsageWidth) {
            text.append(line).append("\n");
            line.assign(indent - 1, ' ');
        }
        line.append(" ").append(shown);
    }
    return text.append(line).append("\n");
}

}  // namespace

std::string usageText() {
    std::string text;
    for (const ModeForm& mode : modeForms()) {
        text += synopsisLines(mode.mode == RunMode::Interactive ? "Usage: " : "       ", mode);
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
        "the only board file it writes (its journal of changes is kept beside\n"
        "VELDOR.CFG).\n";
    for (const ModeForm& mode : modeForms()) text.append("\n").append(mode.description);
    text +=
        "\n"
        "Options:\n"
        "  --config FILE        read FILE instead of VELDOR.CFG\n"
        "  --journal FILE       keep the journal in FILE instead of VELDOR.JNL beside\n"
        "                       VELDOR.CFG\n"
        "  --no-journal         write USERS.SUP without keeping a journal of the change\n"
        "  --journal-size SIZE  keep the journal within SIZE bytes (K, M or G after\n"
        "                       the number; default 64M), dropping its oldest changes\n"
        "  --users RANGE        only users RANGE: 5, 10-20 or 1- (default every user)\n"
        "  -h, --help           show this help and exit\n"
        "  -V, --version        show the version and exit\n"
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
