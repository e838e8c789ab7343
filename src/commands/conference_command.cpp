#include "commands/conference_command.h"

#include <cstdint>
#include <limits>
#include <string>

#include "commands/dialog_colours.h"
#include "commands/dialog_values.h"
#include "commands/holders_line.h"
#include "commands/unwritable_settings.h"
#include "text/values.h"

namespace veldor {
namespace {

// The number followed by one blank, as the dialog shows its two message numbers.
void printMessageNumber(Console& console, std::int32_t value) {
    console.printText(wholeText(value) + " ", LineEnd::Yes);
}

}  // namespace

ReEntry conferenceCommand(Session& session) {
    Console& console = session.console;

    // The dialog starts on row 24 after one scroll and prints in the colour the redraw left.
    console.placeCursor(dialog_row::kOpening, 2);
    console.printText("", LineEnd::Yes);
    console.printText("", LineEnd::Yes);
    // A USERS.SUP that may not be written is reported here, where the first question would
    // stand, so that the operator answers no dialog in vain.
    if (refusedAsUnwritable(session)) return ReEntry::Redraw;
    // Other programs that hold USERS.SUP open are named on a line of their own.
    showHoldersOfSettings(session);
    console.printText(" Conference Number ([ENTER] to abort)? ", LineEnd::No);
    const std::string numberText = console.readLine();

    // The board numbers its conferences from 0; the index is one higher. The range is tested on
    // the rounded value as a double, so no entry is too large or too small to be refused.
    const double index = nearestWholeOfSum(numericValue(numberText), 1);
    if (numberText.empty() ||
        !(index >= 1 && index <= static_cast<double>(session.conferenceCount))) {
        return ReEntry::Redraw;
    }
    const auto c = static_cast<std::int64_t>(index);
    const ConferenceTable::Entry conference = session.conference(c);
    ConferenceEntry& entry = session.settings.entry(c);

    console.printText("", LineEnd::Yes);
    console.setColour(dialog_colour::kLabel);
    console.printText(" Conference: ", LineEnd::No);
    console.setColour(dialog_colour::kValue);
    console.printText(conference.name, LineEnd::Yes);

    console.setColour(dialog_colour::kText);
    console.printText(" Queue This Conference (Y/n)? ", LineEnd::No);
    const std::string queueAnswer = console.readLine();
    // Set at once: an abandon at the pointer question keeps it in memory. Each answer goes to
    // the pending changes with the value it replaces, as the screen showed it.
    ConferenceEntry shown = entry;
    entry.queued = queueAnswer.empty() || answersYes(queueAnswer) ? 1 : 0;
    session.pending.set(c, EntryField::Queued, entry, shown);

    console.printText("", LineEnd::Yes);
    console.setColour(dialog_colour::kLabel);
    console.printText(" Highest Message: ", LineEnd::No);
    console.setColour(dialog_colour::kValue);
    printMessageNumber(console, conference.highMessage);
    console.setColour(dialog_colour::kLabel);
    console.printText("    Your Highest: ", LineEnd::No);
    console.setColour(dialog_colour::kValue);
    printMessageNumber(console, entry.lastRead);

    console.setColour(dialog_colour::kText);
    console.printText(" New Last Message Read Pointer: ", LineEnd::No);
    const std::string pointerText = console.readLine();
    const double pointer = numericValue(pointerText);
    // Above the highest message is refused; so is a pointer below anything lastRead can hold,
    // rather than wrapping it around.
    const double rounded = nearestWhole(pointer);
    if (!(pointer <= conference.highMessage &&
          rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::min()))) {
        return ReEntry::Redraw;
    }
    if (!pointerText.empty()) {
        shown = entry;
        entry.lastRead = static_cast<std::int32_t>(rounded);
        session.pending.set(c, EntryField::LastRead, entry, shown);
    }

    if (conference.isPrivate != 0) {
        console.printText("", LineEnd::Yes);
        console.setColour(dialog_colour::kLabel);
        console.printText(" This is a private conference", LineEnd::Yes);
        console.setColour(dialog_colour::kText);
        console.printText(" Do you want to grant access (y/N)? ", LineEnd::No);
        // Only an answer that reads yes opens the conference; "no" and every other text keep
        // it closed.
        shown = entry;
        entry.access = answersYes(console.readLine()) ? 1 : 0;
        session.pending.set(c, EntryField::Access, entry, shown);
    }

    // Only what the operator answered goes over the record as the file holds it now; an
    // earlier abandoned dialog's queue answer goes with it.
    writePendingChanges(session);
    return ReEntry::Redraw;
}

}  // namespace veldor
