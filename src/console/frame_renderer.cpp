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

// "\x1b[" n final, with n left out where the sequence means the same without it (1, or row 1 and
// column 1 of a cursor position).
std::string csi(int n, char final) {
    std::string sequence = "\x1b[";
    if (n != 1) appendNumber(n, sequence);
    sequence += final;
    return sequence;
}

bool isBlank(std::uint8_t character) {
    return character == ' ' || character == 0;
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

bool looksAlike(const Cell& a, const Cell& b) {
    if (isBlank(a.character) && isBlank(b.character)) {
        return a.attribute.background() == b.attribute.background();
    }
    return a == b;
}

std::string cursorMovement(int fromRow, int fromColumn, int row, int column) {
    std::string best = "\x1b[";
    if (row != 1 || column != 1) appendNumber(row, best);
    if (column > 1) {
        best += ';';
        appendNumber(column, best);
    }
    best += 'H';
    const auto consider = [&best](std::string candidate) {
        if (candidate.size() < best.size()) best = std::move(candidate);
    };
    const bool columnKnown = fromColumn >= 1 && fromColumn <= kScreenColumns;
    if (fromRow == row && fromRow > 0) {
        consider(csi(column, 'G'));  // absolute, so also from the pending column
        if (columnKnown && column > fromColumn) consider(csi(column - fromColumn, 'C'));
        if (columnKnown && column < fromColumn) consider(csi(fromColumn - column, 'D'));
    } else if (fromRow > 0 && columnKnown && fromColumn == column) {
        consider(row > fromRow ? csi(row - fromRow, 'B') : csi(fromRow - row, 'A'));
    }
    return best;
}

std::string attributeChange(std::optional<Attribute> from, Attribute to) {
    const std::string whole = attributeSequence(to);
    if (!from) return whole;
    std::string delta = "\x1b[";
    const auto part = [&delta](int value) {
        if (delta.size() > 2) delta += ';';
        appendNumber(value, delta);
    };
    const int foreground = to.foreground();
    if (foreground != from->foreground()) {
        if (foreground >= 8) {
            part(90 + kAnsiColour[foreground % 8]);
        } else {
            if (from->foreground() >= 8) part(22);
            part(30 + kAnsiColour[foreground]);
        }
    }
    if (to.background() != from->background()) part(40 + kAnsiColour[to.background()]);
    if (to.blink() != from->blink()) part(to.blink() ? 5 : 25);
    if (delta.size() == 2) return "";
    delta += 'm';
    return delta.size() <= whole.size() ? delta : whole;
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

// After the clear of a whole frame every cell is sent: a cleared cell stands in the terminal's
// default colours, which are none of the screen's.
bool FrameRenderer::needsSending(const Screen& screen, int row, int column, bool all) const {
    return all || !looksAlike(screen.cell(row, column), previous_.cell(row, column));
}

Attribute FrameRenderer::penFor(const Screen& screen, int row, int column, bool all) const {
    const Cell& cell = screen.cell(row, column);
    if (!isBlank(cell.character)) return cell.attribute;
    const int background = cell.attribute.background();
    if (attribute_ >= 0 &&
        Attribute{static_cast<std::uint8_t>(attribute_)}.background() == background) {
        return Attribute{static_cast<std::uint8_t>(attribute_)};
    }
    for (int c = column + 1; c <= kScreenColumns; ++c) {
        const Cell& next = screen.cell(row, c);
        if (isBlank(next.character) || !needsSending(screen, row, c, all)) continue;
        if (next.attribute.background() == background) return next.attribute;
        break;
    }
    return cell.attribute;
}

void FrameRenderer::renderRow(const Screen& screen, int row, bool all, std::string& out) {
    const int terminalRow = row - layout_.firstRow + 1;
    for (int column = 1; column <= kScreenColumns; ++column) {
        if (!needsSending(screen, row, column, all)) continue;
        const Cell& cell = screen.cell(row, column);
        if (cursorRow_ != terminalRow || cursorColumn_ != column) {
            // A short gap of unchanged cells that look the same in the attribute in force costs
            // less sent again than a cursor move.
            const std::string move = cursorMovement(cursorRow_, cursorColumn_, terminalRow, column);
            std::string gap;
            const bool resend = cursorRow_ == terminalRow && cursorColumn_ < column &&
                                gapGlyphs(screen, row, column, move.size(), gap);
            out += resend ? gap : move;
            cursorRow_ = terminalRow;
            cursorColumn_ = column;
        }
        const Attribute pen = penFor(screen, row, column, all);
        if (pen.bits != attribute_) {
            out += attributeChange(
                attribute_ < 0
                    ? std::nullopt
                    : std::optional<Attribute>(Attribute{static_cast<std::uint8_t>(attribute_)}),
                pen);
            attribute_ = pen.bits;
        }
        out += cp437::glyphUtf8(cell.character);
        ++cursorColumn_;
    }
}

bool FrameRenderer::gapGlyphs(const Screen& screen, int row, int column, std::size_t limit,
                              std::string& gap) const {
    if (attribute_ < 0) return false;
    const Cell inForce{' ', Attribute{static_cast<std::uint8_t>(attribute_)}};
    for (int c = cursorColumn_; c < column; ++c) {
        const Cell& cell = screen.cell(row, c);
        const Cell drawn{cell.character, inForce.attribute};
        if (!looksAlike(drawn, cell)) return false;
        gap += cp437::glyphUtf8(cell.character);
        if (gap.size() > limit) return false;
    }
    return true;
}

void FrameRenderer::placeCursor(const Screen& screen, std::string& out) {
    const int row = std::clamp(screen.cursorRow() - layout_.firstRow + 1, 1, layout_.rowCount);
    const int column = screen.visibleCursorColumn();
    if (cursorRow_ == row && cursorColumn_ == column) return;
    out += cursorMovement(cursorRow_, cursorColumn_, row, column);
    cursorRow_ = row;
    cursorColumn_ = column;
}

}  // namespace veldor
