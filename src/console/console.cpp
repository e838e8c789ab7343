#include "console/console.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "console/keys.h"
#include "system/program_end.h"

namespace veldor {

namespace {

constexpr std::size_t kLineLimit = 255;
constexpr std::size_t kTabStop = 8;

bool isWordByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

struct CellPosition {
    int row = 1;
    int column = 1;
};

// The line editor of readLine: a buffer of up to 255 bytes shown from a starting cell, wrapping
// and scrolling as printed text does. Each key edits the buffer, then the whole line is shown
// again from its starting cell, so that what the screen holds is always the buffer.
class LineEditor {
  public:
    explicit LineEditor(Screen& screen) : screen_(screen) {
        if (screen_.cursorColumn() == kPendingColumn) screen_.lineEnd();
        start_ = {screen_.cursorRow(), screen_.cursorColumn()};
        show();
    }

    const std::string& text() const { return buffer_; }

    // Applies one key; true when the key was Enter and the line is complete.
    bool apply(const std::string& key) {
        if (key::isExtended(key)) {
            extendedKey(static_cast<std::uint8_t>(key[1]));
        } else if (key.size() == 1) {
            if (ordinaryKey(static_cast<std::uint8_t>(key[0]))) return true;
        }
        show();
        return false;
    }

    // Leaves the cursor behind the last byte, where printing the line would leave it.
    void finish() { screen_.setCursor(end_.row, end_.column); }

  private:
    bool ordinaryKey(std::uint8_t byte) {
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

    void extendedKey(std::uint8_t scanCode) {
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
                return;
            case key::kDelete:
                if (position_ < buffer_.size()) buffer_.erase(position_, 1);
                return;
            default:
                return;  // Up, Down, function keys and the rest do nothing
        }
        insert_ = false;  // every moving key returns to overwrite mode
    }

    // Types one byte at the position; false (and a beep) when the line is full.
    bool type(char byte) {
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

    // Puts one cell of the line, counting the scroll it causes: printing scrolls only when a
    // byte arrives at the pending column of the bottom row of the text window.
    CellPosition put(std::uint8_t character) {
        if (screen_.cursorColumn() == kPendingColumn && screen_.cursorRow() >= kTextWindowRows) {
            ++scrolls_;
        }
        screen_.putGlyph(character);
        return {screen_.cursorRow(), screen_.cursorColumn() - 1};
    }

    // Moves a position taken when `scrollsThen` scrolls had happened up by the later ones.
    CellPosition scrolledUp(CellPosition at, int scrollsThen) const {
        if (at.row <= kTextWindowRows) at.row = std::max(1, at.row - (scrolls_ - scrollsThen));
        return at;
    }

    void show() {
        scrolls_ = 0;
        screen_.setCursor(start_.row, start_.column);
        std::array<CellPosition, kLineLimit> cells;
        std::array<int, kLineLimit> scrollsAt;
        for (std::size_t i = 0; i < buffer_.size(); ++i) {
            cells[i] = put(static_cast<std::uint8_t>(buffer_[i]));
            scrollsAt[i] = scrolls_;
        }
        CellPosition end{screen_.cursorRow(), screen_.cursorColumn()};
        const int scrollsAtEnd = scrolls_;
        // The cells a shorter line has left behind are blanked.
        for (std::size_t i = buffer_.size(); i < shown_; ++i) put(' ');
        shown_ = buffer_.size();

        if (!buffer_.empty()) start_ = scrolledUp(cells[0], scrollsAt[0]);
        end_ = scrolledUp(end, scrollsAtEnd);
        CellPosition cursor = end_;
        if (position_ < buffer_.size()) {
            cursor = scrolledUp(cells[position_], scrollsAt[position_]);
        } else if (cursor.column == kPendingColumn && cursor.row < kTextWindowRows) {
            cursor = {cursor.row + 1, 1};  // where the next byte will go
        }
        screen_.setCursor(cursor.row, cursor.column);
    }

    Screen& screen_;
    std::string buffer_;
    std::size_t position_ = 0;
    bool insert_ = false;
    CellPosition start_;
    CellPosition end_;
    std::size_t shown_ = 0;  // cells of the line on the screen, blanks included
    int scrolls_ = 0;        // scrolls during the current show
};

}  // namespace

std::string Console::readLine() {
    LineEditor editor(screen_);
    for (;;) {
        present();
        const std::string key = backend_.readKey(KeyWait::Yes);
        if (key.size() == 1 && static_cast<std::uint8_t>(key[0]) == key::kCtrlC) {
            backend_.discardWaitingKeys();
            breakProgram();
        }
        if (editor.apply(key)) break;
    }
    editor.finish();
    screen_.lineEnd();
    return editor.text();
}

std::string Console::pollKey() {
    present();
    return backend_.readKey(KeyWait::No);
}

std::string Console::waitKey() {
    present();
    return backend_.readKey(KeyWait::Yes);
}

std::string Console::waitKey(const WakeUp& wake) {
    present();
    return backend_.readKeyOrWake(wake);
}

void Console::present() {
    backend_.present(screen_);
    for (int beeps = screen_.takeBeeps(); beeps > 0; --beeps) backend_.beep();
}

}  // namespace veldor
