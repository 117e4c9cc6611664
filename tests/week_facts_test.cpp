// Which seven days a list covers, as the page and the bulletin say it: from the run that made the
// list where the kept places know it, else from the last roll.
#include "view/week_facts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "toplist/roll_record.h"

namespace rankwell::view {
namespace {

TEST(WeekOfList, FromTheRunThatMadeTheListOrTheLastRoll) {
  using platform::LocalTime;
  const auto kept = [](LocalTime made, std::uint64_t roll) {
    toplist::KeptList list;
    list.made = made;
    list.roll = roll;
    return list;
  };
  const LocalTime night{2027, 1, 3, 0, 5, 0};
  const LocalTime afternoon{2027, 1, 3, 15, 20, 0};
  const LocalTime evening_before{2027, 1, 2, 23, 50, 0};
  const toplist::KeptList nightly = kept(night, 12);
  const toplist::KeptList again = kept(afternoon, 0);
  const toplist::KeptList again_before_the_roll = kept(evening_before, 0);
  const toplist::KeptList late_evening_run = kept(evening_before, 12);
  const struct {
    const char* what;
    std::optional<LocalTime> last_roll;
    const toplist::KeptList* in_place;
    std::optional<std::string> said;
  } cases[] = {
      {"no roll and no kept list", std::nullopt, nullptr, std::nullopt},
      {"the last roll alone", night, nullptr,
       "The seven days from Sunday 2026-12-27 to Saturday 2027-01-02."},
      {"the list of the night's run", night, &nightly,
       "The seven days from Sunday 2026-12-27 to Saturday 2027-01-02."},
      {"a run late in the evening closes its own day", std::nullopt, &late_evening_run,
       "The seven days from Sunday 2026-12-27 to Saturday 2027-01-02."},
      {"a list made again in the afternoon: the window the night opened", night, &again,
       "The seven days from Monday 2026-12-28 to Sunday 2027-01-03 so far."},
      {"a list made again before the last roll", night, &again_before_the_roll,
       "The seven days from Sunday 2026-12-27 to Saturday 2027-01-02."},
      {"a list made again and no roll recorded", std::nullopt, &again, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<ListWeek> week = WeekOfList(c.last_roll, c.in_place);
    ASSERT_EQ(week.has_value(), c.said.has_value());
    if (week) {
      EXPECT_EQ(WeekText(*week), *c.said);
    }
  }
  const std::optional<ListWeek> week = WeekOfList(night, &again);
  ASSERT_TRUE(week && week->made_in_play);
  EXPECT_EQ(MadeAgainText(*week->made_in_play), "List made again: Sunday 2027-01-03, 15:20:00");
}

// Before noon a run closes the day before its date; from noon on, its own.
TEST(WeekOfList, NoonDividesTheDayARunCloses) {
  const struct {
    platform::LocalTime started;
    platform::LocalTime closed;
  } cases[] = {
      {{2027, 1, 1, 0, 0, 0}, {2026, 12, 31, 0, 0, 0}},
      {{2027, 1, 1, 11, 59, 59}, {2026, 12, 31, 0, 0, 0}},
      {{2027, 1, 1, 12, 0, 0}, {2027, 1, 1, 0, 0, 0}},
      {{2027, 1, 1, 23, 59, 59}, {2027, 1, 1, 0, 0, 0}},
      {{2024, 3, 1, 6, 0, 0}, {2024, 2, 29, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LastDayClosedBy(c.started), toplist::DayNumber(c.closed))
        << toplist::DateText(c.started) << " " << toplist::TimeOfDayText(c.started);
  }
}

}  // namespace
}  // namespace rankwell::view
