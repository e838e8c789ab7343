/*
 * Turns changes into the journal's bytes, appending records to a vector the caller owns. A record
 * is opened with a blank header, given its payload, and then closed, which works out its length
 * and checksum from where the vector ends; nothing else may go into that vector while a record is
 * open. WritesRecords does this for the runs of one change, opening records as it needs them, and
 * remembers the last bytes of each offset and length so that repeats are left out. Its close() has
 * to come before the change's Complete is appended.
 */
#include "journal/journal_format.h"

#include <algorithm>
#include <cstring>

#include "data/byte_order.h"
#include "journal/crc32c.h"

namespace veldor {

namespace {

void appendUint16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void appendUint32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    const std::size_t at = out.size();
    out.resize(at + 4);
    storeUint32(std::span(out).subspan(at, 4), value);
}

void appendUint64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    const std::size_t at = out.size();
    out.resize(at + 8);
    storeUint64(std::span(out).subspan(at, 8), value);
}

void appendBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void appendText16(std::vector<std::uint8_t>& out, std::string_view text) {
    // Longer text is cut to 65535 bytes, so that the length field agrees with the bytes after it.
    const std::size_t length = std::min<std::size_t>(text.size(), 0xFFFF);
    appendUint16(out, static_cast<std::uint16_t>(length));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
}

// A record's header with room for its checksum and length, filled in by closeRecord.
std::size_t openRecord(std::vector<std::uint8_t>& out, RecordType type) {
    // The start is handed back as an index, not a pointer, since the vector's storage may move as
    // the payload grows.
    const std::size_t start = out.size();
    out.resize(start + kRecordHeaderLength);
    out[start + 8] = static_cast<std::uint8_t>(type);
    return start;
}

void closeRecord(std::vector<std::uint8_t>& out, std::size_t start) {
    // The record is taken to run to the vector's end. Its length goes in before the checksum,
    // which covers it: a Complete is 9 + 8 = 17 bytes, with 8 as its length and a checksum over
    // its last 13.
    const auto payload = static_cast<std::uint32_t>(out.size() - start - kRecordHeaderLength);
    const std::span<std::uint8_t> record = std::span(out).subspan(start);
    storeUint32(record.subspan(4, 4), payload);
    storeUint32(record.first(4), crc32c(record.subspan(4)));
}

}  // namespace

void appendJournalStart(std::vector<std::uint8_t>& out, const JournalBoard& board) {
    out.insert(out.end(), kJournalMagic.begin(), kJournalMagic.end());
    const std::size_t start = openRecord(out, RecordType::Board);
    appendUint64(out, board.lowestKept);
    // A path longer than a record holds is cut; no data directory comes near it.
    const std::size_t length = std::min<std::size_t>(board.dataDirectory.size(), kMostPayload - 12);
    appendUint32(out, static_cast<std::uint32_t>(length));
    out.insert(out.end(), board.dataDirectory.begin(),
               board.dataDirectory.begin() + static_cast<std::ptrdiff_t>(length));
    closeRecord(out, start);
}

void appendBegin(std::vector<std::uint8_t>& out, const ChangeHeader& change) {
    const std::size_t start = openRecord(out, RecordType::Begin);
    appendUint64(out, change.id);
    appendUint64(out, static_cast<std::uint64_t>(change.time));
    appendUint32(out, change.uid);
    appendText16(out, change.userName);
    appendText16(out, change.mode);
    appendUint64(out, static_cast<std::uint64_t>(change.conferenceCount));
    appendUint64(out, static_cast<std::uint64_t>(change.fileAreaCount));
    closeRecord(out, start);
}

void appendComplete(std::vector<std::uint8_t>& out, std::uint64_t id) {
    const std::size_t start = openRecord(out, RecordType::Complete);
    appendUint64(out, id);
    closeRecord(out, start);
}

void WritesRecords::open() {
    recordStart_ = openRecord(out_, RecordType::Writes);
    appendUint64(out_, id_);
    // The reader refuses users below 1, so 0 stands for none: the next run writes its user and a
    // fresh count, even when the same user's runs go on from the record before.
    user_ = 0;
}

void WritesRecords::add(std::int64_t user, std::uint32_t offset,
                        std::span<const std::uint8_t> before, std::span<const std::uint8_t> after) {
    for (std::size_t at = 0; at < before.size(); at += kMostRunPiece) {
        const std::size_t length = std::min<std::size_t>(kMostRunPiece, before.size() - at);
        // Checked before a piece is added, not after: a payload of 65535 bytes may still take a
        // user and count (12), a run's head (7) and two pieces of 16000, 97554 in all, well within
        // kMostPayload.
        if (recordStart_ && out_.size() - *recordStart_ - kRecordHeaderLength >=
                                kWritesPayloadTarget) {
            close();
        }
        if (!recordStart_) open();
        if (user != user_) {
            appendUint64(out_, static_cast<std::uint64_t>(user));
            runCountAt_ = out_.size();
            appendUint32(out_, 0);
            user_ = user;
        }
        // How many runs a user has is not known ahead, so the count is raised in place with each
        // piece.
        const std::span<std::uint8_t> count = std::span(out_).subspan(runCountAt_, 4);
        storeUint32(count, loadUint32(count) + 1);
        const auto pieceOffset = offset + static_cast<std::uint32_t>(at);
        appendUint32(out_, pieceOffset);
        appendUint16(out_, static_cast<std::uint16_t>(length));
        LastRun& last = last_[{pieceOffset, static_cast<std::uint32_t>(length)}];
        const auto beforePiece = before.subspan(at, length);
        const auto afterPiece = after.subspan(at, length);
        const RunBytes beforeForm = formOf(beforePiece, last.before);
        const RunBytes afterForm = formOf(afterPiece, last.after);
        // Zeros before and a repeat after give 1 | 2 << 2 = 9, and no bytes follow.
        out_.push_back(static_cast<std::uint8_t>(static_cast<unsigned>(beforeForm) |
                                                 static_cast<unsigned>(afterForm) << 2));
        if (beforeForm == RunBytes::Given) appendBytes(out_, beforePiece);
        if (afterForm == RunBytes::Given) appendBytes(out_, afterPiece);
    }
}

RunBytes WritesRecords::formOf(std::span<const std::uint8_t> bytes, LastBytes& last) {
    // All zero: the first byte is, and each byte is the one before it (one memcmp, which the
    // library makes a vector at a time).
    const bool zero = !bytes.empty() && bytes[0] == 0 &&
                      std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0;
    if (zero) {
        // The old last.bytes stay but no longer count. The same bytes X for two users, then zeros,
        // then X again are kept as given, as last time, zero, given.
        last.zero = true;
        return RunBytes::Zero;
    }
    if (!last.zero && bytes.size() == last.bytes.size() &&
        std::memcmp(bytes.data(), last.bytes.data(), bytes.size()) == 0) {
        return RunBytes::AsLastTime;
    }
    last.zero = false;
    last.bytes.assign(bytes.begin(), bytes.end());
    return RunBytes::Given;
}

void WritesRecords::close() {
    if (!recordStart_) return;
    closeRecord(out_, *recordStart_);
    // What last_ remembers outlives the record, so a run in the next one can refer back to this
    // one.
    recordStart_.reset();
}

}  // namespace veldor
