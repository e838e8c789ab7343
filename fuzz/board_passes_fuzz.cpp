// A hostile board (fuzz_board.h) through the command line's read-only passes and back:
//   --networks: the listing is exactly the board's distinct network texts, "Local" first, with
//     their counts, each name written so that --network, given it, names those very bytes and
//     finds that many conferences;
//   --report, of every conference and of one network's: every line is what the board's bytes
//     say, field by field;
//   the whole report applied back (--apply): accepted, and it changes nothing: no entry counts
//     as changed and USERS.SUP keeps every byte and its length.
// The last input byte but the board's chooses the network of the one-network report.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "board/open_board.h"
#include "bulk/network_batch.h"
#include "bulk/network_listing.h"
#include "bulk/report_writer.h"
#include "bulk/settings_apply.h"
#include "cli/command_line.h"
#include "fuzz_board.h"
#include "system/program_end.h"
#include "text/cp437.h"

namespace {

using veldor::fuzzing::FuzzBoard;
using veldor::fuzzing::int16At;
using veldor::fuzzing::int32At;

std::string glyphs(std::string_view bytes) {
    std::string text;
    veldor::cp437::appendGlyphsUtf8(text, bytes);
    return text;
}

struct Network {
    std::string name;
    std::int64_t conferences = 0;
};

// The board's networks in the order the listing gives them.
std::vector<Network> networksOf(const FuzzBoard& board) {
    std::vector<Network> found;
    for (std::size_t c = 0; c < board.conferences.size(); ++c) {
        const std::string text = board.networkText(c);
        auto known = std::find_if(found.begin(), found.end(),
                                  [&](const Network& n) { return n.name == text; });
        if (known == found.end()) known = found.insert(found.end(), {text, 0});
        known->conferences += 1;
    }
    std::stable_partition(found.begin(), found.end(),
                          [](const Network& n) { return n.name == "Local"; });
    return found;
}

void checkListing(veldor::Board& opened, const FuzzBoard& board) {
    const std::string listing = veldor::networkListing(veldor::scanNetworks(opened, std::string()));
    std::string expected;
    for (const Network& network : networksOf(board)) {
        expected += glyphs(network.name) + "\t" + std::to_string(network.conferences) + "\n";
        // The name as the listing writes it, given to --network, is the network's own bytes.
        const std::string option = "--network=" + glyphs(network.name);
        const std::string_view words[] = {option, "--on"};
        const auto parsed = veldor::parseCommandLine(words);
        const auto* line = std::get_if<veldor::CommandLine>(&parsed);
        if (line == nullptr || line->network != network.name) std::abort();
        const auto members = veldor::scanNetworks(opened, line->network).members;
        if (static_cast<std::int64_t>(members.size()) != network.conferences) std::abort();
    }
    if (listing != expected) std::abort();
}

// The report's lines of the conferences on `network` (every conference when none is given).
std::string expectedReport(const FuzzBoard& board, const std::optional<std::string>& network) {
    std::string text(veldor::reportHeader());
    const auto length = static_cast<std::size_t>(board.recordLength());
    for (std::size_t u = 0; u < board.users.size(); ++u) {
        for (std::size_t c = 0; c < board.conferences.size(); ++c) {
            if (network && board.networkText(c) != *network) continue;
            const std::size_t entry = u * length + c * 10;
            text += std::to_string(u + 1) + "\t" + glyphs(board.userName(u)) + "\t" +
                    std::to_string(c) + "\t" + glyphs(board.name(c)) + "\t" +
                    glyphs(board.networkText(c)) + "\t" + std::to_string(board.isPrivate(c)) +
                    "\t" + std::to_string(int16At(board.settings, entry)) + "\t" +
                    std::to_string(int16At(board.settings, entry + 2)) + "\t" +
                    std::to_string(int32At(board.settings, entry + 4)) + "\t" +
                    std::to_string(board.highMessage(c)) + "\t" +
                    std::to_string(int16At(board.settings, entry + 8)) + "\n";
        }
    }
    return text;
}

std::string report(veldor::Board& opened, const std::optional<std::string>& network) {
    std::string text;
    const veldor::SettingsReport settings(opened, network);
    veldor::runSettingsReport(opened, settings, veldor::UserSpan{1, opened.userCount},
                              [&text](std::string_view piece) {
                                  text.append(piece);
                                  return true;
                              });
    return text;
}

// The report applied back, as --apply reads it from a file.
void applyBack(veldor::Board& opened, const FuzzBoard& board, const std::string& text) {
    const std::string file = veldor::fuzzing::boardRoot() + "/report.txt";
    veldor::testing::writeWholeFile(file, text);
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) std::abort();
    veldor::SettingsText settings(veldor::boardForText(opened), std::uint64_t{1} << 26);
    veldor::readSettingsText(descriptor, file, settings);
    ::close(descriptor);
    const std::size_t entries = board.users.size() * board.conferences.size();
    if (entries == 0) {
        // A report without a line of settings is a header alone, which --apply refuses.
        if (settings.faults().size() != 1 || settings.faults()[0].line != 0) std::abort();
        return;
    }
    if (!settings.faults().empty() || settings.changes().size() != entries) std::abort();

    veldor::SettingsApply apply;
    apply.changes = settings.changes();
    apply.conferenceCount = opened.conferenceCount;
    veldor::BatchCounts counts;
    veldor::runSettingsApply(opened, apply, counts);
    if (counts.changed != 0 || counts.alreadySo != static_cast<std::int64_t>(entries) ||
        counts.users != static_cast<std::int64_t>(board.users.size()) || counts.skipped != 0) {
        std::abort();
    }
    // Nothing is written. A missing USERS.SUP may be made, empty, as every open of the file
    // for writing makes it: it reads as the same zeros.
    bool present = false;
    const std::vector<std::uint8_t> after = veldor::fuzzing::settingsNow(present);
    if (after != board.settings) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    veldor::fuzzing::Input in{data, size};
    const FuzzBoard board = veldor::fuzzing::readBoard(in, 6, 12);
    const std::uint8_t chosen = in.byte();
    veldor::fuzzing::writeBoard(board);

    veldor::Board opened;
    veldor::openBoard(opened, veldor::fuzzing::configFile());
    if (opened.userCount != static_cast<std::int64_t>(board.users.size()) ||
        opened.conferenceCount != static_cast<std::int64_t>(board.conferences.size()) ||
        opened.fileAreaCount != board.fileAreaCount) {
        std::abort();
    }
    checkListing(opened, board);

    const std::string whole = report(opened, std::nullopt);
    if (whole != expectedReport(board, std::nullopt)) std::abort();
    const std::vector<Network> networks = networksOf(board);
    if (!networks.empty()) {
        const std::string network = networks[chosen % networks.size()].name;
        if (report(opened, network) != expectedReport(board, network)) std::abort();
    }
    // The reports only read: a missing USERS.SUP is still missing.
    bool present = false;
    if (veldor::fuzzing::settingsNow(present) != board.settings ||
        present != board.settingsPresent) {
        std::abort();
    }
    applyBack(opened, board, whole);
    opened.files.closeAll();
    return 0;
}
