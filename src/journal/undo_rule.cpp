/*
 * Merges one run field by field, comparing three byte spans that must cover the same bytes, and
 * writes only into `current`. forEachField hands the places to a lambda, which adds a field to at
 * most one count. Counts and list are added to, not reset, so they can run on over several calls.
 */
#include "journal/undo_rule.h"

#include <algorithm>

namespace veldor {

void undoRun(const ChangeHeader& change, std::int64_t user, std::uint32_t offset,
             std::span<std::uint8_t> current, std::span<const std::uint8_t> before,
             std::span<const std::uint8_t> after, UndoCounts& counts,
             std::vector<MovedField>& moved, std::size_t mostListed) {
    forEachField(change, offset, static_cast<std::uint32_t>(current.size()),
                 [&](const FieldPlace& place) {
                     const auto was = before.subspan(place.at, place.width);
                     const auto written = after.subspan(place.at, place.width);
                     const auto now = current.subspan(place.at, place.width);
                     // A field written with the value it had enters no count: with 5 before,
                     // written and now, the next test would count it as put back.
                     if (std::equal(was.begin(), was.end(), written.begin())) return;
                     if (std::equal(now.begin(), now.end(), written.begin())) {
                         std::copy(was.begin(), was.end(), now.begin());
                         ++counts.putBack;
                     } else if (std::equal(now.begin(), now.end(), was.begin())) {
                         ++counts.alreadyBack;
                     } else {
                         ++counts.moved;
                         // Only the list is capped; the count goes on.
                         if (moved.size() < mostListed) {
                             moved.push_back({user, place, fieldValue(current, place),
                                              fieldValue(after, place), fieldValue(before, place)});
                         }
                     }
                 });
}

}  // namespace veldor
