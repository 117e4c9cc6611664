// What the forms of the week say besides its entries: the published ones their title, how many
// users the list holds, when the week was last rolled over, which seven days it covers and what a
// player must have done in them to be listed; all of them, each entry's movement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "view/movement.h"
#include "view/page_title.h"

namespace rankwell::view {

struct WeekFacts {
  std::uint64_t listed = 0;  // entries in the list, all of them shown or only the first (--top)
  std::optional<platform::LocalTime> last_roll;  // nothing when no roll is recorded
  std::string title = kGameTitle;  // what heads the page and the bulletin, in code page 437
  // The last of the seven days the list covers (a DayNumber); nothing when no roll tells it.
  std::optional<std::int64_t> last_day;
  // The settings' threshold; nothing when the settings file cannot be read as a run reads it.
  std::optional<std::uint16_t> min_questions;
  // Each shown entry's movement since the list before, in list order; every one unknown (or none
  // at all) where the kept places cannot tell, and the forms are then as they were without them.
  std::vector<Movement> movements;
};

// The game's day that a run begun at `started` closes, the last of the seven that its list
// covers. A run is scheduled once a night, nearly always just after midnight, when the day that
// has just ended is the one to close; but some operators run it late in the evening. So a run
// begun before noon closes the day before its date, and one begun from noon on its own date.
std::int64_t LastDayClosedBy(const platform::LocalTime& started);

// "The seven days from Sunday 2026-12-27 to Saturday 2027-01-02.", for the week ending on
// `last_day`.
std::string WeekText(std::int64_t last_day);
// "To be listed: more than 30 questions answered." A player is listed only with more answered
// than the threshold, though the run's banner says "more than or equal to".
std::string ThresholdText(std::uint16_t min_questions);

// "9 users listed.", or "The first 3 of 9 users listed." when only those are shown.
std::string ListedText(std::size_t shown, std::uint64_t listed);

}  // namespace rankwell::view
