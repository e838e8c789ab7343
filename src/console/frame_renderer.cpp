#include "console/frame_renderer.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "console/cp437.h"

namespace veldor {

namespace {

constexpr std::string_view kResetAndClear = "\x1b[0m\x1b[2J";
constexpr std::string_view kHome = "\x1b[H";

// PC colour n (IBM CGA order: blue before red) as ANSI colour n.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void appendNumber(int value, std::string& out) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) out += digits[--n];
}

std::string cursorMove(int row, int column) {
    std::string move = "\x1b[";
    appendNumber(row, move);
    if (column > 1) {
        move += ';';
        appendNumber(column, move);
    }
    move += 'H';
    return move;
}

bool bottomRowInUse(const Screen& screen) {
    if (screen.cursorRow() == kScreenRows) return true;
    for (int column = 1; column <= kScreenColumns; ++column) {
        const std::uint8_t character = screen.cell(kScreenRows, column).character;
        if (character != ' ' && character != 0) return true;
    }
    return false;
}

}  // namespace

FrameLayout layoutFor(const Screen& screen, TerminalSize size) {
    if (size.columns < kScreenColumns || size.rows < kTextWindowRows) {
        return {false, 1, 0};
    }
    if (size.rows >= kScreenRows) return {true, 1, kScreenRows};
    return {true, bottomRowInUse(screen) ? 2 : 1, kTextWindowRows};
}

std::string attributeSequence(Attribute attribute) {
    const int foreground = attribute.foreground();
    std::string sequence = "\x1b[0;";
    appendNumber((foreground < 8 ? 30 : 90) + kAnsiColour[foreground % 8], sequence);
    sequence += ';';
    appendNumber(40 + kAnsiColour[attribute.background()], sequence);
    if (attribute.blink()) sequence += ";5";
    sequence += 'm';
    return sequence;
}

void FrameRenderer::render(const Screen& screen, TerminalSize size, std::string& out) {
    const FrameLayout layout = layoutFor(screen, size);
    if (!valid_ || size != size_ || layout != layout_) {
        size_ = size;
        layout_ = layout;
        renderAll(screen, out);
    } else if (layout.fits) {
        renderChanges(screen, out);
    }
    previous_ = screen;
    valid_ = true;
}

void FrameRenderer::renderAll(const Screen& screen, std::string& out) {
    out += kResetAndClear;
    attribute_ = -1;
    cursorRow_ = cursorColumn_ = 0;
    if (!layout_.fits) {
        out += kHome;
        const std::string_view notice = kTooSmallNotice;
        out += notice.substr(0, static_cast<std::size_t>(std::max(0, size_.columns)));
        return;
    }
    for (int row = layout_.firstRow; row < layout_.firstRow + layout_.rowCount; ++row) {
        renderRow(screen, row, true, out);
    }
    placeCursor(screen, out);
}

// Cells are compared as bytes: a character and its attribute, nothing else.
static_assert(sizeof(Cell) == 2 && std::is_trivially_copyable_v<Cell>);

void FrameRenderer::renderChanges(const Screen& screen, std::string& out) {
    for (int row = layout_.firstRow; row < layout_.firstRow + layout_.rowCount; ++row) {
        // Most rows are as they were: one comparison of the whole row passes over them.
        if (std::memcmp(&screen.cell(row, 1), &previous_.cell(row, 1),
                        kScreenColumns * sizeof(Cell)) == 0) {
            continue;
        }
        renderRow(screen, row, false, out);
    }
    placeCursor(screen, out);
}

void FrameRenderer::renderRow(const Screen& screen, int row, bool all, std::string& out) {
    const int terminalRow = row - layout_.firstRow + 1;
    for (int column = 1; column <= kScreenColumns; ++column) {
        const Cell& cell = screen.cell(row, column);
        if (!all && cell == previous_.cell(row, column)) continue;
        if (cursorRow_ != terminalRow || cursorColumn_ != column) {
            // A short gap of unchanged cells in the attribute in force costs less sent again
            // than a cursor move.
            const std::string move = cursorMove(terminalRow, column);
            std::string gap;
            const bool resend = cursorRow_ == terminalRow && cursorColumn_ < column &&
                                gapGlyphs(screen, row, column, move.size(), gap);
            out += resend ? gap : move;
            cursorRow_ = terminalRow;
            cursorColumn_ = column;
        }
        if (cell.attribute.bits != attribute_) {
            out += attributeSequence(cell.attribute);
            attribute_ = cell.attribute.bits;
        }
        out += cp437::glyphUtf8(cell.character);
        ++cursorColumn_;
    }
}

bool FrameRenderer::gapGlyphs(const Screen& screen, int row, int column, std::size_t limit,
                              std::string& gap) const {
    for (int c = cursorColumn_; c < column; ++c) {
        const Cell& cell = screen.cell(row, c);
        if (cell.attribute.bits != attribute_) return false;
        gap += cp437::glyphUtf8(cell.character);
        if (gap.size() > limit) return false;
    }
    return true;
}

void FrameRenderer::placeCursor(const Screen& screen, std::string& out) {
    const int row = std::clamp(screen.cursorRow() - layout_.firstRow + 1, 1, layout_.rowCount);
    const int column = screen.visibleCursorColumn();
    if (cursorRow_ == row && cursorColumn_ == column) return;
    out += cursorMove(row, column);
    cursorRow_ = row;
    cursorColumn_ = column;
}

}  // namespace veldor
