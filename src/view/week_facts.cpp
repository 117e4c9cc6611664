#include "view/week_facts.h"

#include <tuple>

#include "toplist/roll_record.h"
#include "view/last_roll.h"

namespace rankwell::view {

std::string ListedText(std::size_t shown, std::uint64_t listed) {
  const std::string users = std::to_string(listed) + (listed == 1 ? " user" : " users");
  if (shown >= listed) return users + " listed.";
  return "The first " + std::to_string(shown) + " of " + users + " listed.";
}

std::int64_t LastDayClosedBy(const platform::LocalTime& started) {
  return toplist::DayNumber(started) - (started.hour < 12 ? 1 : 0);
}

namespace {

bool Before(const platform::LocalTime& a, const platform::LocalTime& b) {
  const auto key = [](const platform::LocalTime& t) {
    return std::make_tuple(toplist::DayNumber(t), t.hour, t.minute, t.second);
  };
  return key(a) < key(b);
}

}  // namespace

std::optional<ListWeek> WeekOfList(const std::optional<platform::LocalTime>& last_roll,
                                   const toplist::KeptList* in_place) {
  if (in_place != nullptr && in_place->roll != 0) {
    return ListWeek{LastDayClosedBy(in_place->made), std::nullopt};
  }
  if (!last_roll) return std::nullopt;
  if (in_place != nullptr && !Before(in_place->made, *last_roll)) {
    return ListWeek{LastDayClosedBy(*last_roll) + 1, in_place->made};
  }
  // A list made again before the last roll is none that a run leaves in place; the roll's week
  // is the better guess, as without kept places.
  return ListWeek{LastDayClosedBy(*last_roll), std::nullopt};
}

std::string WeekText(const ListWeek& week) {
  return "The seven days from " + DayText(week.last_day - 6) + " to " + DayText(week.last_day) +
         (week.made_in_play ? " so far." : ".");
}

std::string MadeAgainText(const platform::LocalTime& made) {
  return "List made again: " + LastRollText(made);
}

std::string ThresholdText(std::uint16_t min_questions) {
  return "To be listed: more than " + std::to_string(min_questions) +
         (min_questions == 1 ? " question" : " questions") + " answered.";
}

}  // namespace rankwell::view
