#include "bulk/change_table.h"

#include <algorithm>
#include <cstdlib>

#include "system/program_end.h"

namespace veldor {

void ChangeTable::Release::operator()(SettingChange* changes) const noexcept {
    std::free(changes);
}

void ChangeTable::grow() {
    constexpr std::size_t kFirst = std::size_t{1} << 16;
    const std::uint64_t most = memoryLimit_ / sizeof(SettingChange);
    const std::size_t capacity = static_cast<std::size_t>(
        std::min<std::uint64_t>(capacity_ == 0 ? kFirst : std::uint64_t{capacity_} * 2, most));
    if (capacity <= count_) fatalError(ErrorCode::OutOfMemory);
    void* grown = std::realloc(changes_.get(), capacity * sizeof(SettingChange));
    if (grown == nullptr) fatalError(ErrorCode::OutOfMemory);
    changes_.release();
    changes_.reset(static_cast<SettingChange*>(grown));
    capacity_ = capacity;
}

std::vector<ChangeTable::Repeat> ChangeTable::finish(std::size_t limit) {
    std::vector<Repeat> repeats;
    if (increasing_ || limit == 0) return repeats;
    SettingChange* const begin = changes_.get();
    std::sort(begin, begin + count_, [](const SettingChange& a, const SettingChange& b) {
        return a.entry != b.entry ? a.entry < b.entry : a.line < b.line;
    });
    // The repeats come in the entries' order; the ones kept are the `limit` of the lowest lines,
    // held as a heap whose top is the highest line kept.
    const auto byLine = [](const Repeat& a, const Repeat& b) { return a.line < b.line; };
    std::uint32_t firstLine = 0;  // of the pair's run of lines: the line that gave it first
    for (std::size_t i = 1; i < count_; ++i) {
        if (begin[i].entry != begin[i - 1].entry) continue;
        if (i == 1 || begin[i - 2].entry != begin[i - 1].entry) firstLine = begin[i - 1].line;
        const Repeat repeat{begin[i].entry, firstLine, begin[i].line};
        if (repeats.size() < limit) {
            repeats.push_back(repeat);
            std::push_heap(repeats.begin(), repeats.end(), byLine);
        } else if (repeat.line < repeats.front().line) {
            std::pop_heap(repeats.begin(), repeats.end(), byLine);
            repeats.back() = repeat;
            std::push_heap(repeats.begin(), repeats.end(), byLine);
        }
    }
    std::sort_heap(repeats.begin(), repeats.end(), byLine);
    return repeats;
}

}  // namespace veldor
