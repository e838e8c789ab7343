#pragma once
// The settings of a span of users as tab-separated text, for audits, diffs and scripts: one
// header line, then one line per user and conference:
//   user  userName  conference  conferenceName  network  private  queued  access  lastRead
//   highMessage  auxWord
// The conference is numbered as the screen shows it (conference index - 1); network is the
// network text the Network command and --network go by ("Local" for a local conference);
// private, queued, access, lastRead, highMessage and auxWord are the numbers the files hold, so
// that the lines of a user hold every byte of the user's conference entries. Names go out
// as UTF-8 through the code page 437 glyphs the screen shows, so no byte of a data file reaches
// the text as a control byte, a tab or a line end.
//
// The conferences are read once, at the start; then each user's name and settings record are
// read in turn (the record under a shared lock) and that user's lines handed on, so that memory
// holds one record and one block of text, whatever the number of users.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "bulk/user_range.h"

namespace veldor {

// The header line, with its line end.
std::string_view reportHeader();

class SettingsReport {
  public:
    // Reads every conference of the open board once. With `network` the report holds only the
    // conferences whose network text is exactly that one (as --network finds them).
    explicit SettingsReport(Board& board, const std::optional<std::string>& network = {});

    // How many conferences each user's lines cover.
    std::size_t conferenceCount() const { return conferences_.size(); }

    // Appends one user's lines: one per conference, from the user's whole settings record.
    void appendUser(std::string& out, std::int64_t user, std::string_view userName,
                    std::span<const std::uint8_t> record) const;

  private:
    // The fixed parts of each conference's lines: from the conference number to the private
    // flag with the tabs around them, and the highest message with the tabs around it.
    struct ConferenceText {
        std::int64_t index = 0;
        std::string middle;
        std::string tail;
    };
    std::vector<ConferenceText> conferences_;
    std::size_t fixedLength_ = 0;               // of every conference's middle and tail together
    std::int64_t conferenceEntriesLength_ = 0;  // of a record's conference entries
};

// Writes the header and every user's lines through `write`, in pieces of about 64 KiB. When
// `write` answers false (the output is gone) the report ends there.
void runSettingsReport(Board& board, const SettingsReport& report, const UserSpan& users,
                       const std::function<bool(std::string_view)>& write);
// The same, of every conference.
void runSettingsReport(Board& board, const UserSpan& users,
                       const std::function<bool(std::string_view)>& write);

}  // namespace veldor
