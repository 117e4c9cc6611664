// The check value of the tool's own files (the roll's journal, the record of the last roll).
#pragma once

#include <cstddef>
#include <cstdint>

namespace rankwell::gamedata {

// CRC-32 as zlib and IEEE 802.3 define it; `crc` is the value of the bytes before, 0 at the start.
std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length);

}  // namespace rankwell::gamedata
