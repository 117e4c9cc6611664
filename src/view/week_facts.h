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
#include "toplist/kept_places.h"
#include "view/movement.h"
#include "view/page_title.h"

namespace rankwell::view {

struct ListWeek {
  std::int64_t last_day = 0;  // the last of the seven days the list covers (a DayNumber)
  // The list was made again (AGAIN) from the window that the last roll opened, whose current
  // day was still in play: when.
  std::optional<platform::LocalTime> made_in_play;
};

struct WeekFacts {
  std::uint64_t listed = 0;  // entries in the list, all of them shown or only the first (--top)
  std::optional<platform::LocalTime> last_roll;  // nothing when no roll is recorded
  std::string title = kGameTitle;  // what heads the page and the bulletin, in code page 437
  // The seven days the list covers; nothing when neither the kept places nor a roll tells them.
  std::optional<ListWeek> week;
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

// The week of the list in place. A list kept with the roll its run made (or was to make) covers
// the days up to the one that run closed; a list made again (AGAIN) after the last roll covers the
// window that roll opened, up to its current day, still in play then. Without kept places for
// the list, the last roll's run is taken for the one that made it, as a nightly run's is.
std::optional<ListWeek> WeekOfList(const std::optional<platform::LocalTime>& last_roll,
                                   const toplist::KeptList* in_place);

// "The seven days from Sunday 2026-12-27 to Saturday 2027-01-02.", or "... so far." for a week
// whose last day was still in play.
std::string WeekText(const ListWeek& week);
// "List made again: Sunday 2027-01-03, 15:20:24", for a week still in play.
std::string MadeAgainText(const platform::LocalTime& made);
// "To be listed: more than 30 questions answered." A player is listed only with more answered
// than the threshold, though the run's banner says "more than or equal to".
std::string ThresholdText(std::uint16_t min_questions);

// "9 users listed.", or "The first 3 of 9 users listed." when only those are shown.
std::string ListedText(std::size_t shown, std::uint64_t listed);

}  // namespace rankwell::view
