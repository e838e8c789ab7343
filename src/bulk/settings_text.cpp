#include "bulk/settings_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

#include "system/program_end.h"
#include "text/shown_value.h"

namespace veldor {

namespace {

struct ColumnName {
    std::string_view name;
    int column;  // SettingsText::Column, by its value
};

std::string quotedValue(std::string_view text) {
    std::string quoted(1, '\'');
    quoted += shownValue(text);
    quoted += '\'';
    return quoted;
}

std::string columnFault(std::string_view column, std::string_view field, std::string_view what) {
    return std::string("column '")
        .append(column)
        .append("': ")
        .append(quotedValue(field))
        .append(what);
}

// A header of one column that holds commas or semicolons is most likely a spreadsheet's
// comma-separated text: say what the report is.
std::string separatorNote(std::string_view header) {
    if (header.find('\t') != std::string_view::npos) return {};
    if (header.find(',') != std::string_view::npos) {
        return ": the report is tab-separated, its columns are split by tabs, not commas";
    }
    if (header.find(';') != std::string_view::npos) {
        return ": the report is tab-separated, its columns are split by tabs, not semicolons";
    }
    return {};
}

// Calls `each` with the place of every tab of the line, in order. The fields are a few bytes
// each, shorter than a call to find the next tab is worth: eight bytes are looked at at once, a
// byte that is a tab marked by its high bit (exactly: no carry crosses from one byte to the
// next), and the marks taken lowest first. The apply of a report of 1,000 users x 3,000
// conferences takes 311.7 ms so, against 327.6 ms looking at one byte at a time (`make compare
// WHICH=apply BEFORE=...`, case "apply, 1,000 x 3,000", medians of 21 runs side by side, on a
// loaded machine).
template <typename Each>
void forEachTab(std::string_view line, Each each) {
    std::size_t at = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kTabs = 0x0909090909090909, kLow = 0x7F7F7F7F7F7F7F7F;
        for (; at + 8 <= line.size(); at += 8) {
            std::uint64_t word;
            std::memcpy(&word, line.data() + at, sizeof word);
            const std::uint64_t x = word ^ kTabs;  // a tab's byte becomes zero
            std::uint64_t marks = ~(((x & kLow) + kLow) | x | kLow);
            for (; marks != 0; marks &= marks - 1) {
                each(at + static_cast<std::size_t>(std::countr_zero(marks)) / 8);
            }
        }
    }
    for (; at < line.size(); ++at) {
        if (line[at] == '\t') each(at);
    }
}

}  // namespace

SettingsText::SettingsText(BoardForText board, std::uint64_t memoryLimit)
    : board_(std::move(board)), changes_(memoryLimit) {
    // Every entry's place has to fit in 64 bits.
    if (board_.userCount < 0 || board_.conferenceCount < 0 ||
        __builtin_mul_overflow(static_cast<std::uint64_t>(board_.userCount),
                               static_cast<std::uint64_t>(board_.conferenceCount), &pairs_)) {
        fatalError(ErrorCode::Overflow);
    }
    // The header is line 1; every line after it gives one pair at most.
    if (pairs_ < std::numeric_limits<std::uint64_t>::max()) lastLine_ = pairs_ + 1;
}

void SettingsText::fault(std::string message, std::uint64_t line) {
    if (faults_.size() > kFaultLimit) return;
    faults_.push_back({line, std::move(message)});
    if (faults_.size() > kFaultLimit) readEnough_ = true;
}

void SettingsText::addLongLine() {
    ++lineNumber_;
    if (lineNumber_ > lastLine_) {
        pastThePairs();
        return;
    }
    if (!headerRead_) {
        headerRead_ = true;
        columns_.clear();
    }
    fault("the line is longer than " + std::to_string(kLongestLine) + " bytes", lineNumber_);
    readEnough_ = true;
    noReport_ = true;
}

void SettingsText::addLine(std::string_view line) {
    ++lineNumber_;
    if (lineNumber_ > lastLine_) {
        pastThePairs();
        return;
    }
    if (!headerRead_) {
        headerRead_ = true;
        readHeader(line);
    } else if (!columns_.empty()) {
        readSettings(line);
    }
}

void SettingsText::readHeader(std::string_view line) {
    static constexpr ColumnName kNames[] = {
        {"user", static_cast<int>(Column::User)},
        {"userName", static_cast<int>(Column::UserName)},
        {"conference", static_cast<int>(Column::Conference)},
        {"conferenceName", static_cast<int>(Column::ConferenceName)},
        {"network", static_cast<int>(Column::Information)},
        {"private", static_cast<int>(Column::Information)},
        {"highMessage", static_cast<int>(Column::Information)},
        {"queued", static_cast<int>(Column::Queued)},
        {"access", static_cast<int>(Column::Access)},
        {"lastRead", static_cast<int>(Column::LastRead)},
        {"auxWord", static_cast<int>(Column::AuxWord)},
    };
    // The byte order mark that some spreadsheets write before UTF-8 text is no part of a name.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
    bool faulty = false;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        const std::string_view name = line.substr(start, tab - start);
        const auto known = std::find_if(std::begin(kNames), std::end(kNames),
                                        [&](const ColumnName& c) { return c.name == name; });
        if (known == std::end(kNames)) {
            fault(
                "column " + quotedValue(name) + " is not one of the report's" + separatorNote(line),
                lineNumber_);
            faulty = true;
        } else if (std::find(names_.begin(), names_.end(), name) != names_.end()) {
            fault("column " + quotedValue(name) + " is given twice", lineNumber_);
            faulty = true;
        } else {
            columns_.push_back(static_cast<Column>(known->column));
            names_.emplace_back(name);
        }
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    const auto has = [&](Column c) {
        return std::find(columns_.begin(), columns_.end(), c) != columns_.end();
    };
    for (const auto& [column, name] :
         {std::pair{Column::User, "user"}, std::pair{Column::Conference, "conference"}}) {
        if (!has(column)) {
            fault(std::string("there is no column '") + name + "'", lineNumber_);
            faulty = true;
        }
    }
    if (!has(Column::Queued) && !has(Column::Access) && !has(Column::LastRead) &&
        !has(Column::AuxWord)) {
        fault("there is no column to set: 'queued', 'access', 'lastRead' or 'auxWord'",
              lineNumber_);
        faulty = true;
    }
    hasUserName_ = has(Column::UserName);
    hasConferenceName_ = has(Column::ConferenceName);
    // The lines of a header that is refused are not looked at.
    if (faulty) columns_.clear();
    // Where each line's names stand, and which of its fields are read as numbers: the others
    // are read past.
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i] == Column::UserName) {
            userNameAt_ = i;
        } else if (columns_[i] == Column::ConferenceName) {
            conferenceNameAt_ = i;
        } else if (columns_[i] != Column::Information) {
            numberColumns_.push_back(static_cast<std::uint8_t>(i));
        }
    }
}

std::string SettingsText::rangeNote(Range range) const {
    switch (range) {
        case Range::Field:
            break;
        case Range::Users:
            if (board_.userCount == 0) return ": the board has no users";
            return ": the board has users 1 to " + std::to_string(board_.userCount);
        case Range::Conferences:
            if (board_.conferenceCount == 0) return ": the board has no conferences";
            return ": the board has conferences 0 to " + std::to_string(board_.conferenceCount - 1);
    }
    return {};
}

// Out of line: the one look above is all that the lines of a report ever take.
void SettingsText::spellingFault(std::size_t column, std::string_view field) {
    fault(columnFault(names_[column], field,
                      field == "-0" ? " is zero with a minus sign" : " has a leading zero"),
          lineNumber_);
}

bool SettingsText::number(std::size_t column, std::string_view field, std::int64_t low,
                          std::int64_t high, std::int64_t& value, Range range) {
    const char* const end = field.data() + field.size();
    const auto [stop, error] = std::from_chars(field.data(), end, value);
    if (field.empty() || stop != end ||
        (error != std::errc() && error != std::errc::result_out_of_range)) {
        fault(columnFault(names_[column], field, " is not a number"), lineNumber_);
        return false;
    }
    // One spelling for each number, the report's: a file whose numbers some program rewrote
    // (zero-padded, or read as octal) is refused rather than taken at a guess. A number that
    // parsed has a digit after any minus sign, so one look at the first two bytes finds them.
    if (field[0] == '0' ? field.size() > 1 : field[0] == '-' && field[1] == '0') [[unlikely]] {
        spellingFault(column, field);
        return false;
    }
    if (error == std::errc::result_out_of_range || value < low || value > high) {
        fault(columnFault(names_[column], field,
                          std::string(" is out of range").append(rangeNote(range))),
              lineNumber_);
        return false;
    }
    return true;
}

// The fields of the line, split at the tabs: as many as the header names are kept, and every
// one is counted; how many the line has. The fields are left unset until the split sets them:
// clearing them first costs more than the split (the apply of a report of 1,000 users x 3,000
// conferences: 300.6 ms, against 341.0 ms with the fields cleared; `make compare WHICH=apply
// BEFORE=...`, case "apply, 1,000 x 3,000", medians of 21 runs side by side, on a loaded
// machine).
std::size_t SettingsText::splitFields(std::string_view line, LineFields& fields) const {
    const std::size_t wanted = columns_.size();
    std::size_t count = 0;
    std::size_t start = 0;
    forEachTab(line, [&](std::size_t at) {
        if (count < wanted) fields.split[count] = {line.data() + start, at - start};
        ++count;
        start = at + 1;
    });
    if (count < wanted) fields.split[count] = {line.data() + start, line.size() - start};
    return count + 1;
}

// The number of column `i` read into the line's user, conference or change; `good` false (and
// a fault) when it is not good.
void SettingsText::readNumber(std::size_t i, std::string_view field, std::int64_t& user,
                              std::int64_t& conference, SettingChange& change, bool& good) {
    using Limits16 = std::numeric_limits<std::int16_t>;
    using Limits32 = std::numeric_limits<std::int32_t>;
    std::int64_t value = 0;
    switch (columns_[i]) {
        case Column::User:
            good = number(i, field, 1, board_.userCount, user, Range::Users) && good;
            break;
        case Column::Conference:
            good =
                number(i, field, 0, board_.conferenceCount - 1, conference, Range::Conferences) &&
                good;
            break;
        case Column::Queued:
        case Column::Access:
        case Column::AuxWord:
            if (!number(i, field, Limits16::min(), Limits16::max(), value)) {
                good = false;
            } else if (columns_[i] == Column::Queued) {
                change.queued = static_cast<std::int16_t>(value);
                change.fields.add(EntryField::Queued);
            } else if (columns_[i] == Column::Access) {
                change.access = static_cast<std::int16_t>(value);
                change.fields.add(EntryField::Access);
            } else {
                change.auxWord = static_cast<std::int16_t>(value);
                change.fields.add(EntryField::AuxWord);
            }
            break;
        case Column::LastRead:
            if (!number(i, field, Limits32::min(), Limits32::max(), value)) {
                good = false;
            } else {
                change.lastRead = static_cast<std::int32_t>(value);
                change.fields.add(EntryField::LastRead);
            }
            break;
        case Column::UserName:
        case Column::ConferenceName:
        case Column::Information:
            break;
    }
}

// Whether the names the line gives, where the header has them, are the board's names of its
// user and conference; a fault for the first that is not. Asked once the numbers are good.
bool SettingsText::namesAreTheBoards(const LineFields& fields, std::int64_t user,
                                     std::int64_t conference) {
    if (hasUserName_) {
        const std::string_view name = board_.userName(user);
        if (fields[userNameAt_] != name) {
            fault(columnFault("userName", fields[userNameAt_],
                              " is not the name of user " + std::to_string(user) + ", " +
                                  quotedValue(name)),
                  lineNumber_);
            return false;
        }
    }
    if (hasConferenceName_) {
        const std::string_view name = board_.conferenceName(conference + 1);
        if (fields[conferenceNameAt_] != name) {
            fault(columnFault("conferenceName", fields[conferenceNameAt_],
                              " is not the name of conference " + std::to_string(conference) +
                                  ", " + quotedValue(name)),
                  lineNumber_);
            return false;
        }
    }
    return true;
}

// One line after the header: its fields split, its numbers read, the names checked, and the
// change it gives kept. A text with faults is kept on with, to find the pairs it gives twice,
// but never applied.
void SettingsText::readSettings(std::string_view line) {
    if (line.empty()) {
        fault("the line is empty", lineNumber_);
        return;
    }
    LineFields fields;
    const std::size_t count = splitFields(line, fields);
    if (count != columns_.size()) {
        fault(std::to_string(count) + (count == 1 ? " field" : " fields") +
                  " where the header has " + std::to_string(columns_.size()),
              lineNumber_);
        return;
    }
    SettingChange change;
    change.line = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(lineNumber_, std::numeric_limits<std::uint32_t>::max()));
    std::int64_t user = 0, conference = 0;
    bool good = true;
    for (const std::size_t i : numberColumns_) {
        readNumber(i, fields[i], user, conference, change, good);
    }
    if (!good || !namesAreTheBoards(fields, user, conference)) return;
    change.entry =
        static_cast<std::uint64_t>(user - 1) * static_cast<std::uint64_t>(board_.conferenceCount) +
        static_cast<std::uint64_t>(conference);
    changes_.add(change);
}

void SettingsText::finish() {
    if (lineNumber_ == 0) {
        fault("the file is empty: it has no header line", 0);
    } else if (lineNumber_ == 1 && faults_.empty()) {
        fault("the file has no line after its header", 0);
    }
    // A text that is no report is refused as that, without the pairs it repeats (a text longer
    // than the board's pairs cannot help but repeat some).
    if (noReport_) return;
    // The repeats are found only now, at the end, but are told in line order among the other
    // faults: the ones shown are always the first in the file, whichever pairs they name. Where
    // the reading stopped at the fault after the tenth, a repeat can still come before it.
    const auto conferences = static_cast<std::uint64_t>(board_.conferenceCount);
    for (const ChangeTable::Repeat& repeat : changes_.finish(kFaultLimit + 1)) {
        faults_.push_back({repeat.line, "user " + std::to_string(repeat.entry / conferences + 1) +
                                            ", conference " +
                                            std::to_string(repeat.entry % conferences) +
                                            " is given twice, first on line " +
                                            std::to_string(repeat.firstLine)});
    }
    std::stable_sort(faults_.begin(), faults_.end(),
                     [](const TextFault& a, const TextFault& b) { return a.line < b.line; });
    if (faults_.size() > kFaultLimit + 1) faults_.resize(kFaultLimit + 1);
}

// Last in the file, out of the way of the code that reads each line: it runs once at most.
void SettingsText::pastThePairs() {
    fault("the text has more lines than the board has pairs of a user and a conference (" +
              std::to_string(board_.userCount) + " x " + std::to_string(board_.conferenceCount) +
              " = " + std::to_string(pairs_) + "): it is no report of this board",
          lineNumber_);
    readEnough_ = true;
    noReport_ = true;
}

}  // namespace veldor
