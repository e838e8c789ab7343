#pragma once
// Little-endian two's complement fields, the byte order of every integer in the board's files.
// Built with shifts so that the layout never depends on the host's own byte order.
//
// A table of records whose type holds each field in memory at the offset it has in the file
// (the settings' ConferenceEntry, a file-area word) is, on a host that keeps integers in the
// files' order, the file's own bytes: it is read and written as they are. On any other host
// each record goes through its decoder or encoder. The choice is made here alone; the host's
// order is the default, and tests name the other to try both ways on any host.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace veldor {

inline std::int16_t loadInt16(std::span<const std::uint8_t> bytes) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0]) |
                                     static_cast<std::uint16_t>(bytes[1]) << 8);
}

inline std::int32_t loadInt32(std::span<const std::uint8_t> bytes) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
        static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
}

inline void storeInt16(std::span<std::uint8_t> bytes, std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    bytes[0] = static_cast<std::uint8_t>(bits);
    bytes[1] = static_cast<std::uint8_t>(bits >> 8);
}

inline void storeInt32(std::span<std::uint8_t> bytes, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    bytes[0] = static_cast<std::uint8_t>(bits);
    bytes[1] = static_cast<std::uint8_t>(bits >> 8);
    bytes[2] = static_cast<std::uint8_t>(bits >> 16);
    bytes[3] = static_cast<std::uint8_t>(bits >> 24);
}

// Unsigned fields of 32 and 64 bits, in the same order: the journal's lengths, ids and counts.
inline std::uint32_t loadUint32(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline std::uint64_t loadUint64(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint64_t>(loadUint32(bytes.first(4))) |
           static_cast<std::uint64_t>(loadUint32(bytes.subspan(4, 4))) << 32;
}

inline void storeUint32(std::span<std::uint8_t> bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void storeUint64(std::span<std::uint8_t> bytes, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

enum class HostOrder { AsTheFiles, Other };
inline constexpr HostOrder kHostOrder =
    std::endian::native == std::endian::little ? HostOrder::AsTheFiles : HostOrder::Other;

// The records of `bytes`, a whole number of them, into `into`: `decode` makes one record of its
// bytes (a span of sizeof(Record)).
template <HostOrder order = kHostOrder, class Record, class Decode>
void loadRecords(std::span<const std::uint8_t> bytes, Record* into, Decode decode) {
    static_assert(std::is_trivially_copyable_v<Record>);
    if constexpr (order == HostOrder::AsTheFiles) {
        if (!bytes.empty()) std::memcpy(static_cast<void*>(into), bytes.data(), bytes.size());
    } else {
        for (std::size_t at = 0; at < bytes.size(); at += sizeof(Record)) {
            *into++ = decode(bytes.subspan(at, sizeof(Record)));
        }
    }
}

// The records as the file's bytes, into `to` (records.size() * sizeof(Record) bytes): `encode`
// puts one record into its bytes (a span of sizeof(Record)).
template <HostOrder order = kHostOrder, class Record, class Encode>
void storeRecords(std::span<const Record> records, std::uint8_t* to, Encode encode) {
    static_assert(std::is_trivially_copyable_v<Record>);
    if constexpr (order == HostOrder::AsTheFiles) {
        if (!records.empty()) std::memcpy(to, records.data(), records.size_bytes());
    } else {
        for (const Record& record : records) {
            encode(std::span<std::uint8_t>(to, sizeof(Record)), record);
            to += sizeof(Record);
        }
    }
}

// Records that were read from the file as its bytes straight into their own memory, made the
// host's values in place: nothing to do on a host of the files' order.
template <HostOrder order = kHostOrder, class Record, class Decode>
void recordsFromFileBytes(std::span<Record> records, Decode decode) {
    static_assert(std::is_trivially_copyable_v<Record>);
    if constexpr (order != HostOrder::AsTheFiles) {
        for (Record& record : records) {
            std::uint8_t bytes[sizeof(Record)];
            std::memcpy(bytes, static_cast<const void*>(&record), sizeof(Record));
            record = decode(std::span<const std::uint8_t>(bytes, sizeof(Record)));
        }
    }
}

}  // namespace veldor
