// The check value of the tool's own files (the roll's journal, the record of the last roll).
#pragma once

#include <cstddef>
#include <cstdint>

namespace rankwell::io {

// CRC-32 as zlib and IEEE 802.3 define it; `crc` is the value of the bytes before, 0 at the start.
std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length);

// The CRC-32 of two runs of bytes one after the other, from the CRC-32 of each (both from 0) and
// the length of the second: so that parts of one file can be checked on threads of their own.
std::uint32_t Crc32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t second_length);

}  // namespace rankwell::io
