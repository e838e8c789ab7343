#pragma once
// The fields of a run of a USERS.SUP record that a journal's change wrote: for every entry the
// run covers, its queued, access, lastRead and auxWord, and for every file-area word the word,
// each with its place and width, on a board of the change's shape. Pure.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "data/byte_order.h"
#include "journal/journal_format.h"

namespace veldor {

enum class FieldName : std::uint8_t { Queued, Access, LastRead, AuxWord, FileAreaWord };

// The field's name, as the report's columns name them ("lastRead"); "fileAreaWord".
std::string_view fieldWord(FieldName name);

struct FieldPlace {
    FieldName name = FieldName::Queued;
    std::int64_t unit = 0;    // the conference index (from 1), or the file area (from 1)
    std::uint32_t at = 0;     // the field's first byte in the run
    std::uint32_t width = 0;  // 2 or 4
};

// The field's value, a little-endian two's complement integer of its width.
inline std::int64_t fieldValue(std::span<const std::uint8_t> bytes, const FieldPlace& place) {
    const auto field = bytes.subspan(place.at, place.width);
    return place.width == 4 ? loadInt32(field) : loadInt16(field);
}

// Calls `each(place)` for every field of the `length` bytes from byte `offset` of a record of
// the change's shape, in the record's order; the run begins and ends where entries or words do.
template <typename Each>
void forEachField(const ChangeHeader& change, std::uint32_t offset, std::uint32_t length,
                  Each&& each) {
    constexpr FieldPlace kEntryFields[] = {{FieldName::Queued, 0, 0, 2},
                                           {FieldName::Access, 0, 2, 2},
                                           {FieldName::LastRead, 0, 4, 4},
                                           {FieldName::AuxWord, 0, 8, 2}};
    const auto entriesEnd = static_cast<std::uint64_t>(change.conferenceCount) * 10;
    for (std::uint64_t at = offset; at < std::uint64_t{offset} + length;) {
        const auto inRun = static_cast<std::uint32_t>(at - offset);
        if (at < entriesEnd) {
            for (FieldPlace place : kEntryFields) {
                place.unit = static_cast<std::int64_t>(at / 10) + 1;
                place.at += inRun;
                each(place);
            }
            at += 10;
        } else {
            each(FieldPlace{FieldName::FileAreaWord,
                            static_cast<std::int64_t>((at - entriesEnd) / 2) + 1, inRun, 2});
            at += 2;
        }
    }
}

// The conference column of a field, as the report numbers conferences (the index less one), or
// "fileArea N" for a file-area word.
std::string unitText(const FieldPlace& place);

}  // namespace veldor
