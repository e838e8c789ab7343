#pragma once
// What an undo makes of one run of a record that a change wrote, a three-way merge as for the
// screen's pending answers: each field the change made different is put back to its value
// before where the file still holds the value the change wrote; where the file holds the value
// before already (the change never got to it, or was undone), it is counted as back; anything
// else is a newer change, by another program or a later run, and stays as the file has it,
// counted and listed. Pure.

#include <cstdint>
#include <span>
#include <vector>

#include "journal/change_fields.h"

namespace veldor {

struct UndoCounts {
    std::int64_t putBack = 0;
    std::int64_t alreadyBack = 0;
    std::int64_t moved = 0;
};

// A field left as the file has it.
struct MovedField {
    std::int64_t user = 0;
    FieldPlace place;
    std::int64_t now = 0, written = 0, before = 0;
};

// `current` holds the run's bytes as the file holds them now, and is changed where the undo
// puts a field back. `moved` takes the fields left, up to `mostListed` of them in all.
void undoRun(const ChangeHeader& change, std::int64_t user, std::uint32_t offset,
             std::span<std::uint8_t> current, std::span<const std::uint8_t> before,
             std::span<const std::uint8_t> after, UndoCounts& counts,
             std::vector<MovedField>& moved, std::size_t mostListed);

}  // namespace veldor
