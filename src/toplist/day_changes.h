// How two copies of a record's day arrays differ: whether the copy on disk is as journalled,
// rolled, cut short or changed by someone else, and which bytes a write of the roll must carry.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "gamedata/file_layouts.h"
#include "gamedata/little_endian.h"

namespace rankwell::toplist {

// What a record's day arrays are, against the journal's copy of them as read and its roll.
enum class DayState {
  kAsJournalled,  // not rolled yet
  kRolled,        // rolled already
  kCutShort,      // a write of the roll stopped inside them: one part rolled, the rest not
  kChanged,       // none of these: changed by someone else since they were journalled
};
DayState ClassifyDays(const std::uint8_t* now, const std::uint8_t* journalled,
                      const std::uint8_t* rolled);

// In the header, as ChangedBytes below: the roll asks it of every record it plans.
// The top bit of each byte of the result is set where the bytes of `a` and `b` differ; every other
// bit is clear.
inline std::uint64_t DifferingBytes(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7F;
  const std::uint64_t differ = a ^ b;
  return (((differ & kLowBits) + kLowBits) | differ) & ~kLowBits;
}

// The lowest and the highest byte (0 to 7, from the least significant) that DifferingBytes marks
// in a mask that is not 0. The lowest: the mask's lowest bit alone, moved to the bottom of its
// byte, picks that byte's number out of the multiplier into the top byte. The highest: the mark
// copied into every byte below it, the marks are counted by summing the bytes into the top one.
inline std::size_t LowestMarkedByte(std::uint64_t mask) {
  const std::uint64_t lowest = (mask & (0 - mask)) >> 7;
  return static_cast<std::size_t>((lowest * 0x0001020304050607) >> 56);
}
inline std::size_t HighestMarkedByte(std::uint64_t mask) {
  mask |= mask >> 8;
  mask |= mask >> 16;
  mask |= mask >> 32;
  return static_cast<std::size_t>(((mask >> 7) * 0x0101010101010101) >> 56) - 1;
}

// The bytes [first, last) of two day arrays in which `before` and `after` differ; both
// gamedata::kDayBytes when they are the same. Only those need writing: a count that stays zero is
// never written, so day arrays that reach into a hole of a sparse file (the bytes past the last
// count that is not zero) leave it a hole.
inline std::pair<std::size_t, std::size_t> ChangedBytes(const std::uint8_t* before,
                                                        const std::uint8_t* after) {
  // Eight bytes at a time; the last word overlaps the one before it, to end with the arrays.
  static_assert(gamedata::kDayBytes == 28);
  constexpr std::size_t kWords[] = {0, 8, 16, 20};
  constexpr std::size_t kCount = std::size(kWords);
  std::uint64_t masks[kCount];
  for (std::size_t index = 0; index < kCount; ++index) {
    const std::size_t word = kWords[index];
    masks[index] =
        DifferingBytes(gamedata::LoadU64(before + word), gamedata::LoadU64(after + word));
  }
  std::size_t first = 0;
  while (first < kCount && masks[first] == 0) ++first;
  if (first == kCount) return {gamedata::kDayBytes, gamedata::kDayBytes};
  std::size_t last = kCount - 1;
  while (masks[last] == 0) --last;  // stops at `first` at the latest
  return {kWords[first] + LowestMarkedByte(masks[first]),
          kWords[last] + HighestMarkedByte(masks[last]) + 1};
}

}  // namespace rankwell::toplist
