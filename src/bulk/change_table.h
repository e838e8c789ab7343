#pragma once
// The changes the lines of a settings text give, one a (user, conference) pair, in one table
// that grows as they come, then put into the entries' order with the pairs given twice found.
// Memory grows with the pairs (SettingChange, 24 bytes each), up to a bound.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "data/conference_entries.h"

namespace veldor {

struct SettingChange {
    // The entry's place among all the board's entries: (user - 1) * conferenceCount +
    // conference index - 1. In this order the changes go user after user, as the file does.
    std::uint64_t entry = 0;
    std::uint32_t line = 0;  // the line that gives it (the largest value past that)
    std::int32_t lastRead = 0;
    std::int16_t queued = 0;
    std::int16_t access = 0;
    std::int16_t auxWord = 0;
    EntryFields fields;  // the fields the line sets
};
static_assert(sizeof(SettingChange) == 24);

// The changes in the order the lines gave them, in one table that grows as they come. It grows
// by realloc, which for a table this large moves the pages rather than copying them: the table is
// never held twice, and memory is taken only for the changes written into it.
class ChangeTable {
  public:
    // `memoryLimit`: the bytes the changes may take; past it, "Out of memory".
    explicit ChangeTable(std::uint64_t memoryLimit) : memoryLimit_(memoryLimit) {}

    void add(const SettingChange& change) {
        if (count_ == capacity_) grow();
        if (count_ > 0 && change.entry <= changes_.get()[count_ - 1].entry) increasing_ = false;
        changes_.get()[count_++] = change;
    }
    std::size_t size() const { return count_; }

    // Puts the changes into the entries' order (a file in the report's order already is, and is
    // not sorted again) and gives the lines that name an entry an earlier line named: the
    // `limit` lowest of them, in line order.
    struct Repeat {
        std::uint64_t entry = 0;
        std::uint32_t firstLine = 0;  // the first line that named the entry
        std::uint32_t line = 0;
    };
    std::vector<Repeat> finish(std::size_t limit);
    // After finish.
    std::span<const SettingChange> changes() const { return {changes_.get(), count_}; }

  private:
    void grow();
    struct Release {
        void operator()(SettingChange* changes) const noexcept;
    };
    std::uint64_t memoryLimit_;
    std::unique_ptr<SettingChange[], Release> changes_;
    std::size_t count_ = 0;
    std::size_t capacity_ = 0;
    bool increasing_ = true;  // every entry so far after the one before
};

}  // namespace veldor
