#include "commands/user_selection.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/dialog_values.h"
#include "data/host_records.h"
#include "text/values.h"

namespace veldor {
namespace {

// Users read per call of the search: 1,024 records, 256 KiB, one positioned read.
constexpr std::int64_t kSearchBlockRecords = 1024;

ReEntry selectUser(Session& session, std::int64_t user) {
    session.currentUser = user;
    return ReEntry::FirstPageAndReload;
}

// Opens the prompt on row 24 after one scroll, in the colour the redraw left, and reads a line.
std::string askOnLastRow(Console& console, std::string_view prompt) {
    console.placeCursor(24, 2);
    console.printText("", LineEnd::Yes);
    console.printText(prompt, LineEnd::No);
    return console.readLine();
}

// Whether the name field of a user record, upper-cased, equals the upper-cased search text.
// The name is the field's bytes before its first zero, or the whole field.
bool nameMatches(const std::uint8_t* record, std::string_view upperSearch) {
    const std::uint8_t* name = record + user_field::kNameOffset;
    for (std::size_t i = 0; i < user_field::kNameWidth; ++i) {
        if (name[i] == 0) {
            return i == upperSearch.size();
        }
        if (i == upperSearch.size() ||
            upperCase(name[i]) != static_cast<std::uint8_t>(upperSearch[i])) {
            return false;
        }
    }
    return upperSearch.size() == user_field::kNameWidth;
}

// The test nearly every other name fails, made first and on one byte: the byte where a match
// must end holds the search text's last byte, upper-cased (a letter's two cases give the same
// byte with bit 5 set).
class LastByteOfName {
  public:
    explicit LastByteOfName(std::string_view upperSearch)
        : at_(user_field::kNameOffset + upperSearch.size() - 1) {
        const auto last = static_cast<std::uint8_t>(upperSearch.back());
        const bool letter = last >= 'A' && last <= 'Z';
        fold_ = letter ? 0x20 : 0;
        wanted_ = static_cast<std::uint8_t>(last | fold_);
    }
    bool mayMatch(const std::uint8_t* record) const { return (record[at_] | fold_) == wanted_; }

  private:
    std::size_t at_;
    std::uint8_t fold_ = 0;
    std::uint8_t wanted_ = 0;
};

// The lowest-numbered of the userCount users whose name matches, or 0 when none does. Every
// search reads USERS.DAT afresh, many records per read.
std::int64_t findUser(Session& session, std::string_view upperSearch) {
    // An empty text is abandoned before; a text longer than the field is no stored name.
    if (upperSearch.empty() || upperSearch.size() > user_field::kNameWidth) {
        return 0;
    }
    const LastByteOfName last(upperSearch);
    std::int64_t found = 0;
    forEachHostRecordBlock(
        session.files, kUsersFile, session.userCount,
        [&](std::int64_t first, std::span<const std::uint8_t> buffer) {
            const auto records = static_cast<std::int64_t>(buffer.size()) / kHostRecordLength;
            const auto record = [&buffer](std::int64_t i) {
                return buffer.data() + i * kHostRecordLength;
            };
            for (std::int64_t i = 0; i < records; ++i) {
                if (last.mayMatch(record(i)) && nameMatches(record(i), upperSearch)) {
                    found = first + i;
                    return NextBlock::Stop;
                }
            }
            return NextBlock::Read;
        },
        kSearchBlockRecords);
    return found;
}

ReEntry showNeighbour(Session& session, std::int64_t user) {
    session.currentUser = user;
    loadUserSettings(session);
    session.page = firstPage(session.conferenceCount);
    return ReEntry::Redraw;
}

}  // namespace

ReEntry gotoUserCommand(Session& session) {
    const double number =
        numericValue(askOnLastRow(session.console, " User Number or [ENTER] to abort: "));
    if (!(number >= 1 && number <= static_cast<double>(session.userCount))) {
        return ReEntry::Redraw;
    }
    // A fraction within the range goes to the nearest user, a tie to the even number; the
    // result stays within 1 to userCount because both ends are whole.
    return selectUser(session, static_cast<std::int64_t>(nearestWhole(number)));
}

ReEntry searchUserCommand(Session& session) {
    const std::string searchText =
        askOnLastRow(session.console, " User Name or [ENTER] to abort: ");
    if (searchText.empty()) return ReEntry::Redraw;
    const std::int64_t found = findUser(session, upperCase(searchText));
    if (found == 0) return ReEntry::Redraw;
    return selectUser(session, found);
}

ReEntry nextUserCommand(Session& session) {
    const std::int64_t next = session.currentUser + 1;
    return showNeighbour(session, next > session.userCount ? 1 : next);
}

ReEntry previousUserCommand(Session& session) {
    // With no users at all the current user stays 1: no record below 1 is ever read.
    const std::int64_t previous = session.currentUser - 1;
    return showNeighbour(session,
                         previous >= 1 ? previous : std::max<std::int64_t>(session.userCount, 1));
}

}  // namespace veldor
