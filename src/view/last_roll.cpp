#include "view/last_roll.h"

#include "gamedata/file_layouts.h"
#include "gamedata/run_error.h"
#include "toplist/roll_record.h"
#include "view/game_directory.h"

namespace rankwell::view {

std::optional<platform::LocalTime> LastRoll(platform::FileSystem& files) {
  const auto entry = InspectGameFile(files, gamedata::kRollRecordFile);
  if (entry) RefuseLinkOfAnotherUser(*entry);
  // Any other link or anything but a file under the record's name is nothing the tool wrote, and
  // nothing behind it is read: a run stops at it and check reports it, and the list goes on without
  // it.
  if (entry && (entry->info.is_symlink || entry->info.kind != platform::EntryKind::kRegular)) {
    return std::nullopt;
  }
  toplist::StoredRollRecord stored;
  ReadOrGiveUp(entry ? entry->name : gamedata::kRollRecordFile.name, [&] {
    gamedata::DirectoryListing listing;
    stored = toplist::ReadRollRecord(files, listing);
  });
  if (stored.state != toplist::StoredRollRecord::State::kPresent) return std::nullopt;
  return stored.record.started;
}

std::string LastRollText(const platform::LocalTime& moment) {
  static constexpr const char* kWeekdays[] = {"Thursday", "Friday",  "Saturday", "Sunday",
                                              "Monday",   "Tuesday", "Wednesday"};
  // 1970-01-01, day 0, was a Thursday.
  const std::int64_t day = toplist::DayNumber(moment);
  const auto weekday = static_cast<std::size_t>(((day % 7) + 7) % 7);
  return std::string(kWeekdays[weekday]) + " " + toplist::DateText(moment) + ", " +
         toplist::TimeOfDayText(moment);
}

}  // namespace rankwell::view
