// Explicit little-endian access to the game's records, whatever the host's byte order.
#pragma once

#include <cstdint>

namespace rankwell::gamedata {

// The bytes are promoted to int before the shift, so nothing is lost: {0x34, 0x12} loads as
// 0x1234.
inline std::uint16_t LoadU16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline void StoreU16(std::uint16_t value, std::uint8_t* bytes) {
  bytes[0] = static_cast<std::uint8_t>(value);
  bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

inline std::uint32_t LoadU32(const std::uint8_t* bytes) {
  // Each byte is widened to unsigned before its shift; as a promoted int, a top byte of 0x80 or
  // more would be shifted into the sign bit.
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

inline void StoreU32(std::uint32_t value, std::uint8_t* bytes) {
  bytes[0] = static_cast<std::uint8_t>(value);
  bytes[1] = static_cast<std::uint8_t>(value >> 8);
  bytes[2] = static_cast<std::uint8_t>(value >> 16);
  bytes[3] = static_cast<std::uint8_t>(value >> 24);
}

inline std::uint64_t LoadU64(const std::uint8_t* bytes) {
  // The upper half is widened first, because shifting a 32-bit value by 32 is undefined. The shift
  // binds tighter than the |, so only that half moves.
  return LoadU32(bytes) | std::uint64_t{LoadU32(bytes + 4)} << 32;
}

inline void StoreU64(std::uint64_t value, std::uint8_t* bytes) {
  StoreU32(static_cast<std::uint32_t>(value), bytes);
  StoreU32(static_cast<std::uint32_t>(value >> 32), bytes + 4);
}

}  // namespace rankwell::gamedata
