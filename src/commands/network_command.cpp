#include "commands/network_command.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/dialog_colours.h"
#include "commands/dialog_values.h"
#include "commands/holders_line.h"
#include "commands/unwritable_settings.h"
#include "data/host_records.h"
#include "data/network_change.h"
#include "data/settings.h"
#include "system/program_end.h"
#include "text/shell_quote.h"
#include "text/values.h"

namespace veldor {
namespace {

// A handle of this command's own on MCONF.DAT, closed when the command ends on any path: by
// returning, or by a program end thrown from inside it.
NumberedFile openConferences(Session& session) {
    return NumberedFile(session.files, session.boardFiles.conferences, FileMode::Random,
                        kHostRecordLength, Access::ExistingReadOnly);
}

// Visits conferences 1 to conferenceCount in order, each decoded.
void forEachConference(Session& session, const NumberedFile& handle,
                       const std::function<void(std::int64_t, const ConferenceRecord&)>& visit) {
    forEachHostRecord(
        session.files, handle.number(), session.conferenceCount,
        [&](std::int64_t c, std::span<const std::uint8_t> record) {
            visit(c, decodeConferenceRecord(record));
        },
        kNetworkRecordsPerBlock);
}

// Entry number i right-aligned in two places; from 100 on the field is as wide as the number.
std::string entryNumberField(std::size_t i) {
    std::string digits = trimLeadingBlanks(wholeText(static_cast<std::int64_t>(i)));
    if (digits.size() < 2) digits.insert(digits.begin(), ' ');
    return digits;
}

void showNetworkList(Console& console, const std::vector<std::string>& list) {
    console.placeCursor(dialog_row::kLast, 1);
    console.printText("", LineEnd::Yes);
    for (std::size_t i = 1; i <= list.size(); ++i) {
        console.setColour(dialog_colour::kText);
        console.printText(std::string(" ").append(entryNumberField(i)).append(" - "), LineEnd::No);
        console.setColour(dialog_colour::kValue);
        console.printText(list[i - 1], LineEnd::Yes);
    }
    console.printText("", LineEnd::Yes);
}

// Changes the current user's entry of every conference of the network, each by its own
// read-modify-write of that entry as the file holds it just then, under one exclusive lock on
// the whole record, so that no writer that locks can come between the read and the write, and
// nothing else of the record is written over. The file stays open from the
// first conference to the last, and the wait for the disk after the last write is made through
// the descriptor that wrote, the one a failed writeback is reported to. A termination signal
// (SIGHUP, SIGINT, SIGTERM) that arrives once the first conference is begun waits until the
// last is written and on the disk, so that the user's network is never left half switched; the
// run ends then, as it does at any safe point.
void passOverNetwork(Session& session, const std::string& network, const NetworkChange& change) {
    Console& console = session.console;
    if (session.journal) {
        std::string mode = "N " + shellWord(network) + (change.turnOn ? " on" : " off");
        if (change.turnOn) {
            char offset[64];
            const auto end = std::to_chars(offset, offset + sizeof offset, change.offset).ptr;
            mode += " offset " + std::string(offset, end) + (change.grant ? " grant" : "");
        }
        session.journal->setMode(mode);
    }
    const SettingsFile settingsFile = session.settingsFile();
    std::optional<SettingsPass> pass;  // opened at the first conference of the network
    std::optional<TerminationDeferred> wholeUser;  // from the first conference on
    std::vector<EntryWrite> writes;                // watched for a put-back once on the disk
    NumberedFile handle = openConferences(session);
    forEachConference(session, handle, [&](std::int64_t c, const ConferenceRecord& conference) {
        if (!isOnNetwork(conference, network)) return;  // letter case counts here
        console.placeCursor(dialog_row::kOpening, 2);
        console.printText(blanks(70), LineEnd::Yes);
        console.placeCursor(dialog_row::kOpening, 2);
        console.setColour(dialog_colour::kText);
        console.printText(change.turnOn ? "Turning on " : "Turning off ", LineEnd::No);
        console.setColour(dialog_colour::kValue);
        console.printText(conference.name, LineEnd::Yes);
        console.present();  // the operator sees each conference as it is changed

        const NetworkConference member = networkConference(c, conference);
        if (!wholeUser) wholeUser.emplace();
        // Turning off keeps the pointer and the fourth word: only the queued and access words
        // are written, so that a pointer the board moves meanwhile without a lock stays.
        if (!pass) {
            pass.emplace(settingsFile, SettingsPass::WhenUnchanged::Written,
                         change.turnOn ? EntryPart::Whole : EntryPart::QueuedAndAccess);
        }
        // That conference's entry alone is read, and written as far as the change goes.
        const RecordRange entry = entryRange(c, 1);
        pass->update(session.currentUser, std::span(&entry, 1), [&](std::span<std::uint8_t> bytes) {
            const ConferenceEntry before = loadEntry(bytes);
            const ConferenceEntry after = changedEntry(before, member, change);
            storeEntry(bytes, after);
            writes.push_back({c, before, after});
        });

        // Each conference is written before the next one is read (the journal first).
        pass->writeHeldNow();
    });
    handle.close();
    // One wait for the disk after the last conference's write, not one for each.
    if (pass) pass->finish();
    noteWrites(session, writes);
    wholeUser.reset();
    console.safePoint();  // a termination signal that waited ends the run here
}

}  // namespace

ReEntry networkCommand(Session& session) {
    Console& console = session.console;
    NumberedFile listHandle = openConferences(session);
    const std::vector<std::string> list =
        networkChoices(session.files, listHandle.number(), session.conferenceCount);
    showNetworkList(console, list);
    // A USERS.SUP that may not be written is reported here, before the first question.
    if (refusedAsUnwritable(session)) {
        listHandle.close();
        return ReEntry::Redraw;
    }
    // Other programs that hold USERS.SUP open are named on a line of their own.
    showHoldersOfSettings(session);

    console.setColour(dialog_colour::kText);
    console.printText(" Network Number ([ENTER] to abort)? ", LineEnd::No);
    const std::string numberText = console.readLine();
    const double number = numericValue(numberText);
    if (numberText.empty() || !(number >= 1 && number <= static_cast<double>(list.size()))) {
        listHandle.close();
        return ReEntry::Redraw;
    }
    const std::string& chosenNetwork = list[static_cast<std::size_t>(nearestWhole(number)) - 1];

    console.printText("", LineEnd::Yes);
    console.printText(" Turn ", LineEnd::No);
    console.setColour(dialog_colour::kChoice);
    console.printText(chosenNetwork, LineEnd::No);
    console.setColour(dialog_colour::kText);
    console.printText(" O<", LineEnd::No);
    console.setColour(dialog_colour::kAnswerKey);
    console.printText("N", LineEnd::No);
    console.setColour(dialog_colour::kText);
    console.printText("> or OF<", LineEnd::No);
    console.setColour(dialog_colour::kAnswerKey);
    console.printText("F", LineEnd::No);
    console.setColour(dialog_colour::kText);
    console.printText("> for ", LineEnd::No);
    console.printText(session.shownUserName, LineEnd::No);
    console.printText(" ([ENTER] to abort)? ", LineEnd::No);
    const std::string onOff = upperCase(console.readLine());

    NetworkChange change;
    if (onOff == "N") {
        change.turnOn = true;
        console.printText("", LineEnd::Yes);
        console.printText(" Last Message Read offset? ", LineEnd::No);
        change.offset = numericValue(console.readLine());
        console.printText("", LineEnd::Yes);
        console.printText(" Grant access to private conferences? ", LineEnd::No);
        const std::string grant = upperCase(console.readLine());
        change.grant = !grant.empty() && grant.front() == 'Y';
        console.printText("", LineEnd::Yes);
        console.printText("", LineEnd::Yes);
    } else if (onOff == "F") {
        console.printText("", LineEnd::Yes);
        console.printText("", LineEnd::Yes);
    } else {
        listHandle.close();
        return ReEntry::Redraw;
    }

    passOverNetwork(session, chosenNetwork, change);
    listHandle.close();
    return ReEntry::ReloadAndRedraw;
}

}  // namespace veldor
