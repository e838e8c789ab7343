/*
 * Turns keys into changes of one input line and redraws it after each key but Enter. apply() sends
 * the key to ordinaryKey() or extendedKey(), which change buffer_, position_ and insert_; bytes
 * enter the buffer through type(), which holds the length limit. show() then prints the buffer
 * from start_ through put(), which counts scrolls so that recorded cells, start_ among them, can
 * be corrected for rows that moved up.
 */
#include "console/line_editor.h"

#include <algorithm>
#include <array>

#include "console/keys.h"

namespace veldor {

namespace {

constexpr std::size_t kTabStop = 8;

bool isWordByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

LineEditor::LineEditor(Screen& screen) : screen_(screen) {
    // Column 81 is no cell to start from. On row 24 this line end scrolls at once, before start_
    // is recorded.
    if (screen_.cursorColumn() == kPendingColumn) screen_.lineEnd();
    start_ = {screen_.cursorRow(), screen_.cursorColumn()};
    show();
}

bool LineEditor::apply(Key key) {
    switch (key.kind) {
        case Key::Kind::Extended:
            extendedKey(key.code);
            break;
        case Key::Kind::Ordinary:
            // Enter skips show(), so the cursor stays inside the line until finish() moves it to
            // end_.
            if (ordinaryKey(key.code)) return true;
            break;
        case Key::Kind::None:
        case Key::Kind::Redraw:
            break;
    }
    show();
    return false;
}

bool LineEditor::ordinaryKey(std::uint8_t byte) {
    switch (byte) {
        case key::kEnter:
            return true;
        case key::kEscape:
            buffer_.clear();
            position_ = 0;
            insert_ = false;
            break;
        case key::kBackspace:
            if (position_ > 0) {
                buffer_.erase(--position_, 1);
            } else if (!buffer_.empty()) {
                buffer_.erase(0, 1);
            }
            break;
        case key::kTab: {
            bool refused = false;
            // At least one blank is typed: position 5 goes to 8, and 8 goes to 16. Without the
            // test of `refused`, a full line at position 255 would beep forever.
            do {
                refused = !type(' ');
            } while (!refused && position_ % kTabStop != 0);
            break;
        }
        default:
            type(static_cast<char>(byte));
            break;
    }
    return false;
}

void LineEditor::extendedKey(std::uint8_t scanCode) {
    switch (scanCode) {
        case key::kLeft:
            if (position_ > 0) --position_;
            break;
        case key::kRight:
            if (position_ < buffer_.size()) {
                ++position_;
            } else {
                type(' ');
            }
            break;
        case key::kHome:
            position_ = 0;
            break;
        case key::kEnd:
            position_ = buffer_.size();
            break;
        // Skips the gap first, then the word: in "ab, cd" position 4 goes back to 2, then to 0.
        // Ctrl+Right takes the word first, so 0 goes to 2, then to 4.
        case key::kCtrlLeft:
            while (position_ > 0 && !isWordByte(buffer_[position_ - 1])) --position_;
            while (position_ > 0 && isWordByte(buffer_[position_ - 1])) --position_;
            break;
        case key::kCtrlRight:
            while (position_ < buffer_.size() && isWordByte(buffer_[position_])) ++position_;
            while (position_ < buffer_.size() && !isWordByte(buffer_[position_])) ++position_;
            break;
        case key::kCtrlEnd:
            buffer_.erase(position_);
            break;
        case key::kInsert:
            insert_ = !insert_;
            // Returns rather than breaks, to get past the reset of insert_ below; Delete and the
            // ignored keys do the same.
            return;
        case key::kDelete:
            if (position_ < buffer_.size()) buffer_.erase(position_, 1);
            return;
        default:
            return;  // Up, Down, function keys and the rest do nothing
    }
    insert_ = false;  // every moving key returns to overwrite mode
}

bool LineEditor::type(char byte) {
    // Overwriting keeps the length, so it works even in a full line.
    if (!insert_ && position_ < buffer_.size()) {
        buffer_[position_++] = byte;
        return true;
    }
    if (buffer_.size() >= kLineLimit) {
        screen_.beep();
        return false;
    }
    buffer_.insert(position_++, 1, byte);
    return true;
}

LineEditor::CellPosition LineEditor::put(std::uint8_t character) {
    // Counted before the glyph is put: afterwards the row is the same whether or not the window
    // scrolled.
    if (screen_.cursorColumn() == kPendingColumn && screen_.cursorRow() >= kTextWindowRows) {
        ++scrolls_;
    }
    screen_.putGlyph(character);
    return {screen_.cursorRow(), screen_.cursorColumn() - 1};
}

LineEditor::CellPosition LineEditor::scrolledUp(CellPosition at, int scrollsThen) const {
    // A cell noted on row 24 before two later scrolls is now on row 22; row 25 never scrolls.
    if (at.row <= kTextWindowRows) at.row = std::max(1, at.row - (scrolls_ - scrollsThen));
    return at;
}

void LineEditor::show() {
    scrolls_ = 0;
    screen_.setCursor(start_.row, start_.column);
    std::array<CellPosition, kLineLimit> cells;
    std::array<int, kLineLimit> scrollsAt;
    for (std::size_t i = 0; i < buffer_.size(); ++i) {
        cells[i] = put(static_cast<std::uint8_t>(buffer_[i]));
        scrollsAt[i] = scrolls_;
    }
    // Taken before the blanking below moves the cursor on.
    CellPosition end{screen_.cursorRow(), screen_.cursorColumn()};
    const int scrollsAtEnd = scrolls_;
    // The cells a shorter line has left behind are blanked.
    for (std::size_t i = buffer_.size(); i < shown_; ++i) put(' ');
    shown_ = buffer_.size();

    // Ten bytes from row 24, column 71 fill the row and the eleventh scrolls, so start_ becomes
    // row 23 and the next show does not scroll again. An empty buffer has no cells[0] to go by.
    if (!buffer_.empty()) start_ = scrolledUp(cells[0], scrollsAt[0]);
    end_ = scrolledUp(end, scrollsAtEnd);
    CellPosition cursor = end_;
    if (position_ < buffer_.size()) {
        // On row 24 a pending cursor stays at column 81, since moving on would need a scroll that
        // only the next byte causes.
        cursor = scrolledUp(cells[position_], scrollsAt[position_]);
    } else if (cursor.column == kPendingColumn && cursor.row < kTextWindowRows) {
        cursor = {cursor.row + 1, 1};  // where the next byte will go
    }
    screen_.setCursor(cursor.row, cursor.column);
}

}  // namespace veldor
