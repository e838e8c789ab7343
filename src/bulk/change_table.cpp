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
    if (increasing_) return repeats;
    SettingChange* const begin = changes_.get();
    std::sort(begin, begin + count_, [](const SettingChange& a, const SettingChange& b) {
        return a.entry != b.entry ? a.entry < b.entry : a.line < b.line;
    });
    for (std::size_t i = 1; i < count_ && repeats.size() < limit; ++i) {
        if (begin[i].entry == begin[i - 1].entry) {
            repeats.push_back({begin[i].entry, begin[i - 1].line, begin[i].line});
        }
    }
    return repeats;
}

}  // namespace veldor
