#include "data/record_writes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace veldor {
namespace {

using Ranges = std::vector<RecordRange>;
using Bytes = std::vector<std::uint8_t>;

TEST(RecordWrites, EntryRunsJoinNeighboursAndTakeAConferenceGivenTwiceOnce) {
    const std::vector<std::int64_t> conferences = {1, 2, 3, 5, 5, 7, 8};
    EXPECT_EQ(entryRuns(conferences), (Ranges{{0, 30}, {40, 10}, {60, 20}}));
    EXPECT_EQ(entryRuns({}), Ranges{});
}

TEST(RecordWrites, RangesMustLieOnBoundariesInOrderAndApart) {
    const SettingsLayout layout{4, 3};  // entries 0..40, words 40..46
    const struct {
        Ranges ranges;
        bool valid;
    } cases[] = {
        {{}, true},
        {{{0, 40}, {40, 6}}, false},  // neighbours are one range
        {{{0, 46}}, true},
        {{{10, 10}, {30, 12}}, true},  // an entry and a word
        {{{42, 2}}, true},
        {{{5, 10}}, false},            // inside an entry
        {{{40, 3}}, false},            // inside a word
        {{{40, 8}}, false},            // past the record
        {{{20, 10}, {0, 10}}, false},  // out of order
        {{{0, 0}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validRanges(layout, c.ranges), c.valid)
            << (c.ranges.empty() ? -1 : c.ranges[0].offset);
    }
}

// Runs of changed neighbours, never joined across two ranges read apart; the words among the
// file-area words count two bytes at a time.
TEST(RecordWrites, OnlyTheChangedEntriesAndWordsAreWritten) {
    const SettingsLayout layout{6, 3};
    const Ranges read = {{0, 30}, {30, 20}, {60, 6}};  // entries 1-3, 4-5, the three words
    Bytes before(56, 0);
    Bytes after = before;
    after[5] = 1;       // entry 1
    after[19] = 1;      // entry 2
    after[29] = 1;      // entry 3: a run of three, up to the end of the first range
    after[30] = 1;      // entry 4: the next range, written apart
    after[50 + 3] = 1;  // the second word
    EXPECT_EQ(rangesToWrite(layout, read, before, after, WriteUnits::Changed),
              (Ranges{{0, 30}, {30, 10}, {62, 2}}));
    EXPECT_EQ(rangesToWrite(layout, read, before, before, WriteUnits::Changed), Ranges{});
    EXPECT_EQ(rangesToWrite(layout, read, before, before, WriteUnits::Every), read);
}

// A change that keeps the pointer writes the queued and access words of each entry alone, each
// entry a write of its own; the file-area words go as they are.
TEST(RecordWrites, TheQueuedAndAccessPartOfEachEntryIsItsFirstFourBytes) {
    const SettingsLayout layout{4, 3};  // entries 0..40, words 40..46
    const Ranges ranges = {{10, 20}, {30, 14}};
    EXPECT_EQ(entryParts(layout, ranges, EntryPart::Whole), ranges);
    EXPECT_EQ(entryParts(layout, ranges, EntryPart::QueuedAndAccess),
              (Ranges{{10, 4}, {20, 4}, {30, 4}, {40, 4}}));
    EXPECT_EQ(entryParts(layout, Ranges{}, EntryPart::QueuedAndAccess), Ranges{});
    // Cut at the pages as any write is: four bytes that cross a page stay one write.
    EXPECT_EQ(cutAtPages(layout, 4094, {0, 4}), (Ranges{{0, 4}}));
}

TEST(RecordWrites, ARecordTheFileDoesNotHoldWholeIsWrittenToItsEnd) {
    const SettingsLayout layout{10, 2};  // 104 bytes
    const std::int64_t start = 208;      // user 3's record
    const struct {
        const char* name;
        std::int64_t fileLength;
        Ranges toWrite;
        bool complete;
        std::vector<RecordWrite> writes;
    } cases[] = {
        {"whole", 312, {{0, 10}, {50, 20}}, false, {{{0, 10}, false}, {{50, 20}, false}}},
        {"longer still", 9'999, {{90, 10}}, true, {{{90, 10}, false}}},
        {"past the end", 0, {{50, 10}}, false, {{{0, 104}, true}}},
        {"from the end of the file",
         208 + 60,
         {{10, 10}},
         false,
         {{{10, 10}, false}, {{60, 44}, true}}},
        {"a range across the end joins the last write",
         208 + 55,
         {{10, 10}, {50, 20}},
         false,
         {{{10, 10}, false}, {{50, 54}, true}}},
        {"a range that ends where the file does stays a write inside it",
         208 + 60,
         {{50, 10}},
         false,
         {{{50, 10}, false}, {{60, 44}, true}}},
        // The file ends inside entry 3, which is not written: its bytes in the file are kept.
        {"the end inside an entry", 208 + 25, {{80, 10}}, false, {{{25, 79}, true}}},
        {"nothing changed", 208 + 25, {}, false, {}},
        {"nothing changed, completed", 208 + 25, {}, true, {{{25, 79}, true}}},
        {"nothing changed, whole", 312, {}, true, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recordWrites(layout, c.toWrite, start, c.fileLength, c.complete), c.writes)
            << c.name;
    }
}

// Every part ends where an entry or a word ends, and crosses at most one page boundary of the
// file, inside its first entry: a write cut short at a page boundary leaves no entry half
// written, except in the one entry a part begins with.
TEST(RecordWrites, WritesAreCutBeforeEachPageTheyCross) {
    const struct {
        SettingsLayout layout;
        std::int64_t recordStart;
        RecordRange range;
    } cases[] = {
        {{3'000, 0}, 0, {0, 30'000}},
        {{3'000, 4}, 30'008, {0, 30'008}},
        {{3'000, 4}, 30'008, {19'990, 10'018}},
        {{1, 5'000}, 4'000, {10, 10'000}},  // words across the pages
        {{500, 0}, 0, {4'000, 200}},
        {{500, 0}, 0, {10, 10}},
    };
    for (const auto& c : cases) {
        const Ranges parts = cutAtPages(c.layout, c.recordStart, c.range);
        ASSERT_FALSE(parts.empty());
        std::int64_t at = c.range.offset;
        const std::int64_t entries = c.layout.conferenceCount * kConferenceEntryLength;
        for (const RecordRange& part : parts) {
            EXPECT_EQ(part.offset, at);
            EXPECT_GT(part.length, 0);
            at = part.end();
            const std::int64_t first = c.recordStart + part.offset;
            const std::int64_t last = c.recordStart + part.end() - 1;
            const std::int64_t crossed = last / kWritePage - first / kWritePage;
            EXPECT_LE(crossed, 1) << "part at " << part.offset;
            if (crossed == 1) {
                const std::int64_t unit =
                    part.offset < entries ? kConferenceEntryLength : kFileAreaEntryLength;
                EXPECT_LT(last / kWritePage * kWritePage - first, unit)
                    << "the page begins past the part's first entry, at " << part.offset;
            }
        }
        EXPECT_EQ(at, c.range.end());
    }
}

// The cut before a page falls exactly at the start of the entry (or word) the page begins in:
// a part the system stops at that page leaves its first entry alone half written, and a kill
// between two parts none. Each place in an entry a page can begin at, from the record's bytes.
TEST(RecordWrites, TheCutBeforeAPageFallsAtTheStartOfTheEntryThePageBeginsIn) {
    const struct {
        const char* text;
        SettingsLayout layout;
        std::int64_t recordStart;
        RecordRange range;
        Ranges parts;
    } cases[] = {
        {"pages at 4,096 and 8,192, each 6 bytes into an entry", {3'000, 0}, 0, {0, 10'000},
         {{0, 4'090}, {4'090, 4'100}, {8'190, 1'810}}},
        {"the page at an entry's first byte: the cut is the page", {1'000, 0}, 6, {4'000, 200},
         {{4'000, 90}, {4'090, 110}}},
        {"the page at an entry's last byte", {1'000, 0}, 7, {4'000, 200},
         {{4'000, 80}, {4'080, 120}}},
        {"the page at a word's second byte", {1, 5'000}, 4'001, {10, 200}, {{10, 84}, {94, 116}}},
        {"the page at a word's first byte", {1, 5'000}, 4'000, {10, 200}, {{10, 86}, {96, 114}}},
        {"the page in the last entry, the words after it", {410, 3}, 0, {4'000, 106},
         {{4'000, 90}, {4'090, 16}}},
        {"a range that begins with the entry the page is in", {3'000, 0}, 0, {4'090, 20},
         {{4'090, 20}}},
        {"a range that begins just after it", {3'000, 0}, 0, {4'100, 8'192},
         {{4'100, 4'090}, {8'190, 4'090}, {12'280, 12}}},
        {"a range inside one page", {3'000, 0}, 0, {10, 10}, {{10, 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cutAtPages(c.layout, c.recordStart, c.range), c.parts);
    }
}

}  // namespace
}  // namespace veldor
