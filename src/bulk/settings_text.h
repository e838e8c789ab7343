#pragma once
// The settings report's text read back, for --apply: every line checked against the board, and
// the settings the lines give kept as a table of changes, one a (user, conference) pair.
//
// The first line is the header: tab-separated column names, in any order (after the UTF-8 byte
// order mark that some spreadsheets write first, when there is one). `user` and
// `conference` are required, and at least one of the columns a line sets: `queued`, `access`,
// `lastRead`, `auxWord`. `userName` and `conferenceName`, where present, must be what the report
// writes for that user and conference on this board; `network`, `private` and `highMessage` are
// read past. Any other name, or a name given twice, is refused.
//
// Each further line has as many fields as the header. Numbers are written as the report writes
// them: decimal digits with an optional leading minus. queued, access and auxWord take -32,768
// to 32,767, lastRead -2,147,483,648 to 2,147,483,647; a user is 1 to the board's count, a
// conference (as the screen numbers it) 0 to the count less one; no pair is given twice. An
// empty line, a line with another number of fields and a header with no line after it are
// faults too.
//
// Pure: the board comes in as its counts and the names the report writes, the lines one at a
// time from the caller. Memory grows with the pairs the lines give (a ChangeTable), not with the
// text. A value a fault quotes is shown as shownValue (text/shown_value.h) shows it.

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bulk/change_table.h"

namespace veldor {

// What the checks need of the board.
struct BoardForText {
    std::int64_t userCount = 0;
    std::int64_t conferenceCount = 0;
    // The text the report writes for a user's name and a conference's (by conference index,
    // from 1); asked only when the file has the column.
    std::function<std::string_view(std::int64_t user)> userName;
    std::function<std::string_view(std::int64_t conferenceIndex)> conferenceName;
};

struct TextFault {
    std::uint64_t line = 0;  // 0: the file as a whole
    std::string message;     // "column 'queued': '70000' is out of range"
};

// The faults shown at most; reading stops at the one after.
constexpr std::size_t kFaultLimit = 10;

// Longest line kept, in bytes; a longer one is a fault that ends the reading.
constexpr std::size_t kLongestLine = 64 * 1024;

class SettingsText {
  public:
    SettingsText(BoardForText board, std::uint64_t memoryLimit);

    // The file's next line, without its line end (LF or CR LF).
    void addLine(std::string_view line);
    // A line longer than kLongestLine, which the reader did not keep: a fault, and the end of the
    // reading, since such a text is no report (a file of another kind, or one that never ends a
    // line, is not read to its end).
    void addLongLine();
    // The end of the file: the checks of the file as a whole.
    void finish();

    // Nothing more needs reading: more faults than are shown, a line too long, or more lines
    // than the board has pairs of a user and a conference (a text that long is no report of
    // this board, and one that never ends would be read without end).
    bool readEnough() const { return readEnough_; }
    // The first of the file's faults in the order of their lines, at most kFaultLimit + 1.
    const std::vector<TextFault>& faults() const { return faults_; }
    // After finish, without faults: the changes in the entries' order.
    std::span<const SettingChange> changes() const { return changes_.changes(); }
    std::int64_t conferenceCount() const { return board_.conferenceCount; }

  private:
    enum class Column {
        User,
        UserName,
        Conference,
        ConferenceName,
        Information,  // read past
        Queued,
        Access,
        LastRead,
        AuxWord,
    };
    // A line's fields as split at its tabs: the first columns_.size() of them.
    struct LineFields {
        static constexpr std::size_t kMostColumns = 11;
        struct Field {
            const char* data;
            std::size_t size;
        };
        Field split[kMostColumns];  // set by the split alone, for speed (settings_text.cpp)
        std::string_view operator[](std::size_t i) const { return {split[i].data, split[i].size}; }
    };
    void readHeader(std::string_view line);
    void readSettings(std::string_view line);
    // The steps of readSettings. The first two run for each line and its numbers and are kept
    // inline in it: a call for each field made the apply of a whole report 1 to 5% slower
    // (`make compare WHICH=apply BEFORE=...`, case "apply, 1,000 x 3,000": 351.5 against
    // 356.4 ms over 9 runs, 328.9 against 344.2 ms over 21, side by side on a loaded machine).
    [[gnu::always_inline]] inline std::size_t splitFields(std::string_view line,
                                                          LineFields& fields) const;
    [[gnu::always_inline]] inline void readNumber(std::size_t i, std::string_view field,
                                                  std::int64_t& user, std::int64_t& conference,
                                                  SettingChange& change, bool& good);
    bool namesAreTheBoards(const LineFields& fields, std::int64_t user, std::int64_t conference);
    void fault(std::string message, std::uint64_t line);
    // What a fault of a number out of range adds: the board's users or conferences.
    enum class Range { Field, Users, Conferences };
    // The field's number, in [low, high]; else a fault, and false.
    bool number(std::size_t column, std::string_view field, std::int64_t low, std::int64_t high,
                std::int64_t& value, Range range = Range::Field);
    // The fault of a number spelt otherwise than the report spells it: "-0", or a leading zero.
    [[gnu::noinline, gnu::cold]] void spellingFault(std::size_t column, std::string_view field);
    std::string rangeNote(Range range) const;
    // The line just counted is past the board's pairs: a fault, and the end of the reading.
    [[gnu::cold]] void pastThePairs();

    BoardForText board_;
    ChangeTable changes_;
    std::vector<Column> columns_;
    std::vector<std::string> names_;
    bool hasUserName_ = false;
    bool hasConferenceName_ = false;
    std::size_t userNameAt_ = 0;               // the column of userName, where it has one
    std::size_t conferenceNameAt_ = 0;         // likewise of conferenceName
    std::vector<std::uint8_t> numberColumns_;  // the columns that hold numbers, in order
    std::uint64_t lineNumber_ = 0;
    bool headerRead_ = false;
    // More faults than are shown, a line too long, or more lines than the board's pairs.
    bool readEnough_ = false;
    // A line too long, or more lines than the board's pairs: the text is refused as no report.
    bool noReport_ = false;
    std::vector<TextFault> faults_;
    std::uint64_t pairs_ = 0;                                             // users x conferences
    std::uint64_t lastLine_ = std::numeric_limits<std::uint64_t>::max();  // header + pairs
};

}  // namespace veldor
