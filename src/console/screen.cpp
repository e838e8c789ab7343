/*
 * Turns printed bytes into changes to an array of character and colour cells. Printing decides
 * once per item whether to break the row, then sends each byte to the control switch or the glyph
 * writer, and both use the line end that scrolls rows 1 to 24. The teletype path writes characters
 * without touching colours and scrolls all 25 rows. The two paths share one cursor, whose column
 * can rest at 81 until the next glyph forces the wrap.
 */
#include "console/screen.h"

#include <algorithm>
#include <string>

#include "system/program_end.h"
#include "text/values.h"

namespace veldor {

namespace {

constexpr std::uint8_t kBeep = 7;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kHome = 11;
constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kCursorRight = 28;
constexpr std::uint8_t kCursorLeft = 29;
constexpr std::uint8_t kCursorUp = 30;
constexpr std::uint8_t kCursorDown = 31;

constexpr int kTabWidth = 8;
// A printed item this long always starts on a row of its own.
constexpr std::size_t kLongItem = 256;

// Must name the same bytes as the switch in controlByte: one missing here prints as a glyph, one
// missing there is dropped silently.
bool isControlByte(std::uint8_t byte) {
    switch (byte) {
        case kBeep:
        case kTab:
        case kLineFeed:
        case kHome:
        case kFormFeed:
        case kCarriageReturn:
        case kCursorRight:
        case kCursorLeft:
        case kCursorUp:
        case kCursorDown:
            return true;
        default:
            return false;
    }
}

}  // namespace

Screen::Screen() = default;

Attribute Screen::attribute() const {
    // Foregrounds 16 to 31 are colours 0 to 15 blinking, and backgrounds 8 to 15 repeat 0 to 7: 20
    // on 9 gives foreground 4, background 1 and blink, packed as 0x94.
    return Attribute::of(foreground_ % 16, background_ % 8, foreground_ >= 16);
}

void Screen::clearScreen() {
    const Cell blank{' ', attribute()};
    for (auto& row : cells_) row.fill(blank);
    setCursor(1, 1);
}

void Screen::placeCursor(int row, int column) {
    if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) {
        fatalError(ErrorCode::IllegalFunctionCall);
    }
    setCursor(row, column);
}

void Screen::setColour(int foreground) {
    setColour(foreground, background_);
}

void Screen::setColour(int foreground, int background) {
    if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
        fatalError(ErrorCode::IllegalFunctionCall);
    }
    foreground_ = foreground;
    background_ = background;
}

void Screen::printText(std::string_view text, LineEnd lineEnd) {
    // At column 75 six columns are left: a 6-byte item fits and leaves the cursor at 81, a 7-byte
    // item moves down first. Control bytes count towards the length. At 81 nothing is left, so
    // only an empty item stays on the row.
    const std::size_t columnsLeft = static_cast<std::size_t>(kPendingColumn - cursorColumn_);
    if (cursorColumn_ != 1 && (text.size() > columnsLeft || text.size() >= kLongItem)) {
        this->lineEnd();
    }
    for (char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (isControlByte(byte)) {
            controlByte(byte);
        } else {
            putGlyph(byte);
        }
    }
    if (lineEnd == LineEnd::Yes) this->lineEnd();
}

void Screen::printNumber(double value, LineEnd lineEnd) {
    printText(realText(value) + " ", lineEnd);
}

void Screen::lineEnd() {
    if (cursorRow_ >= kTextWindowRows) {
        scrollTextWindow();
        setCursor(kTextWindowRows, 1);
    } else {
        setCursor(cursorRow_ + 1, 1);
    }
}

void Screen::putGlyph(std::uint8_t character) {
    // Filling column 80 of row 24 does not scroll until another glyph comes. Without this test,
    // column 81 would index past the row.
    if (cursorColumn_ == kPendingColumn) lineEnd();
    cells_[cursorRow_ - 1][cursorColumn_ - 1] = Cell{character, attribute()};
    ++cursorColumn_;
}

void Screen::scrollTextWindow() {
    // Rows 2 to 24 move up in ascending order, so none is overwritten before it is copied; row 25
    // lies outside the range.
    std::move(cells_.begin() + 1, cells_.begin() + kTextWindowRows, cells_.begin());
    cells_[kTextWindowRows - 1].fill(Cell{' ', attribute()});
}

void Screen::controlByte(std::uint8_t byte) {
    // The cursor keys act on the visible cursor: from the pending column they start at column 80.
    const int column = std::min(cursorColumn_, kScreenColumns);
    switch (byte) {
        case kBeep:
            beep();
            break;
        case kTab:
            // At least one blank is written, so a tab at column 9 goes on to 17. From the pending
            // column the first blank wraps, and the tab ends at column 9 of the new row.
            do {
                putGlyph(' ');
            } while ((cursorColumn_ - 1) % kTabWidth != 0);
            break;
        // Either byte is a full line end, so a CR LF pair ends two lines.
        case kLineFeed:
        case kCarriageReturn:
            lineEnd();
            break;
        case kHome:
            setCursor(1, 1);
            break;
        // Unlike clearScreen, this leaves row 25 as it is.
        case kFormFeed: {
            const Cell blank{' ', attribute()};
            for (int row = 0; row < kTextWindowRows; ++row) cells_[row].fill(blank);
            setCursor(1, 1);
            break;
        }
        case kCursorRight:
            if (column < kScreenColumns) {
                setCursor(cursorRow_, column + 1);
            } else if (cursorRow_ < kTextWindowRows) {
                setCursor(cursorRow_ + 1, 1);
            } else {
                setCursor(cursorRow_, column);
            }
            break;
        case kCursorLeft:
            if (column > 1) {
                setCursor(cursorRow_, column - 1);
            } else if (cursorRow_ > 1) {
                setCursor(cursorRow_ - 1, kScreenColumns);
            }
            break;
        case kCursorUp:
            setCursor(cursorRow_ > 1 ? cursorRow_ - 1 : 1, column);
            break;
        case kCursorDown:
            setCursor(cursorRow_ < kTextWindowRows ? cursorRow_ + 1 : cursorRow_, column);
            break;
        default:
            break;
    }
}

void Screen::teletype(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte == kCarriageReturn) {
            cursorColumn_ = 1;
        } else if (byte == kLineFeed) {
            teletypeLineFeed();
        } else {
            if (cursorColumn_ > kScreenColumns) {
                // Set before the feed, so that a scroll takes its fill colour from column 1 of row
                // 25.
                cursorColumn_ = 1;
                teletypeLineFeed();
            }
            cells_[cursorRow_ - 1][cursorColumn_ - 1].character = byte;
            ++cursorColumn_;
        }
    }
}

void Screen::teletypeLineFeed() {
    if (cursorRow_ < kScreenRows) {
        ++cursorRow_;
        return;
    }
    // The whole screen moves up; the new bottom row takes the colour of the cell under the
    // cursor, as a PC teletype fills it.
    const Attribute fill = cells_[kScreenRows - 1][visibleCursorColumn() - 1].attribute;
    std::move(cells_.begin() + 1, cells_.end(), cells_.begin());
    cells_[kScreenRows - 1].fill(Cell{' ', fill});
}

std::string Screen::rowText(int row) const {
    std::string text;
    text.reserve(kScreenColumns);
    for (const Cell& cell : cells_[row - 1]) text.push_back(static_cast<char>(cell.character));
    return text;
}

}  // namespace veldor
