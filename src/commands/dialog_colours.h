#pragma once
// The colours the operator's dialogs print in: foregrounds only, on the background the account
// screen left (0).

namespace veldor::dialog_colour {

constexpr int kLabel = 10;      // green: what a value is, and a notice
constexpr int kValue = 14;      // yellow: a value from the board's files
constexpr int kText = 15;       // bright white: the dialog's words, and the answers typed
constexpr int kChoice = 11;     // bright cyan: the network the operator chose
constexpr int kAnswerKey = 10;  // green: the letter that gives an answer, as in O<N>
constexpr int kWarning = 12;    // light red: a warning before a write

}  // namespace veldor::dialog_colour
