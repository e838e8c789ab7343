// The journal's bytes written and read back: the exact layout of a record, every change read
// back as it was written (each way a run's bytes are kept), every cut of the file and every
// flipped byte found at its record and nothing taken from there on, and each kind of record
// that no writer makes refused at its place.

#include "journal/journal_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/byte_order.h"
#include "journal/crc32c.h"
#include "journal/journal_reader.h"

namespace veldor {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Crc32c, KnownValues) {
    const std::string digits = "123456789";
    const Bytes bytes(digits.begin(), digits.end());
    EXPECT_EQ(crc32c(bytes), 0xE3069283u);
    EXPECT_EQ(crc32c(Bytes(32, 0)), 0x8A9136AAu);
    EXPECT_EQ(crc32c(Bytes(32, 0xFF)), 0x62A8AB43u);
    // Continued in two parts, and over every split of a longer text, it is the same.
    Bytes longer;
    for (int i = 0; i < 100; ++i) longer.push_back(static_cast<std::uint8_t>(i * 7));
    for (std::size_t split = 0; split <= longer.size(); ++split) {
        const std::span<const std::uint8_t> all(longer);
        EXPECT_EQ(crc32c(all.subspan(split), crc32c(all.first(split))), crc32c(all)) << split;
    }
}

ChangeHeader header(std::uint64_t id, std::int64_t conferences = 3, std::int64_t fileAreas = 2) {
    return {id, 1'700'000'000 + static_cast<std::int64_t>(id), 1000, "sysop", "--network NetA --on",
            conferences, fileAreas};
}

Bytes entry(std::int16_t queued, std::int16_t access, std::int32_t lastRead, std::int16_t aux) {
    Bytes bytes(10);
    storeInt16(std::span(bytes).subspan(0, 2), queued);
    storeInt16(std::span(bytes).subspan(2, 2), access);
    storeInt32(std::span(bytes).subspan(4, 4), lastRead);
    storeInt16(std::span(bytes).subspan(8, 2), aux);
    return bytes;
}

TEST(JournalFormat, RecordLayout) {
    Bytes out;
    appendJournalStart(out, {"/srv/bbs/data", 1});
    ASSERT_EQ(std::string(out.begin(), out.begin() + 8), "VLDRJNL1");
    // The board record: length 8 + 4 + 13, type 1, then the lowest id kept and the path.
    const std::span<const std::uint8_t> board = std::span(out).subspan(8);
    EXPECT_EQ(loadUint32(board.subspan(4, 4)), 25u);
    EXPECT_EQ(board[8], 1);
    EXPECT_EQ(loadUint64(board.subspan(9, 8)), 1u);
    EXPECT_EQ(loadUint32(board.subspan(17, 4)), 13u);
    EXPECT_EQ(std::string(board.begin() + 21, board.end()), "/srv/bbs/data");
    EXPECT_EQ(loadUint32(board.first(4)), crc32c(board.subspan(4)));

    // One run of one entry, before given and after given: id, user, count, offset, length,
    // form 0, ten bytes, ten bytes.
    const std::size_t writesAt = out.size();
    WritesRecords writes(out, 7);
    writes.add(2, 10, entry(0, 0, 5, 0), entry(1, 0, 90, 0));
    writes.close();
    const std::span<const std::uint8_t> record = std::span(out).subspan(writesAt);
    EXPECT_EQ(record[8], 3);
    EXPECT_EQ(loadUint32(record.subspan(4, 4)), 8u + 8 + 4 + 4 + 2 + 1 + 20);
    EXPECT_EQ(loadUint64(record.subspan(9, 8)), 7u);
    EXPECT_EQ(loadUint64(record.subspan(17, 8)), 2u);
    EXPECT_EQ(loadUint32(record.subspan(25, 4)), 1u);
    EXPECT_EQ(loadUint32(record.subspan(29, 4)), 10u);
    EXPECT_EQ(record[33] | record[34] << 8, 10);
    EXPECT_EQ(record[35], 0);
    EXPECT_EQ(Bytes(record.begin() + 36, record.begin() + 46), entry(0, 0, 5, 0));
    EXPECT_EQ(Bytes(record.begin() + 46, record.end()), entry(1, 0, 90, 0));
}

// A journal of three changes: the first complete over two users whose runs repeat (so that
// they are kept as zero and as last time's), the second cut off, the third complete with a run
// longer than a piece, over a board of 2,100 conferences.
struct Sample {
    Bytes bytes;
    struct Run {
        std::uint64_t change;
        std::int64_t user;
        std::uint32_t offset;
        Bytes before, after;
    };
    std::vector<Run> runs;
};

Sample sampleJournal() {
    Sample sample;
    Bytes& out = sample.bytes;
    appendJournalStart(out, {"/srv/bbs/data", 1});
    const auto add = [&](WritesRecords& writes, std::uint64_t change, std::int64_t user,
                         std::uint32_t offset, Bytes before, Bytes after) {
        writes.add(user, offset, before, after);
        sample.runs.push_back({change, user, offset, std::move(before), std::move(after)});
    };
    appendBegin(out, header(1));
    {
        WritesRecords writes(out, 1);
        Bytes zero = entry(0, 0, 0, 0), on = entry(1, 0, 100, 0);
        add(writes, 1, 1, 0, zero, on);
        add(writes, 1, 2, 0, zero, on);  // zero before, after as last time
        add(writes, 1, 2, 20, entry(1, 1, 7, -1), entry(0, 0, 7, -1));
        add(writes, 1, 3, 0, entry(0, 0, 3, 0), on);
        writes.close();
    }
    appendComplete(out, 1);
    appendBegin(out, header(2));
    {
        WritesRecords writes(out, 2);
        add(writes, 2, 1, 30, Bytes{1, 0}, Bytes{2, 0});  // a file-area word
        writes.close();
    }
    appendBegin(out, header(5, 2100, 0));
    {
        WritesRecords writes(out, 5);
        Bytes before(20000), after(20000);
        for (std::size_t i = 0; i < before.size(); ++i) {
            before[i] = static_cast<std::uint8_t>(i);
            after[i] = static_cast<std::uint8_t>(i * 3);
        }
        add(writes, 5, 4, 100, before, after);
        writes.close();
    }
    appendComplete(out, 5);
    return sample;
}

// The runs of `contents` with their bytes, pieces joined again where one follows the other.
std::vector<Sample::Run> runsOf(const JournalContents& contents) {
    std::vector<Sample::Run> runs;
    for (const JournalChange& change : contents.changes) {
        for (const JournalRun& run : change.runs) {
            const auto before = contents.before(run);
            const auto after = contents.after(run);
            if (!runs.empty() && runs.back().change == change.header.id &&
                runs.back().user == run.user &&
                runs.back().offset + runs.back().before.size() == run.offset) {
                runs.back().before.insert(runs.back().before.end(), before.begin(), before.end());
                runs.back().after.insert(runs.back().after.end(), after.begin(), after.end());
                continue;
            }
            runs.push_back({change.header.id, run.user, run.offset, Bytes(before.begin(), before.end()),
                            Bytes(after.begin(), after.end())});
        }
    }
    return runs;
}

bool operator==(const Sample::Run& a, const Sample::Run& b) {
    return a.change == b.change && a.user == b.user && a.offset == b.offset &&
           a.before == b.before && a.after == b.after;
}

TEST(JournalFormat, ReadsBackWhatWasWritten) {
    const Sample sample = sampleJournal();
    const JournalContents contents = readJournal(sample.bytes);
    ASSERT_FALSE(contents.damage) << contents.damage->what;
    ASSERT_TRUE(contents.board);
    EXPECT_EQ(contents.board->dataDirectory, "/srv/bbs/data");
    ASSERT_EQ(contents.changes.size(), 3u);
    EXPECT_EQ(contents.changes[0].header, header(1));
    EXPECT_TRUE(contents.changes[0].complete);
    EXPECT_FALSE(contents.changes[1].complete);
    EXPECT_EQ(contents.changes[2].header, header(5, 2100, 0));
    EXPECT_TRUE(contents.changes[2].complete);
    EXPECT_EQ(contents.changes[2].runs.size(), 2u);  // cut at 16,000 bytes
    EXPECT_TRUE(runsOf(contents) == sample.runs);
    EXPECT_EQ(contents.intactEnd, sample.bytes.size());
    // The repeated bytes were not kept again: user 2's first run reads its zeros and user 1's
    // bytes after.
    const std::vector<JournalRun>& first = contents.changes[0].runs;
    EXPECT_EQ(first[1].beforeAt, JournalRun::kZeros);
    EXPECT_EQ(first[1].afterAt, first[0].afterAt);
    EXPECT_EQ(first[3].afterAt, first[0].afterAt);

    // Written again, it reads the same.
    const Bytes again = writeJournal(*contents.board, contents.changes, contents);
    const JournalContents reread = readJournal(again);
    EXPECT_FALSE(reread.damage);
    EXPECT_TRUE(runsOf(reread) == sample.runs);
}

// Where the record that a byte of the sample lies in begins.
std::vector<std::uint64_t> recordStarts(const Bytes& bytes) {
    std::vector<std::uint64_t> starts;
    for (std::uint64_t at = 8; at < bytes.size();) {
        starts.push_back(at);
        at += kRecordHeaderLength + loadUint32(std::span(bytes).subspan(at + 4, 4));
    }
    return starts;
}

std::uint64_t recordOf(const std::vector<std::uint64_t>& starts, std::uint64_t at) {
    std::uint64_t start = 0;
    for (const std::uint64_t s : starts) {
        if (s <= at) start = s;
    }
    return start;
}

TEST(JournalFormat, EveryCutIsFoundAndWhatCameBeforeStands) {
    const Sample sample = sampleJournal();
    const std::vector<std::uint64_t> starts = recordStarts(sample.bytes);
    const std::vector<Sample::Run> all = runsOf(readJournal(sample.bytes));
    // Every length through the small records, then a cut every few bytes through the long one.
    for (std::size_t length = 0; length < sample.bytes.size(); length += length < 600 ? 1 : 61) {
        const JournalContents cut =
            readJournal(Bytes(sample.bytes.begin(), sample.bytes.begin() + length));
        const bool atRecord = length == 0 || length == 8 ||
                              std::find(starts.begin(), starts.end(), length) != starts.end();
        if (atRecord) {
            EXPECT_FALSE(cut.damage) << length;
            continue;
        }
        ASSERT_TRUE(cut.damage) << length;
        EXPECT_TRUE(cut.damage->cutShort) << length;
        EXPECT_EQ(cut.damage->offset, length < 8 ? 0 : recordOf(starts, length)) << length;
        EXPECT_EQ(cut.intactEnd, cut.damage->offset) << length;
        // The runs read are the first ones written, none of them changed.
        const std::vector<Sample::Run> runs = runsOf(cut);
        ASSERT_LE(runs.size(), all.size());
        for (std::size_t i = 0; i + 1 < runs.size(); ++i) EXPECT_TRUE(runs[i] == all[i]) << length;
    }
}

TEST(JournalFormat, EveryFlippedByteIsFoundAtItsRecord) {
    const Sample sample = sampleJournal();
    const std::vector<std::uint64_t> starts = recordStarts(sample.bytes);
    for (std::size_t at = 0; at < sample.bytes.size(); at += at < 600 ? 1 : 61) {
        Bytes flipped = sample.bytes;
        flipped[at] ^= 0x10;
        const JournalContents contents = readJournal(flipped);
        ASSERT_TRUE(contents.damage) << at;
        // A flipped length may make the record seem to run past the end, or be refused as too
        // long: it is found at its record all the same.
        EXPECT_EQ(contents.damage->offset, at < 8 ? 0 : recordOf(starts, at)) << at;
        for (const JournalChange& change : contents.changes) {
            for (const JournalRun& run : change.runs) {
                EXPECT_LT(run.beforeAt == JournalRun::kZeros ? 0 : run.beforeAt,
                          contents.damage->offset)
                    << at;
            }
        }
    }
}

struct RefusedCase {
    const char* name;
    std::function<void(Bytes&)> build;  // after the journal's start
    const char* what;
};

TEST(JournalFormat, RecordsNoWriterMakesAreRefused) {
    const std::vector<RefusedCase> cases = {
        {"a second board record",
         [](Bytes& out) {
             Bytes start;
             appendJournalStart(start, {"/x", 1});
             out.insert(out.end(), start.begin() + 8, start.end());
         },
         "a second board record"},
        {"writes of a change never begun",
         [](Bytes& out) {
             WritesRecords writes(out, 3);
             writes.add(1, 0, entry(0, 0, 0, 0), entry(1, 0, 0, 0));
             writes.close();
         },
         "writes of no open change"},
        {"a change completed twice",
         [](Bytes& out) {
             appendBegin(out, header(1));
             appendComplete(out, 1);
             appendComplete(out, 1);
         },
         "the end of no open change"},
        {"an id that does not grow",
         [](Bytes& out) {
             appendBegin(out, header(4));
             appendBegin(out, header(4));
         },
         "change 4 out of order"},
        {"a run past the record's end",
         [](Bytes& out) {
             appendBegin(out, header(1));
             WritesRecords writes(out, 1);
             writes.add(1, 30, entry(0, 0, 0, 0), entry(1, 0, 0, 0));  // record of 34 bytes
             writes.close();
         },
         "a write out of form"},
        {"a run inside an entry",
         [](Bytes& out) {
             appendBegin(out, header(1));
             WritesRecords writes(out, 1);
             writes.add(1, 4, Bytes{1, 2}, Bytes{3, 4});
             writes.close();
         },
         "a write out of form"},
    };
    for (const RefusedCase& refused : cases) {
        Bytes out;
        appendJournalStart(out, {"/srv/bbs/data", 1});
        const std::size_t start = out.size();
        refused.build(out);
        const JournalContents contents = readJournal(out);
        ASSERT_TRUE(contents.damage) << refused.name;
        EXPECT_EQ(contents.damage->what, refused.what) << refused.name;
        EXPECT_FALSE(contents.damage->cutShort) << refused.name;
        EXPECT_GE(contents.damage->offset, start) << refused.name;
    }
    // Not a journal at all.
    const std::string text = "user\tconference\tqueued\n";
    const JournalContents other = readJournal(Bytes(text.begin(), text.end()));
    ASSERT_TRUE(other.damage);
    EXPECT_EQ(other.damage->what, "not a journal");
    EXPECT_EQ(other.damage->offset, 0u);
    EXPECT_FALSE(other.board);
}

}  // namespace
}  // namespace veldor
