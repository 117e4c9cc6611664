// The byte order of every count the tool reads or writes in the game's files: the least
// significant byte first, whatever the host's order, with no sign taken from the top bit and
// nothing read or written past the field.
#include "gamedata/little_endian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace rankwell::gamedata {
namespace {

// A field of `width` bytes in the middle of a buffer of 0xEE guard bytes.
constexpr std::size_t kGuard = 3;
using Buffer = std::array<std::uint8_t, kGuard + 8 + kGuard>;

Buffer Guarded() {
  Buffer buffer;
  buffer.fill(0xEE);
  return buffer;
}

void ExpectGuardsUntouched(const Buffer& buffer, std::size_t width) {
  for (std::size_t i = 0; i < kGuard; ++i) EXPECT_EQ(buffer[i], 0xEE) << "before, byte " << i;
  for (std::size_t i = kGuard + width; i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], 0xEE) << "after, byte " << i;
  }
}

struct Case {
  std::uint64_t value;
  std::array<std::uint8_t, 8> bytes;  // the value's 64-bit encoding; narrower ones take a prefix
};

// Every byte different, so that a swapped or shifted byte shows; the top bit set in each width,
// so that a sign taken from it shows; the edges.
constexpr Case kCases[] = {
    {0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, {1, 0, 0, 0, 0, 0, 0, 0}},
    {0x0102030405060708, {8, 7, 6, 5, 4, 3, 2, 1}},
    {0x8000, {0x00, 0x80, 0, 0, 0, 0, 0, 0}},
    {0x80000000, {0x00, 0x00, 0x00, 0x80, 0, 0, 0, 0}},
    {0x8000000000000000, {0, 0, 0, 0, 0, 0, 0, 0x80}},
    {0xFFFFFFFFFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {0xA1B2C3D4E5F60718, {0x18, 0x07, 0xF6, 0xE5, 0xD4, 0xC3, 0xB2, 0xA1}},
};

TEST(LittleEndian, SixteenBitsTakeTheLowTwoBytesLeastSignificantFirst) {
  for (const Case& c : kCases) {
    const auto value = static_cast<std::uint16_t>(c.value);
    Buffer buffer = Guarded();
    StoreU16(value, buffer.data() + kGuard);
    EXPECT_EQ(buffer[kGuard], c.bytes[0]) << std::hex << c.value;
    EXPECT_EQ(buffer[kGuard + 1], c.bytes[1]) << std::hex << c.value;
    ExpectGuardsUntouched(buffer, 2);
    EXPECT_EQ(LoadU16(c.bytes.data()), value) << std::hex << c.value;
  }
}

TEST(LittleEndian, ThirtyTwoBitsTakeTheLowFourBytesLeastSignificantFirst) {
  for (const Case& c : kCases) {
    const auto value = static_cast<std::uint32_t>(c.value);
    Buffer buffer = Guarded();
    StoreU32(value, buffer.data() + kGuard);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(buffer[kGuard + i], c.bytes[i]) << std::hex << c.value << ", byte " << i;
    }
    ExpectGuardsUntouched(buffer, 4);
    EXPECT_EQ(LoadU32(c.bytes.data()), value) << std::hex << c.value;
  }
}

TEST(LittleEndian, SixtyFourBitsTakeAllEightBytesLeastSignificantFirst) {
  for (const Case& c : kCases) {
    Buffer buffer = Guarded();
    StoreU64(c.value, buffer.data() + kGuard);
    for (std::size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(buffer[kGuard + i], c.bytes[i]) << std::hex << c.value << ", byte " << i;
    }
    ExpectGuardsUntouched(buffer, 8);
    EXPECT_EQ(LoadU64(c.bytes.data()), c.value) << std::hex << c.value;
  }
}

TEST(LittleEndian, LoadsReadOnlyTheirOwnBytes) {
  // What lies beside a field must not leak into it.
  const std::array<std::uint8_t, 10> bytes = {0xFF, 0x34, 0x12, 0x78, 0x56,
                                              0x34, 0x12, 0xF0, 0xDE, 0xFF};
  EXPECT_EQ(LoadU16(bytes.data() + 1), 0x1234);
  EXPECT_EQ(LoadU32(bytes.data() + 1), 0x56781234u);
  EXPECT_EQ(LoadU64(bytes.data() + 1), 0xDEF0123456781234u);
}

}  // namespace
}  // namespace rankwell::gamedata
