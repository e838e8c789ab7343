// A whole session on a random board: the input gives the lengths and bytes of USERS.DAT,
// MCONF.DAT, FAREA.DAT and USERS.SUP, and the rest is a key sequence played through the real
// command loop on the scripted console. Every run checks the settings file: each write lies
// inside the current user's record, and every byte no write touched is unchanged.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "console/scripted_backend.h"
#include "screen_run.h"
#include "session/session.h"
#include "system/program_end.h"
#include "testing/board_builder.h"

namespace {

// A cursor over the fuzz input. `at` never passes `size`, so an input that runs out gives short or
// zero results, not a read past its end.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    // Moves on by up to `count` bytes and returns where they began. Near the end fewer may be
    // left, so callers compare `at` with the returned start to learn how many they got.
    std::size_t take(std::size_t count) {
        const std::size_t start = at;
        at = std::min(size, at + count);
        return start;
    }
    // Two bytes, low byte first, brought within 0 to `limit`: with limit 4096, the bytes 01 20 are
    // 8193, and 8193 % 4097 gives 4096. With fewer than two bytes left the length is 0, and a lone
    // last byte is used up.
    std::size_t length(std::size_t limit) {
        const std::size_t start = take(2);
        if (at - start < 2) return 0;
        return (data[start] | data[start + 1] << 8) % (limit + 1);
    }
    // The result has exactly `count` bytes, filled out with zeros once the input ends, so a short
    // input can still make long files.
    std::vector<std::uint8_t> bytes(std::size_t count) {
        const std::size_t start = take(count);
        std::vector<std::uint8_t> out(data + start, data + at);
        out.resize(count, 0);
        return out;
    }
};

// Made on the first call and shared by every later run in the process, so each run must overwrite
// or remove what the one before left. `directory` has to stand before `ready`, whose initializer
// uses its path.
const std::string& boardDirectory() {
    static veldor::testing::TempDir directory;
    static const bool ready = [] {
        veldor::testing::writeConfig(directory.path(), "fuzz", "board/");
        return std::filesystem::create_directory(directory.path() + "/board");
    }();
    if (!ready) std::abort();
    return directory.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string board = boardDirectory() + "/board/";
    Input input{data, size};
    // All four lengths come before any contents, so they take the input's first eight bytes.
    const std::size_t usersLength = input.length(32 * 256);
    const std::size_t conferencesLength = input.length(48 * 256);
    const std::size_t fileAreasLength = input.length(8 * 1280);
    const std::size_t settingsLength = input.length(4096);
    using veldor::testing::writeWholeFile;
    writeWholeFile(board + "USERS.DAT", input.bytes(usersLength));
    writeWholeFile(board + "MCONF.DAT", input.bytes(conferencesLength));
    writeWholeFile(board + "FAREA.DAT", input.bytes(fileAreasLength));
    const std::vector<std::uint8_t> settingsBefore = input.bytes(settingsLength);
    writeWholeFile(board + "USERS.SUP", settingsBefore);
    // Each run begins with no journal, beside VELDOR.CFG, which it writes as its commands do.
    std::remove((boardDirectory() + "/VELDOR.JNL").c_str());

    veldor::ScriptedBackend backend;
    while (input.at < size) {
        const std::uint8_t byte = data[input.at++];
        // A 0 that is the very last byte has no scan code after it and goes in as an ordinary key.
        if (byte == 0 && input.at < size) {
            backend.pushKey(veldor::key::extended(data[input.at++]));
        } else {
            backend.pushKey(veldor::key::ordinary(byte));
        }
    }

    veldor::Console console(backend);
    veldor::Session session(console);
    std::vector<std::pair<std::int64_t, std::int64_t>> written;  // [start, end)
    session.files.setWriteObserver(
        [&](const std::string& name, std::int64_t offset, std::size_t length) {
            if (name.ends_with("/VELDOR.JNL")) return;  // the journal, written ahead
            if (name.size() < 9 || name.compare(name.size() - 9, 9, "USERS.SUP") != 0) std::abort();
            // With records of 20 bytes and user 3 current, a write must lie within [40, 60). An
            // empty write also aborts.
            const std::int64_t recordLength = session.settingsLayout().recordLength();
            const std::int64_t start = (session.currentUser - 1) * recordLength;
            if (session.currentUser < 1 || offset < start || length == 0 ||
                offset + static_cast<std::int64_t>(length) > start + recordLength) {
                std::abort();
            }
            written.emplace_back(offset, offset + static_cast<std::int64_t>(length));
        });
    // How the run ended doesn't matter here; only the settings file is judged, once the run has
    // closed it.
    veldor::fuzzing::runScreen(session, boardDirectory());

    const std::vector<std::uint8_t> after = veldor::testing::readWholeFile(board + "USERS.SUP");
    // The file must end at its old end or at the furthest write, whichever is greater: 10 bytes
    // and a write to [20, 30) make 30.
    std::int64_t end = static_cast<std::int64_t>(settingsBefore.size());
    for (const auto& range : written) end = std::max(end, range.second);
    if (static_cast<std::int64_t>(after.size()) != end) std::abort();
    for (std::int64_t i = 0; i < end; ++i) {
        const bool touched = std::any_of(written.begin(), written.end(), [i](const auto& range) {
            return i >= range.first && i < range.second;
        });
        if (touched) continue;
        // Bytes between the old end and a later write must read as zero, as 10 to 19 do in that
        // case.
        const std::uint8_t before =
            i < static_cast<std::int64_t>(settingsBefore.size()) ? settingsBefore[i] : 0;
        if (after[i] != before) std::abort();
    }
    return 0;
}
