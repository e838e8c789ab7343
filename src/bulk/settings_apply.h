#pragma once
// --apply: the settings a report's text gives (bulk/settings_text.h), set on the board. The text
// is read and every line checked first; only a text without a fault is applied. Then USERS.SUP is
// opened once (data/settings.h, SettingsPass), and user after user in the board's order the
// user's whole record is read, the given fields of the given entries set, and the record written
// back, under one exclusive lock on the record; every other byte goes back as read, and a record
// that ends up as it was read is not written (so a user past the end of USERS.SUP gets a record
// only when a value in it is not zero). A dry run reads each record under a shared lock, counts,
// and writes nothing.

#include <cstdint>
#include <span>
#include <string>

#include "board/board.h"
#include "bulk/batch_counts.h"
#include "bulk/batch_observer.h"
#include "bulk/settings_text.h"
#include "bulk/user_range.h"

namespace veldor {

// Reads the text open under `descriptor` (a regular file or standard input) to its end, line by
// line, into `text`, and finishes it; stops early when the text has more faults than are shown.
// A failed read ends the program, naming the file as `name`; a stop signal that interrupts a
// read ends it there, and one that comes between two reads is heard at the next read of a
// board file (FileTable::getRecord).
void readSettingsText(int descriptor, const std::string& name, SettingsText& text);

// The board's side of the checks: its counts, and the names as the report writes them, read
// from USERS.DAT and MCONF.DAT as they are asked for.
BoardForText boardForText(Board& board);

struct SettingsApply {
    std::span<const SettingChange> changes;  // in the entries' order
    std::int64_t conferenceCount = 0;
    bool dryRun = false;
    bool skipLocked = false;  // as NetworkBatch's
};

// The changes of the users of the span, and how many users they are.
std::span<const SettingChange> changesOfUsers(std::span<const SettingChange> changes,
                                              std::int64_t conferenceCount, const UserSpan& users);
std::int64_t usersIn(std::span<const SettingChange> changes, std::int64_t conferenceCount);

// Applies the changes user after user; `counts` and the observer as for runNetworkBatch. An
// entry counts as changed when its ten bytes are other than they were.
void runSettingsApply(Board& board, const SettingsApply& apply, BatchCounts& counts,
                      BatchObserver&& observer = BatchObserver());
void runSettingsApply(Board& board, const SettingsApply& apply, BatchCounts& counts,
                      BatchObserver& observer);

}  // namespace veldor
