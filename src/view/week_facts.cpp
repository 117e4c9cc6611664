#include "view/week_facts.h"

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

std::string WeekText(std::int64_t last_day) {
  return "The seven days from " + DayText(last_day - 6) + " to " + DayText(last_day) + ".";
}

std::string ThresholdText(std::uint16_t min_questions) {
  return "To be listed: more than " + std::to_string(min_questions) +
         (min_questions == 1 ? " question" : " questions") + " answered.";
}

}  // namespace rankwell::view
