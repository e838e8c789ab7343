#include "data/record_writes.h"

#include <algorithm>
#include <cstring>

namespace veldor {

namespace {

std::int64_t entriesEnd(const SettingsLayout& layout) {
    return layout.conferenceCount * kConferenceEntryLength;
}

// The width of the entry or word at byte `at` of the record.
std::int64_t unitAt(const SettingsLayout& layout, std::int64_t at) {
    return at < entriesEnd(layout) ? kConferenceEntryLength : kFileAreaEntryLength;
}

// The start of the entry or word that byte `at` of the record lies in.
std::int64_t unitStart(const SettingsLayout& layout, std::int64_t at) {
    const std::int64_t entries = entriesEnd(layout);
    if (at < entries) return at - at % kConferenceEntryLength;
    return at - (at - entries) % kFileAreaEntryLength;
}

bool onBoundary(const SettingsLayout& layout, std::int64_t at) {
    return at >= 0 && at <= layout.recordLength() && unitStart(layout, at) == at;
}

}  // namespace

std::vector<RecordRange> entryRuns(std::span<const std::int64_t> conferenceIndexes) {
    std::vector<RecordRange> runs;
    std::int64_t previous = 0;
    for (const std::int64_t c : conferenceIndexes) {
        if (!runs.empty() && c == previous) continue;
        if (!runs.empty() && c == previous + 1) {
            runs.back().length += kConferenceEntryLength;
        } else {
            runs.push_back(entryRange(c, 1));
        }
        previous = c;
    }
    return runs;
}

bool validRanges(const SettingsLayout& layout, std::span<const RecordRange> ranges) {
    std::int64_t previousEnd = -1;
    for (const RecordRange& range : ranges) {
        if (range.length <= 0 || range.offset <= previousEnd) return false;
        if (!onBoundary(layout, range.offset) || !onBoundary(layout, range.end())) return false;
        previousEnd = range.end();
    }
    return true;
}

std::vector<RecordRange> rangesToWrite(const SettingsLayout& layout,
                                       std::span<const RecordRange> read,
                                       std::span<const std::uint8_t> before,
                                       std::span<const std::uint8_t> after, WriteUnits units) {
    std::vector<RecordRange> ranges;
    std::size_t packed = 0;  // where the range's bytes lie in `before` and `after`
    for (const RecordRange& range : read) {
        if (units == WriteUnits::Every) {
            ranges.push_back(range);
            continue;
        }
        // Whether the last range to write is this read range's and ends where `at` is: ranges
        // read apart are written apart, even when nothing lies between them.
        bool running = false;
        for (std::int64_t at = range.offset; at < range.end();) {
            const std::int64_t width = unitAt(layout, at);
            const auto n = static_cast<std::size_t>(width);
            const bool changed = std::memcmp(before.data() + packed, after.data() + packed, n) != 0;
            if (changed && running) {
                ranges.back().length += width;
            } else if (changed) {
                ranges.push_back({at, width});
            }
            running = changed;
            at += width;
            packed += n;
        }
    }
    return ranges;
}

std::vector<RecordRange> entryParts(const SettingsLayout& layout,
                                    std::span<const RecordRange> ranges, EntryPart part) {
    if (part == EntryPart::Whole) return {ranges.begin(), ranges.end()};
    std::vector<RecordRange> parts;
    const std::int64_t entries = entriesEnd(layout);
    for (const RecordRange& range : ranges) {
        std::int64_t at = range.offset;
        for (; at < std::min(range.end(), entries); at += kConferenceEntryLength) {
            parts.push_back({at, kQueuedAndAccessLength});
        }
        if (at < range.end()) parts.push_back({at, range.end() - at});
    }
    return parts;
}

std::vector<RecordWrite> recordWrites(const SettingsLayout& layout,
                                      std::span<const RecordRange> toWrite,
                                      std::int64_t recordStart, std::int64_t fileLength,
                                      bool complete) {
    std::vector<RecordWrite> writes;
    const std::int64_t length = layout.recordLength();
    const std::int64_t held = std::clamp<std::int64_t>(fileLength - recordStart, 0, length);
    const bool whole = held == length;
    if (whole || (toWrite.empty() && !complete)) {
        for (const RecordRange& range : toWrite) writes.push_back({range, false});
        return writes;
    }
    // The last write begins where the file ends (the bytes before that are the file's), or
    // earlier, at the first range that reaches past that, and takes every later range into it.
    std::int64_t tailStart = held;
    for (const RecordRange& range : toWrite) {
        if (range.end() > held) {
            tailStart = std::min(tailStart, range.offset);
            break;
        }
        writes.push_back({range, false});
    }
    if (tailStart < length) writes.push_back({{tailStart, length - tailStart}, true});
    return writes;
}

std::vector<RecordRange> cutAtPages(const SettingsLayout& layout, std::int64_t recordStart,
                                    const RecordRange& range) {
    std::vector<RecordRange> parts;
    std::int64_t from = range.offset;
    // The first page boundary after the range's first byte, in the record's bytes.
    const std::int64_t firstByte = recordStart + range.offset;
    std::int64_t page = (firstByte / kWritePage + 1) * kWritePage - recordStart;
    for (; page < range.end(); page += kWritePage) {
        const std::int64_t cut = unitStart(layout, page);
        if (cut > from) {
            parts.push_back({from, cut - from});
            from = cut;
        }
    }
    parts.push_back({from, range.end() - from});
    return parts;
}

}  // namespace veldor
