// Which bytes of a record's day arrays differ between two versions of them: the bytes the roll
// writes, and so the bytes a roll must never write beyond.
#include "toplist/user_roll.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>

#include "toplist/roll_journal.h"
#include "toplist/user_record.h"

namespace rankwell::testing {
namespace {

using toplist::ChangedBytes;
using toplist::DayBytes;
using toplist::kDayBytes;

// The bytes of both arrays differ in every pair of first and last byte, with every byte between
// them the same, different, or alternating: the first and the last always come back exactly,
// whichever word of the arrays either falls in.
TEST(ChangedBytes, FindsTheFirstAndLastDifferingByteWhereverTheyFall) {
  DayBytes before;
  for (std::size_t at = 0; at < kDayBytes; ++at)
    before[at] = static_cast<std::uint8_t>(at * 37 + 1);
  for (std::size_t first = 0; first < kDayBytes; ++first) {
    for (std::size_t last = first; last < kDayBytes; ++last) {
      for (int between = 0; between < 3; ++between) {
        DayBytes after = before;
        for (std::size_t at = first; at <= last; ++at) {
          const bool differs =
              at == first || at == last || between == 1 || (between == 2 && (at - first) % 2 == 0);
          // Flipping a byte's top bit alone, or its lowest alone, is a difference as well.
          if (differs)
            after[at] = static_cast<std::uint8_t>(after[at] ^ (at % 2 == 0 ? 0x80 : 0x01));
        }
        EXPECT_EQ(ChangedBytes(before.data(), after.data()), std::make_pair(first, last + 1))
            << "first " << first << ", last " << last << ", between " << between;
      }
    }
  }
}

TEST(ChangedBytes, GivesNothingForTheSameBytes) {
  for (const int fill : {0x00, 0x80, 0xFF}) {
    DayBytes days;
    days.fill(static_cast<std::uint8_t>(fill));
    EXPECT_EQ(ChangedBytes(days.data(), days.data()), std::make_pair(kDayBytes, kDayBytes));
  }
}

// The roll's own changes, from arrays of real counts: a count of 0x0100 that moves down a day
// changes its high byte and the next count's high byte but neither low byte.
TEST(ChangedBytes, OfARollAreTheBytesItMoves) {
  DayBytes before{};
  before[2 * 5 + 1] = 0x01;  // the asked count of the sixth day: 256
  DayBytes rolled = before;
  toplist::RollDays(rolled.data());
  EXPECT_EQ(ChangedBytes(before.data(), rolled.data()),
            std::make_pair(std::size_t{9}, std::size_t{12}));
}

}  // namespace
}  // namespace rankwell::testing
