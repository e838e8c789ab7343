#pragma once
// CRC-32C (Castagnoli, the reflected polynomial 0x82F63B78), the checksum of each journal
// record, as LevelDB's log keeps one for each of its records. Pure.

#include <cstdint>
#include <span>

namespace veldor {

// The CRC-32C of `bytes` continued from `crc` (0 for a fresh one): extending the CRC of a
// with b gives the CRC of a followed by b.
std::uint32_t crc32c(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

}  // namespace veldor
