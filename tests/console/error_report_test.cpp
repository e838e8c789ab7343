// The end of the run on the scripted console: the run-time error report and "*Break*" as
// teletype text over the last screen or as plain output, the numbered files closed, and the exit
// prompt with its key wait.

#include "console/error_report.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/scripted_backend.h"
#include "system/numbered_files.h"
#include "system/program_end.h"

namespace veldor {
namespace {

using namespace std::chrono_literals;

// The address is split into its high and low 16 bits, four hex digits each: 0x1A2B3C4D gives
// 1A2B:3C4D. The whole line is 54 characters, a width the bottom-row test relies on.
constexpr char kReportLine[] = "File not found in module VELDOR20 at address 1A2B:3C4D";
constexpr char kPrompt[] = "Hit any key to return to system";
const ProgramEnd kFileNotFound{ProgramEnd::Kind::Fatal, ErrorCode::FileNotFound, 0x1A2B3C4D};
const ProgramEnd kBreak{ProgramEnd::Kind::Break};
const ProgramEnd kNormal{ProgramEnd::Kind::Normal};

// Records the order in which the end uses the back end.
class RecordingBackend : public ScriptedBackend {
  public:
    // Each override notes its event before forwarding the call, so the list shows the order of the
    // attempts even where the forwarded call throws.
    void present(const Screen& screen) override {
        events.push_back("present");
        ScriptedBackend::present(screen);
    }
    void discardWaitingKeys() override {
        events.push_back("discard");
        ScriptedBackend::discardWaitingKeys();
        // The key has to be pushed after the base class has emptied the queue. Pushed earlier, it
        // would be dropped with the keys typed ahead and the read would find nothing.
        if (keyAfterDiscard) pushKey(key::ordinary('k'));  // the operator answers the prompt
    }
    Key readKey(KeyWait wait) override {
        events.push_back("read");
        return ScriptedBackend::readKey(wait);
    }
    std::vector<std::string> events;
    bool keyAfterDiscard = false;
};

class ProgramEndTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = std::filesystem::temp_directory_path() / "veldor-end-XXXXXX";
        // mkdtemp replaces the X's in place, so the string itself holds the new directory's name
        // afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        directory = pattern;
        // Every row its own letter and colours, so moved and recoloured cells show.
        for (int row = 1; row <= kScreenRows; ++row) {
            // Neighbouring rows differ in both colours, and rows 16 apart repeat a pair but not a
            // letter: rows 8 and 24 are both 8 on 0, with 'i' and 'y'.
            console.setColour(row % 16, row % 8);
            console.placeCursor(row, 1);
            // Exactly one row's width goes out with no line end. A line end after row 25 would
            // move the screen up and spoil the pattern.
            console.printText(std::string(kScreenColumns, static_cast<char>('a' + row)),
                              LineEnd::No);
        }
        // No row of the pattern is 7 on 0, so text that brought the current colour into its cells
        // would fail the colour check.
        console.setColour(7, 0);
        // Numbers 1 and 3 leave 2 unused, so closing must not stop at the first number without a
        // file.
        files.openFile(directory + "/USERS.DAT", FileMode::Random, 1, 256);
        files.openFile(directory + "/MCONF.DAT", FileMode::Random, 3, 256);
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    int finish(const ProgramEnd& end, std::chrono::milliseconds pause = 0ms) {
        // The snapshot is taken just before the end runs, so a test must place its cursor and make
        // its screen changes before calling this.
        before = console.screen();
        return finishProgram(console, files, end, pause);
    }
    void expectFilesClosed() {
        EXPECT_FALSE(files.isOpen(1));
        EXPECT_FALSE(files.isOpen(3));
    }
    void expectColoursUnchanged() {
        for (int row = 1; row <= kScreenRows; ++row) {
            for (int column = 1; column <= kScreenColumns; ++column) {
                // ASSERT leaves only this helper: the first differing cell stops the scan, and the
                // calling test carries on.
                ASSERT_EQ(shown().cell(row, column).attribute, before.cell(row, column).attribute)
                    << "row " << row << ", column " << column;
            }
        }
    }
    const Screen& shown() const { return backend.lastFrame; }
    // The row as it stood before, with `text` written over it from `column` on.
    std::string rowWith(int row, int column, const std::string& text) const {
        // Columns count from 1 and string positions from 0: column 10 starts at position 9, so
        // "*Break*" covers columns 10 to 16.
        return before.rowText(row).replace(column - 1, text.size(), text);
    }

    std::string directory;
    RecordingBackend backend;
    Console console{backend};
    FileTable files;
    Screen before;
};

TEST_F(ProgramEndTest, TheReportIsWrittenIntoTheCellsOnANewLineWithoutChangingColours) {
    // The cursor stands mid-row, so the report needs a line end first: from row 5 it goes to row
    // 6, and its own line end leaves the cursor on row 7.
    console.placeCursor(5, 10);
    EXPECT_EQ(finish(kFileNotFound), 0);
    EXPECT_EQ(shown(), console.screen()) << "the last state is on the terminal";
    EXPECT_EQ(shown().rowText(5), before.rowText(5));
    EXPECT_EQ(shown().rowText(6), rowWith(6, 1, kReportLine));
    EXPECT_EQ(shown().rowText(7), before.rowText(7));
    expectColoursUnchanged();
    EXPECT_EQ(shown().cursorRow(), 7);
    EXPECT_EQ(shown().cursorColumn(), 1);
    EXPECT_EQ(backend.plainOutput, "");
    EXPECT_EQ(backend.keyWaits, 0) << "no prompt when not at a terminal";
    expectFilesClosed();
}

TEST_F(ProgramEndTest, ALineEndOnTheBottomRowMovesTheWholeScreenUp) {
    console.placeCursor(25, 30);
    finish(kFileNotFound);
    // Two line ends on row 25: every row moved up twice, the report on row 24.
    for (int row = 1; row <= 23; ++row) {
        EXPECT_EQ(shown().rowText(row), before.rowText(row + 2)) << "row " << row;
        EXPECT_EQ(shown().cell(row, 1).attribute, before.cell(row + 2, 1).attribute);
    }
    const std::string report = shown().rowText(24);
    EXPECT_EQ(report.substr(0, sizeof kReportLine - 1), kReportLine);
    // The 26 cells after the 54-character report are blank here, whereas on a row already on the
    // screen the old letters stay behind the text.
    EXPECT_EQ(report.substr(sizeof kReportLine - 1), std::string(80 - 54, ' '))
        << "the row that came in at the bottom was blank";
    EXPECT_EQ(shown().cursorRow(), 25);
    EXPECT_EQ(shown().cursorColumn(), 1);
}

TEST_F(ProgramEndTest, WithoutAScreenTheReportIsPlainTextWithCarriageReturnLineFeeds) {
    backend.screenShown = false;
    // A small address is padded with zeros in both halves: 0xFF becomes 0000:00FF.
    EXPECT_EQ(finish(ProgramEnd{ProgramEnd::Kind::Fatal, ErrorCode::DiskFull, 0xFF}), 0);
    EXPECT_EQ(backend.plainOutput, "\r\nDisk full in module VELDOR20 at address 0000:00FF\r\n");
    EXPECT_EQ(console.screen(), before) << "the screen model is left alone";
    EXPECT_EQ(backend.frames, 0);
    expectFilesClosed();
}

TEST_F(ProgramEndTest, AtATerminalThePromptWaitsForOneFreshKey) {
    backend.interactiveTerminal = true;
    backend.keyAfterDiscard = true;
    backend.typeKeys("typed ahead");
    // From row 10 the report lands on row 11 and its line end moves to 12. The prompt's leading
    // line end moves to 13, and the one after the key to 14.
    console.placeCursor(10, 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(finish(kFileNotFound, 50ms), 0);
    // Only the lower bound is checked, so a slow machine cannot fail the test; the steady clock is
    // not affected by changes to the system time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms) << "the prompt stands a moment";

    EXPECT_EQ(shown().rowText(11), rowWith(11, 1, kReportLine));
    // The report's own line end, then the prompt's: one row left as it was between them.
    EXPECT_EQ(shown().rowText(12), before.rowText(12));
    EXPECT_EQ(shown().rowText(13), rowWith(13, 1, kPrompt));
    EXPECT_EQ(shown().cursorRow(), 14);
    EXPECT_EQ(shown().cursorColumn(), 1);
    expectColoursUnchanged();
    EXPECT_EQ(backend.keyWaits, 1);
    EXPECT_EQ(backend.waitingKeys(), 0u) << "the answer is read, the keys typed ahead dropped";
    // Report shown, prompt shown, keys dropped, one key read, the last line end shown.
    EXPECT_EQ(backend.events,
              (std::vector<std::string>{"present", "present", "discard", "read", "present"}));
    expectFilesClosed();
}

TEST_F(ProgramEndTest, TheEndOfInputDuringThePromptEndsTheWait) {
    backend.interactiveTerminal = true;
    // keyAfterDiscard stays false and nothing is typed, so the read finds an empty queue. The wait
    // is still counted and the last line end still written, which puts the cursor on row 14.
    console.placeCursor(10, 1);
    EXPECT_EQ(finish(kFileNotFound), 0);  // the scripted input has run dry: no throw
    EXPECT_EQ(backend.keyWaits, 1);
    EXPECT_EQ(shown().rowText(13), rowWith(13, 1, kPrompt));
    EXPECT_EQ(shown().cursorRow(), 14);
}

TEST_F(ProgramEndTest, BreakIsWrittenAtTheCursorWithNoLineEndBeforeIt) {
    console.placeCursor(5, 10);
    EXPECT_EQ(finish(kBreak), 0);
    EXPECT_EQ(shown().rowText(5), rowWith(5, 10, "*Break*"));
    EXPECT_EQ(shown().cursorRow(), 5);
    // Seven characters from column 10 leave the cursor at 17. Without a prompt no line end follows
    // on the screen.
    EXPECT_EQ(shown().cursorColumn(), 17);
    expectColoursUnchanged();
    expectFilesClosed();
    EXPECT_EQ(backend.keyWaits, 0);
}

TEST_F(ProgramEndTest, BreakAtATerminalIsFollowedByThePrompt) {
    backend.interactiveTerminal = true;
    console.placeCursor(5, 10);
    finish(kBreak);
    EXPECT_EQ(shown().rowText(5), rowWith(5, 10, "*Break*"));
    // "*Break*" has no line end of its own here, so the prompt's leading one brings it to the very
    // next row, with no row between as after the report.
    EXPECT_EQ(shown().rowText(6), rowWith(6, 1, kPrompt));
    EXPECT_EQ(backend.keyWaits, 1);
}

TEST_F(ProgramEndTest, BreakWithoutAScreenIsAPlainLine) {
    backend.screenShown = false;
    finish(kBreak);
    // Plain output does close the line, unlike the same text written into the screen's cells.
    EXPECT_EQ(backend.plainOutput, "*Break*\r\n");
    expectFilesClosed();
}

TEST_F(ProgramEndTest, ANormalEndWritesNothingAndShowsTheLastScreen) {
    backend.interactiveTerminal = true;
    backend.typeKeys("x");
    console.placeCursor(24, 1);
    EXPECT_EQ(finish(kNormal), 0);
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(backend.plainOutput, "");
    EXPECT_EQ(backend.keyWaits, 0) << "no prompt after a normal end";
    // The key typed ahead is still queued: a normal end neither reads nor discards keys.
    EXPECT_EQ(backend.waitingKeys(), 1u);
    expectFilesClosed();
}

// A back end that has lost its terminal: every frame fails.
class LostTerminal : public ScriptedBackend {
  public:
    void present(const Screen&) override { endProgram(); }
};

TEST(ProgramEndLostTerminal, AFailingBackEndDoesNotEscapeTheEnd) {
    LostTerminal backend;
    // With a terminal claimed, the fatal and break ends take the path that includes the prompt, so
    // failing frames are met there too.
    backend.interactiveTerminal = true;
    Console console(backend);
    FileTable files;
    // The three ends run in turn on one console, so each must return 0 even after an earlier one
    // has already failed to show its frames.
    for (const ProgramEnd& end : {kFileNotFound, kBreak, kNormal}) {
        EXPECT_EQ(finishProgram(console, files, end, 0ms), 0);
    }
}

}  // namespace
}  // namespace veldor
