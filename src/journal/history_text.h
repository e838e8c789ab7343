#pragma once
// The journal as text for the sysop and for scripts: the history, one line per change, newest
// first, tab-separated:
//   ID  TIME (UTC)  WHO (name and uid)  MODE  USERS  FIELDS  complete|incomplete
// ("12	2027-01-04 09:43:28	sysop (1000)	--network InterLinkNet --on	users 1-1000	2000 fields
// 	complete"), and every field of one change as the report writes settings: a header line, then
// one line per field the change made different, in the order written:
//   user  conference  field  before  after
// Users narrow both to those of a span. Names and modes as they were recorded, with no control
// byte let through to the terminal. Pure.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "journal/journal_reader.h"

namespace veldor {

struct UserSpanFilter {
    std::int64_t first = 1;
    std::int64_t last = INT64_MAX;
    bool contains(std::int64_t user) const { return user >= first && user <= last; }
};

// What a change touched within the users: how many users (and the lowest and highest) and how
// many fields it made different.
struct ChangeReach {
    std::int64_t users = 0;
    std::int64_t firstUser = 0, lastUser = 0;
    std::int64_t fields = 0;
};
ChangeReach reachOf(const JournalContents& contents, const JournalChange& change,
                    const UserSpanFilter& users);

// The history's line of the change, with its line end.
std::string historyLine(const JournalChange& change, const ChangeReach& reach);

// "2027-01-04 09:43:28", UTC.
std::string timeText(std::int64_t secondsSince1970);

inline constexpr std::string_view kChangeFieldsHeader = "user\tconference\tfield\tbefore\tafter\n";

// Every field line of the change within the users, in pieces handed to `write` (false: stop).
void writeChangeFields(const JournalContents& contents, const JournalChange& change,
                       const UserSpanFilter& users,
                       const std::function<bool(std::string_view)>& write);

}  // namespace veldor
