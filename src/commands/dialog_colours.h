#pragma once
// Where the operator's dialogs print and in which colours. A dialog opens on the last rows,
// below the menu, and scrolls the account screen up with each line end on the last row.

namespace veldor::dialog_row {

// The row above the last: a dialog opened here reaches the last row with its first line end
// (the Conference command), and a line printed here moves up with the next scroll (the Network
// command's progress line).
constexpr int kOpening = 23;
// The screen's last row, where a prompt is read and every line end scrolls.
constexpr int kLast = 24;

}  // namespace veldor::dialog_row

// Foregrounds only, on the background the account screen left (0).
namespace veldor::dialog_colour {

constexpr int kLabel = 10;      // green: what a value is, and a notice
constexpr int kValue = 14;      // yellow: a value from the board's files
constexpr int kText = 15;       // bright white: the dialog's words, and the answers typed
constexpr int kChoice = 11;     // bright cyan: the network the operator chose
constexpr int kAnswerKey = 10;  // green: the letter that gives an answer, as in O<N>
constexpr int kWarning = 12;    // light red: a warning before a write

}  // namespace veldor::dialog_colour
