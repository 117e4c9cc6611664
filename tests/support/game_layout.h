// Test support: the game's file layouts, written out a second time on purpose rather than taken
// from the tool, so that a wrong offset in the tool cannot hide behind the same offset in the
// fixtures, the invariants or the benchmarks' files. Header only, so that the benchmarks, which
// do not link the test support, share it too.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rankwell::testing::layout {

inline constexpr std::size_t kSettingsSize = 236;
inline constexpr std::size_t kDirectScreenAt = 2;
inline constexpr std::size_t kMinQuestionsAt = 36;
inline constexpr unsigned kDefaultMinQuestions = 30;  // when there is no settings file

inline constexpr std::size_t kUserSize = 485;
inline constexpr std::size_t kDays = 7;
inline constexpr std::size_t kAskedAt = 285;
inline constexpr std::size_t kAnsweredAt = 299;
inline constexpr std::size_t kDayBytes = 4 * kDays;  // both arrays, side by side from kAskedAt

inline constexpr std::size_t kEntrySize = 239;
inline constexpr std::size_t kEntryNameMax = 30;
inline constexpr std::size_t kEntryAskedAt = 31;
inline constexpr std::size_t kEntryAnsweredAt = 35;
inline constexpr std::size_t kListMax = 8000;

inline constexpr std::size_t kCategoriesSize = 910;
inline constexpr std::size_t kCategories = 26;
inline constexpr std::size_t kCategoryValuesAt = 806;  // four arrays of kCategories bytes

inline std::uint16_t Get16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

inline void Put16(std::uint16_t value, std::uint8_t* at) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void Put32(std::uint32_t value, std::uint8_t* at) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A length byte, then the characters; nothing is cut, so a caller passes what fits.
inline void PutName(std::string_view name, std::uint8_t* at) {
  at[0] = static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), at + 1);
}

}  // namespace rankwell::testing::layout
