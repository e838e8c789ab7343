#include "console/frame_renderer.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "text/cp437.h"

namespace veldor {

namespace {

// Default attributes, no scrolling margins (so that a line feed above the last row never scrolls),
// the whole display erased.
constexpr std::string_view kResetAndClear = "\x1b[0m\x1b[r\x1b[2J";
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
        if (!isBlank(screen.cell(kScreenRows, column).character)) return true;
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
    if (fromRow > 0 && row == fromRow + 1) {
        // A line feed to a row the frame is drawn on never scrolls. The terminal may return the
        // carriage with it (output processing, newline mode), so the column is set after it.
        std::string lineFeed = column == 1 ? "\r" : "";
        lineFeed += '\n';
        if (column > 1) lineFeed += csi(column, 'G');
        consider(std::move(lineFeed));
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

namespace {

// The cells of one screen row still to be sent, and the attribute each one is to be sent in.
struct RowPlan {
    int row = 0;          // on the screen
    int terminalRow = 0;  // on the terminal
    bool pending[kScreenColumns + 1] = {};
    Attribute pen[kScreenColumns + 1] = {};
};

// The row's cells that look different from the last frame's (every cell without one), the row
// standing on terminal row `terminalRow`.
RowPlan planRow(const Screen& screen, const Screen* previous, int row, int terminalRow) {
    RowPlan plan;
    plan.row = row;
    plan.terminalRow = terminalRow;
    for (int column = 1; column <= kScreenColumns; ++column) {
        plan.pending[column] =
            !previous || !looksAlike(screen.cell(row, column), previous->cell(row, column));
    }
    // A blank to send goes with the nearest glyph to send on its left that has its background,
    // else the nearest on its right, so that it is sent in the same run.
    for (int column = 1; column <= kScreenColumns; ++column) {
        if (!plan.pending[column]) continue;
        const Cell& cell = screen.cell(row, column);
        plan.pen[column] = cell.attribute;
        if (!isBlank(cell.character)) continue;
        const auto glyphToSend = [&](int c) {
            const Cell& other = screen.cell(row, c);
            return plan.pending[c] && !isBlank(other.character) &&
                   other.attribute.background() == cell.attribute.background();
        };
        int neighbour = column - 1;
        while (neighbour >= 1 && !glyphToSend(neighbour)) --neighbour;
        if (neighbour < 1) {
            neighbour = column + 1;
            while (neighbour <= kScreenColumns && !glyphToSend(neighbour)) ++neighbour;
        }
        if (neighbour >= 1 && neighbour <= kScreenColumns) {
            plan.pen[column] = screen.cell(row, neighbour).attribute;
        }
    }
    return plan;
}

// Appends the bytes that send cells, and follows where the terminal's cursor stands and which
// attribute is in force.
class CellWriter {
  public:
    CellWriter(const Screen& screen, TerminalState state) : screen_(&screen), state_(state) {}

    const std::string& bytes() const { return out_; }
    TerminalState state() const { return state_; }

    // The cell in the attribute, after moving the cursor to it.
    void put(RowPlan& plan, int column, Attribute pen) {
        moveTo(plan, column);
        if (pen.bits != state_.attribute) {
            out_ += attributeChange(
                state_.attribute < 0 ? std::nullopt : std::optional<Attribute>(inForce()), pen);
            state_.attribute = pen.bits;
        }
        out_ += cp437::glyphUtf8(screen_->cell(plan.row, column).character);
        plan.pending[column] = false;
        ++state_.column;
    }

    // Every cell of the row still to send, left to right, each in its own attribute; a blank in
    // the attribute in force when that has its background.
    void inColumnOrder(RowPlan& plan) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            if (!plan.pending[column]) continue;
            const Attribute pen = plan.pen[column];
            const bool blank = isBlank(screen_->cell(plan.row, column).character);
            const bool keep =
                blank && state_.attribute >= 0 && inForce().background() == pen.background();
            put(plan, column, keep ? inForce() : pen);
        }
    }

    // The cells of the row still to send in the attribute, left to right.
    void pass(RowPlan& plan, Attribute pen) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            if (plan.pending[column] && plan.pen[column] == pen) put(plan, column, pen);
        }
    }

  private:
    Attribute inForce() const { return Attribute{static_cast<std::uint8_t>(state_.attribute)}; }

    bool drawsAs(const RowPlan& plan, int column, Attribute pen) const {
        const Cell& cell = screen_->cell(plan.row, column);
        return looksAlike(Cell{cell.character, pen}, cell);
    }

    // The cursor to the cell: a cursor movement, or the cells between sent again when that is
    // no longer. A cell between may be sent again when it looks as it should drawn in the
    // attribute in force, or when it is still to be sent, so that what it shows now is replaced.
    void moveTo(RowPlan& plan, int column) {
        if (state_.row == plan.terminalRow && state_.column == column) return;
        const std::string move =
            cursorMovement(state_.row, state_.column, plan.terminalRow, column);
        bool resend =
            state_.row == plan.terminalRow && state_.column < column && state_.attribute >= 0;
        std::string gap;
        for (int c = state_.column; resend && c < column; ++c) {
            gap += cp437::glyphUtf8(screen_->cell(plan.row, c).character);
            resend = (plan.pending[c] || drawsAs(plan, c, inForce())) && gap.size() <= move.size();
        }
        if (resend) {
            // A cell still to send that the gap has drawn as it should be needs nothing more.
            for (int c = state_.column; c < column; ++c) {
                if (drawsAs(plan, c, inForce())) plan.pending[c] = false;
            }
        }
        out_ += resend ? gap : move;
        state_.row = plan.terminalRow;
        state_.column = column;
    }

    const Screen* screen_;
    TerminalState state_;
    std::string out_;
};

bool byBits(Attribute a, Attribute b) {
    return a.bits < b.bits;
}

// The distinct attributes the rows' cells are to be sent in, ordered by their bits.
std::vector<Attribute> pensOf(std::span<const RowPlan> rows) {
    std::vector<Attribute> pens;
    for (const RowPlan& plan : rows) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            if (plan.pending[column] &&
                std::find(pens.begin(), pens.end(), plan.pen[column]) == pens.end()) {
                pens.push_back(plan.pen[column]);
            }
        }
    }
    std::sort(pens.begin(), pens.end(), byBits);
    return pens;
}

// Passes over one row are weighed when it has two to this many attributes; a row of more goes
// left to right.
constexpr std::size_t kPassesWeighedUpTo = 3;

// Three ways are tried and the shortest is sent. Row by row, each row either left to right or in
// one pass per attribute; or one pass per attribute over all the rows. The passes, in the order
// of the attributes' bits, pay a cursor movement for each run but change colour once per
// attribute, where left to right changes colour at every run: the account screen's rows
// alternate two colours.
void sendRows(const Screen& screen, const std::vector<RowPlan>& rows, TerminalState& state,
              std::string& out) {
    TerminalState rowByRow = state;
    std::string sent;
    for (const RowPlan& row : rows) {
        RowPlan inOrder = row;
        CellWriter best(screen, rowByRow);
        best.inColumnOrder(inOrder);
        const std::vector<Attribute> order = pensOf({&row, 1});
        // With one attribute the passes send the row left to right too.
        if (order.size() > 1 && order.size() <= kPassesWeighedUpTo) {
            RowPlan plan = row;
            CellWriter candidate(screen, rowByRow);
            for (const Attribute pen : order) candidate.pass(plan, pen);
            if (candidate.bytes().size() < best.bytes().size()) best = candidate;
        }
        sent += best.bytes();
        rowByRow = best.state();
    }

    if (rows.size() <= 1) {
        out += sent;
        state = rowByRow;
        return;  // passes over one row are the row's own, weighed above
    }
    std::vector<RowPlan> plans = rows;
    CellWriter byPass(screen, state);
    for (const Attribute pen : pensOf(rows)) {
        for (RowPlan& plan : plans) byPass.pass(plan, pen);
    }

    if (byPass.bytes().size() < sent.size()) {
        out += byPass.bytes();
        state = byPass.state();
    } else {
        out += sent;
        state = rowByRow;
    }
}

}  // namespace

void FrameRenderer::renderAll(const Screen& screen, std::string& out) {
    out += kResetAndClear;
    state_ = TerminalState{};
    if (!layout_.fits) {
        out += kHome;
        const std::string_view notice = kTooSmallNotice;
        out += notice.substr(0, static_cast<std::size_t>(std::max(0, size_.columns)));
        return;
    }
    std::vector<RowPlan> rows;
    for (int row = layout_.firstRow; row < layout_.firstRow + layout_.rowCount; ++row) {
        rows.push_back(planRow(screen, nullptr, row, row - layout_.firstRow + 1));
    }
    sendRows(screen, rows, state_, out);
    placeCursor(screen, out);
}

// Cells are compared as bytes: a character and its attribute, nothing else.
static_assert(sizeof(Cell) == 2 && std::is_trivially_copyable_v<Cell>);

void FrameRenderer::renderChanges(const Screen& screen, std::string& out) {
    std::vector<RowPlan> rows;
    for (int row = layout_.firstRow; row < layout_.firstRow + layout_.rowCount; ++row) {
        // Most rows are as they were: one comparison of the whole row passes over them.
        if (std::memcmp(&screen.cell(row, 1), &previous_.cell(row, 1),
                        kScreenColumns * sizeof(Cell)) == 0) {
            continue;
        }
        rows.push_back(planRow(screen, &previous_, row, row - layout_.firstRow + 1));
    }
    sendRows(screen, rows, state_, out);
    placeCursor(screen, out);
}

void FrameRenderer::leaveBelow(std::string& out) {
    if (!valid_) return;
    int lastShown = 0;  // the terminal row
    if (!layout_.fits) {
        lastShown = size_.columns > 0 ? 1 : 0;
    } else {
        for (int row = 1; row <= layout_.rowCount; ++row) {
            for (int column = 1; column <= kScreenColumns; ++column) {
                const Cell& cell = previous_.cell(layout_.firstRow + row - 1, column);
                if (!isBlank(cell.character) || cell.attribute.background() != 0) {
                    lastShown = row;
                    break;
                }
            }
        }
    }
    if (lastShown < size_.rows) {
        out += cursorMovement(state_.row, state_.column, lastShown + 1, 1);
    } else {
        // From the last row, a carriage return and a line feed scroll the terminal up a line.
        out += cursorMovement(state_.row, state_.column, size_.rows, 1);
        out += "\r\n";
    }
    valid_ = false;
    state_ = TerminalState{};
}

void FrameRenderer::placeCursor(const Screen& screen, std::string& out) {
    const int row = std::clamp(screen.cursorRow() - layout_.firstRow + 1, 1, layout_.rowCount);
    const int column = screen.visibleCursorColumn();
    if (state_.row == row && state_.column == column) return;
    out += cursorMovement(state_.row, state_.column, row, column);
    state_.row = row;
    state_.column = column;
}

}  // namespace veldor
