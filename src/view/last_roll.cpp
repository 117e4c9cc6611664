#include "view/last_roll.h"

#include "gamedata/file_layouts.h"
#include "gamedata/run_error.h"
#include "toplist/roll_record.h"
#include "toplist/roll_witness.h"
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
  // The witness tells the last roll too, where the record is gone or behind; one that cannot be
  // read, or is no file, is left out, and the record alone speaks.
  toplist::StoredWitness witness;
  const auto witnessed = InspectGameFile(files, gamedata::kWitnessFile);
  if (witnessed && !witnessed->info.is_symlink &&
      witnessed->info.kind == platform::EntryKind::kRegular && ReadFailure([&] {
        gamedata::DirectoryListing listing;
        witness = toplist::ReadWitness(files, listing);
      })) {
    witness = toplist::StoredWitness{};
  }
  const std::optional<toplist::RollRecord> last = toplist::LastRollOf(
      stored.state == toplist::StoredRollRecord::State::kPresent ? std::optional(stored.record)
                                                                 : std::nullopt,
      witness.state == toplist::StoredWitness::State::kPresent ? &witness.found : nullptr);
  if (!last) return std::nullopt;
  return last->started;
}

std::string DayText(std::int64_t day) {
  static constexpr const char* kWeekdays[] = {"Thursday", "Friday",  "Saturday", "Sunday",
                                              "Monday",   "Tuesday", "Wednesday"};
  // 1970-01-01, day 0, was a Thursday.
  const auto weekday = static_cast<std::size_t>(((day % 7) + 7) % 7);
  return std::string(kWeekdays[weekday]) + " " + toplist::DateText(toplist::MidnightOfDay(day));
}

std::string LastRollText(const platform::LocalTime& moment) {
  return DayText(toplist::DayNumber(moment)) + ", " + toplist::TimeOfDayText(moment);
}

}  // namespace rankwell::view
