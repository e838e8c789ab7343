#include "text/holders_warning.h"

#include <vector>

#include "text/cp437.h"
#include "text/failure_line.h"

namespace veldor {
namespace {

// At most this many holders are named on standard error; the others are counted.
constexpr std::size_t kNamedOnStandardError = 3;

// A holder as it is named: its name as shown, and its pid.
struct NamedHolder {
    std::string name;
    pid_t pid;
};

// The holders as "a (pid 1), b (pid 2) and 3 others have": the first `named` by name (and pid,
// unless Pids::Left), the rest counted.
enum class Pids { Shown, Left };
std::string holdersText(const std::vector<NamedHolder>& holders, std::size_t named,
                        Pids pids = Pids::Shown) {
    if (named > holders.size()) named = holders.size();
    const std::size_t others = holders.size() - named;
    std::string text;
    for (std::size_t i = 0; i < named; ++i) {
        if (i > 0) text += i + 1 == named && others == 0 ? " and " : ", ";
        text += holders[i].name;
        if (pids == Pids::Shown) text += " (pid " + std::to_string(holders[i].pid) + ")";
    }
    if (others > 0) {
        text += " and " + std::to_string(others) + (others == 1 ? " other" : " others");
    }
    return text + (holders.size() == 1 ? " has" : " have");
}

// Each holder named by `shown` of its name; one whose name could not be read is "a process".
template <typename Shown>
std::vector<NamedHolder> named(std::span<const FileHolder> holders, Shown shown) {
    std::vector<NamedHolder> all;
    for (const FileHolder& holder : holders) {
        all.push_back(
            {holder.name.empty() ? std::string("a process") : shown(holder.name), holder.pid});
    }
    return all;
}

}  // namespace

std::string holdersWarning(std::span<const FileHolder> holders, std::string_view settingsFile) {
    std::string text = holdersText(named(holders, shownFileName), kNamedOnStandardError);
    text.append(" ").append(shownFileName(settingsFile));
    text += " open: a caller online may write back over a change to their own record";
    for (const FileHolder& holder : holders) {
        if (std::string_view(holder.name).starts_with("dosbox")) {
            text += " (dosbox passes no record locks)";
            break;
        }
    }
    return text + "; edit users who are not online, with --users, or stop the board";
}

std::string holdersScreenLine(std::span<const FileHolder> holders, std::size_t width) {
    constexpr std::string_view kMeaning = " USERS.SUP open: a caller online may undo your change";
    // A name in UTF-8 as the glyphs that spell it, else its bytes as they are.
    std::vector<NamedHolder> shown = named(
        holders, [](const std::string& name) { return cp437::bytesForUtf8(name).value_or(name); });
    const auto line = [&](std::size_t count, Pids pids) {
        // Appended, not " " + ...: GCC 12 warns wrongly of that sum on other targets
        // (-Wrestrict).
        std::string text = " ";
        text += holdersText(shown, count, pids);
        text += kMeaning;
        return text;
    };
    // Every holder named with its pid; else the first by its name alone, the rest counted; else
    // that name loses its tail (a byte of it is kept).
    if (line(shown.size(), Pids::Shown).size() <= width) return line(shown.size(), Pids::Shown);
    if (line(1, Pids::Left).size() <= width) return line(1, Pids::Left);
    const std::size_t over = line(1, Pids::Left).size() - width;
    std::string& name = shown.front().name;
    name.resize(name.size() > over ? name.size() - over : 1);
    return line(1, Pids::Left).substr(0, width);
}

}  // namespace veldor
