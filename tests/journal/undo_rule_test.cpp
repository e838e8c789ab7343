// The undo of one run a change wrote, field by field: put back where the file still holds what
// the change wrote, counted as back where it holds the value before, and left as the file has it
// (counted and listed) where someone changed it since; a field the change did not make
// different is never touched.

#include "journal/undo_rule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/byte_order.h"

namespace veldor {
namespace {

// A run of one entry and one file-area word: queued, access, lastRead, auxWord, the word.
struct Fields {
    std::int16_t queued, access;
    std::int32_t lastRead;
    std::int16_t auxWord, word;
};
std::vector<std::uint8_t> bytesOf(const Fields& f) {
    std::vector<std::uint8_t> bytes(12);
    storeInt16(std::span(bytes).subspan(0, 2), f.queued);
    storeInt16(std::span(bytes).subspan(2, 2), f.access);
    storeInt32(std::span(bytes).subspan(4, 4), f.lastRead);
    storeInt16(std::span(bytes).subspan(8, 2), f.auxWord);
    storeInt16(std::span(bytes).subspan(10, 2), f.word);
    return bytes;
}

TEST(UndoRule, PutsBackOnlyWhatTheFileStillHoldsAsTheChangeWroteIt) {
    ChangeHeader change;
    change.conferenceCount = 1;
    change.fileAreaCount = 1;
    // The change queued the conference and moved its pointer from 5 to 9.
    const Fields before{0, 0, 5, 0, 7}, after{1, 0, 9, 0, 7};
    const struct {
        const char* text;
        Fields now, undone;
        UndoCounts counts;
        std::vector<std::int64_t> movedNow;  // the values now of the fields left, in order
    } cases[] = {
        {"as the change wrote it", after, before, {2, 0, 0}, {}},
        {"undone already", before, before, {0, 2, 0}, {}},
        {"the pointer moved since: it stays", {1, 0, 12, 0, 7}, {0, 0, 12, 0, 7}, {1, 0, 1}, {12}},
        {"fields the change left as they were, changed since: never touched",
         {1, 1, 9, 3, 8}, {0, 1, 5, 3, 8}, {2, 0, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::uint8_t> current = bytesOf(c.now);
        UndoCounts counts;
        std::vector<MovedField> moved;
        undoRun(change, 3, 0, current, bytesOf(before), bytesOf(after), counts, moved, 10);
        EXPECT_EQ(current, bytesOf(c.undone));
        EXPECT_EQ(counts.putBack, c.counts.putBack);
        EXPECT_EQ(counts.alreadyBack, c.counts.alreadyBack);
        EXPECT_EQ(counts.moved, c.counts.moved);
        std::vector<std::int64_t> movedNow;
        for (const MovedField& field : moved) {
            EXPECT_EQ(field.user, 3);
            EXPECT_EQ(field.place.name, FieldName::LastRead);
            EXPECT_EQ(field.written, 9);
            EXPECT_EQ(field.before, 5);
            movedNow.push_back(field.now);
        }
        EXPECT_EQ(movedNow, c.movedNow);
    }
}

}  // namespace
}  // namespace veldor
