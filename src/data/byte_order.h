#pragma once
// Little-endian two's complement fields, the byte order of every integer in the board's files.
// Built with shifts so that the layout never depends on the host's own byte order.

#include <cstdint>
#include <span>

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

}  // namespace veldor
