// The check value of the tool's own files: the standard CRC-32, whichever way the bytes are fed
// to it, so that a journal or a roll record written by one build is read by every other.
#include "io/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace rankwell::io {
namespace {

// The plain bitwise definition, against which the table-driven one is held.
std::uint32_t BitwiseCrc32(const std::uint8_t* bytes, std::size_t length) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < length; ++i) {
    c ^= bytes[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

std::uint32_t Of(std::string_view text) {
  return Crc32(0, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(Crc32, GivesTheStandardCheckValues) {
  EXPECT_EQ(Of(""), 0u);
  EXPECT_EQ(Of("a"), 0xE8B7BE43u);
  EXPECT_EQ(Of("123456789"), 0xCBF43926u);
  EXPECT_EQ(Of("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(Crc32, AgreesWithTheBitwiseDefinitionAtEveryLengthAndInEveryPieces) {
  // Every length around the eight-byte steps, and every byte value, so that a slip in any of
  // the eight tables or in the tail shows.
  std::vector<std::uint8_t> bytes(300);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    const std::uint32_t whole = BitwiseCrc32(bytes.data(), length);
    ASSERT_EQ(Crc32(0, bytes.data(), length), whole) << "length " << length;
    // Fed in two pieces, the value of the first carried into the second.
    const std::size_t cut = length / 3;
    const std::uint32_t first = Crc32(0, bytes.data(), cut);
    ASSERT_EQ(Crc32(first, bytes.data() + cut, length - cut), whole) << "length " << length;
  }
}

TEST(Crc32, CombinesTheValuesOfTwoRunsIntoTheValueOfBoth) {
  std::vector<std::uint8_t> bytes(5000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 1);
  for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{9}, std::size_t{300},
                                   std::size_t{4096}, std::size_t{5000}}) {
    for (const std::size_t cut : {std::size_t{0}, length / 3, length}) {
      const std::uint32_t first = Crc32(0, bytes.data(), cut);
      const std::uint32_t second = Crc32(0, bytes.data() + cut, length - cut);
      ASSERT_EQ(Crc32Combine(first, second, length - cut), Crc32(0, bytes.data(), length))
          << "length " << length << ", cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace rankwell::io
