/*
 * Builds each integer from single bytes with shifts, so the result depends on neither the host's
 * byte order nor the alignment of the data; the signed readers reinterpret what the unsigned ones
 * return.
 */
#pragma once

// Little- and big-endian integers read from a byte span at an offset the caller has
// already checked against the span's size.

#include <cstddef>
#include <cstdint>
#include <span>

namespace pictavo::bytes {

inline std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

inline std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at)
{
    // Each byte is widened before its shift: promoted to int instead, a top byte of 0x80 or more
    // would reach the sign bit.
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

inline std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at)
{
    // Bytes 0x12, 0x34 give 0x1234.
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

inline std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at)
{
    return (static_cast<std::uint32_t>(b[at]) << 24) | (static_cast<std::uint32_t>(b[at + 1]) << 16) |
           (static_cast<std::uint32_t>(b[at + 2]) << 8) | static_cast<std::uint32_t>(b[at + 3]);
}

inline std::int16_t les16(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::int16_t>(le16(b, at));
}

inline std::int32_t les32(std::span<const std::uint8_t> b, std::size_t at)
{
    // Bytes F6 FF FF FF give 0xFFFFFFF6, which becomes -10.
    return static_cast<std::int32_t>(le32(b, at));
}

} // namespace pictavo::bytes
