// The text --apply reads: the input's first two bytes choose a small board (its users and
// conferences, named as the report names them), the rest is the text, read through the same
// reader --apply uses from a file of its own. A text that is accepted is written back as a
// report writes it (the names, the columns it sets, one line per change in the entries' order)
// and read again: it is accepted again, with the very same changes. A refused text has at most
// the faults shown and one more, in the order of their lines.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bulk/settings_text.h"
#include "bulk/settings_apply.h"
#include "system/program_end.h"

namespace {

using veldor::SettingChange;

constexpr std::uint64_t kMemoryLimit = std::uint64_t{1} << 24;

std::string userName(std::int64_t user) {
    return "User " + std::to_string(user);
}
// A name of every kind the report writes: ASCII, glyphs of two and of three bytes, empty.
std::string conferenceName(std::int64_t index) {
    static const std::string kNames[] = {"Main Board", "Caf\u00e9", "", "\u263a\u2302 x"};
    return kNames[static_cast<std::size_t>(index - 1) % std::size(kNames)];
}

struct Board {
    std::int64_t users = 0;
    std::int64_t conferences = 0;
    std::vector<std::string> userNames;
    std::vector<std::string> conferenceNames;
};

veldor::BoardForText facts(const Board& board) {
    veldor::BoardForText text;
    text.userCount = board.users;
    text.conferenceCount = board.conferences;
    text.userName = [&board](std::int64_t user) -> std::string_view {
        return board.userNames.at(static_cast<std::size_t>(user - 1));
    };
    text.conferenceName = [&board](std::int64_t index) -> std::string_view {
        return board.conferenceNames.at(static_cast<std::size_t>(index - 1));
    };
    return text;
}

// Reads `bytes` as --apply reads its file: from a file open for reading.
void readText(const std::string& bytes, veldor::SettingsText& text) {
    const int descriptor = ::memfd_create("settings-text", MFD_CLOEXEC);
    if (descriptor < 0) std::abort();
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t put = ::write(descriptor, bytes.data() + at, bytes.size() - at);
        if (put <= 0) std::abort();
        at += static_cast<std::size_t>(put);
    }
    if (::lseek(descriptor, 0, SEEK_SET) != 0) std::abort();
    veldor::readSettingsText(descriptor, "text", text);
    ::close(descriptor);
}

void appendField(std::string& text, std::int64_t value) {
    text += '\t';
    text += std::to_string(value);
}

// The changes as a report would hold them: every column a report has that names the entry or
// that one of the changes sets.
std::string writtenBack(const Board& board, std::span<const SettingChange> changes) {
    const veldor::EntryFields fields = changes.empty() ? veldor::EntryFields{} : changes.front().fields;
    std::string text = "user\tuserName\tconference\tconferenceName";
    if (fields.has(veldor::EntryField::Queued)) text += "\tqueued";
    if (fields.has(veldor::EntryField::Access)) text += "\taccess";
    if (fields.has(veldor::EntryField::LastRead)) text += "\tlastRead";
    if (fields.has(veldor::EntryField::AuxWord)) text += "\tauxWord";
    text += "\n";
    for (const SettingChange& change : changes) {
        if (change.fields != fields) std::abort();  // one header gives every line its fields
        const auto user = static_cast<std::int64_t>(change.entry) / board.conferences + 1;
        const auto conference = static_cast<std::int64_t>(change.entry) % board.conferences;
        text += std::to_string(user) + "\t" + board.userNames[user - 1] + "\t" +
                std::to_string(conference) + "\t" + board.conferenceNames[conference];
        if (fields.has(veldor::EntryField::Queued)) appendField(text, change.queued);
        if (fields.has(veldor::EntryField::Access)) appendField(text, change.access);
        if (fields.has(veldor::EntryField::LastRead)) appendField(text, change.lastRead);
        if (fields.has(veldor::EntryField::AuxWord)) appendField(text, change.auxWord);
        text += "\n";
    }
    return text;
}

bool sameChange(const SettingChange& a, const SettingChange& b) {
    return a.entry == b.entry && a.fields == b.fields && a.queued == b.queued &&
           a.access == b.access && a.lastRead == b.lastRead && a.auxWord == b.auxWord;
}

void checkFaults(const veldor::SettingsText& text) {
    const auto& faults = text.faults();
    if (faults.size() > veldor::kFaultLimit + 1) std::abort();
    for (std::size_t i = 1; i < faults.size(); ++i) {
        if (faults[i].line < faults[i - 1].line) std::abort();
    }
    for (const auto& fault : faults) {
        if (fault.message.empty() || fault.message.find('\n') != std::string::npos) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    Board board;
    board.users = data[0] % 6;
    board.conferences = data[1] % 6;
    for (std::int64_t u = 1; u <= board.users; ++u) board.userNames.push_back(userName(u));
    for (std::int64_t c = 1; c <= board.conferences; ++c) {
        board.conferenceNames.push_back(conferenceName(c));
    }
    const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

    veldor::SettingsText text(facts(board), kMemoryLimit);
    readText(bytes, text);
    checkFaults(text);
    if (!text.faults().empty()) return 0;

    // Every line after the header gives one change: an accepted text gives at least one.
    const std::span<const SettingChange> changes = text.changes();
    if (changes.empty()) std::abort();
    for (std::size_t i = 1; i < changes.size(); ++i) {
        if (changes[i].entry <= changes[i - 1].entry) std::abort();
    }
    veldor::SettingsText again(facts(board), kMemoryLimit);
    readText(writtenBack(board, changes), again);
    if (!again.faults().empty()) std::abort();
    const std::span<const SettingChange> read = again.changes();
    if (read.size() != changes.size()) std::abort();
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (!sameChange(read[i], changes[i])) std::abort();
    }
    return 0;
}
