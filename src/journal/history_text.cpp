/*
 * Renders journal changes as tab-separated text. Both the summary and the field listing rest on
 * forEachChangedField, which walks a change's runs, skips users outside the filter and passes on
 * the fields whose value differs. reachOf counts those fields and their users, and historyLine
 * prints the counts it is given, so the two must be called for the same change. writeChangeFields
 * sends the fields themselves to a callback in pieces.
 */
#include "journal/history_text.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>

#include "journal/change_fields.h"
#include "text/failure_line.h"

namespace veldor {

namespace {

// Calls `each(run, place)` for every field of the change within the users that it made
// different.
template <typename Each>
void forEachChangedField(const JournalContents& contents, const JournalChange& change,
                         const UserSpanFilter& users, Each&& each) {
    for (const JournalRun& run : change.runs) {
        if (!users.contains(run.user)) continue;
        const auto before = contents.before(run);
        const auto after = contents.after(run);
        forEachField(change.header, run.offset, run.length, [&](const FieldPlace& place) {
            // A run covers whole entries, so it can hold fields that stayed the same; comparing
            // values leaves them out of counts and listing alike.
            if (fieldValue(before, place) != fieldValue(after, place)) each(run, place);
        });
    }
}

}  // namespace

ChangeReach reachOf(const JournalContents& contents, const JournalChange& change,
                    const UserSpanFilter& users) {
    ChangeReach reach;
    std::set<std::int64_t> seen;
    forEachChangedField(contents, change, users, [&](const JournalRun& run, const FieldPlace&) {
        ++reach.fields;
        // One user can have many fields and several runs, so the set lets each user count once.
        if (seen.insert(run.user).second) {
            // firstUser starts at 0, which std::min would never leave, so the first user found is
            // taken as it is. Users 7, 3 and 9 give first 3, last 9 and a count of 3.
            reach.firstUser = reach.users == 0 ? run.user : std::min(reach.firstUser, run.user);
            reach.lastUser = std::max(reach.lastUser, run.user);
            ++reach.users;
        }
    });
    return reach;
}

std::string timeText(std::int64_t secondsSince1970) {
    const auto time = static_cast<std::time_t>(secondsSince1970);
    std::tm parts{};
    // A time that time_t cannot hold, or whose year does not fit in tm, is shown as the plain
    // number of seconds.
    if (static_cast<std::int64_t>(time) != secondsSince1970 || ::gmtime_r(&time, &parts) == nullptr) {
        return std::to_string(secondsSince1970);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::string historyLine(const JournalChange& change, const ChangeReach& reach) {
    const ChangeHeader& header = change.header;
    std::string line = std::to_string(header.id);
    line.append("\t").append(timeText(header.time));
    line.append("\t").append(shownFileName(header.userName));
    line.append(" (").append(std::to_string(header.uid)).append(")");
    line.append("\t").append(shownFileName(header.mode));
    line.append("\t");
    if (reach.users == 0) {
        line.append("no users");
    } else if (reach.users == 1) {
        line.append("user ").append(std::to_string(reach.firstUser));
    } else {
        // The range gives only the lowest and highest user: "3 users 3-9" leaves users between
        // them unchanged.
        line.append(std::to_string(reach.users)).append(" users ");
        line.append(std::to_string(reach.firstUser)).append("-");
        line.append(std::to_string(reach.lastUser));
    }
    line.append("\t").append(std::to_string(reach.fields));
    line.append(reach.fields == 1 ? " field" : " fields");
    line.append(change.complete ? "\tcomplete\n" : "\tincomplete\n");
    return line;
}

void writeChangeFields(const JournalContents& contents, const JournalChange& change,
                       const UserSpanFilter& users,
                       const std::function<bool(std::string_view)>& write) {
    constexpr std::size_t kPiece = 64 * 1024;
    std::string text;
    bool going = true;
    forEachChangedField(contents, change, users, [&](const JournalRun& run, const FieldPlace& place) {
        // The walk has no early exit, so after write returns false the remaining fields are still
        // visited but add no text.
        if (!going) return;
        text.append(std::to_string(run.user)).append("\t").append(unitText(place));
        text.append("\t").append(fieldWord(place.name));
        text.append("\t").append(std::to_string(fieldValue(contents.before(run), place)));
        text.append("\t").append(std::to_string(fieldValue(contents.after(run), place)));
        text.append("\n");
        // Checked after each whole line, so a piece never splits one and may exceed 64 KiB by part
        // of a line.
        if (text.size() >= kPiece) {
            going = write(text);
            text.clear();
        }
    });
    // Hands over the last, shorter piece; a change with no differing field in the span makes no
    // call at all.
    if (going && !text.empty()) write(text);
}

}  // namespace veldor
