#include "toplist/begun_roll.h"

#include <cstdint>

#include "gamedata/file_layouts.h"
#include "gamedata/file_lookup.h"
#include "gamedata/record_file.h"
#include "toplist/roll_journal.h"
#include "toplist/user_record.h"

namespace rankwell::toplist {

std::optional<BegunRoll> UnrecordedBegunRoll(const StoredWitness& witness,
                                             const std::optional<RollRecord>& record) {
  if (witness.state != StoredWitness::State::kPresent || !witness.found.begun) return std::nullopt;
  const BegunRoll& begun = *witness.found.begun;
  if (record && begun.sequence <= record->sequence) return std::nullopt;
  return begun;
}

bool UserFileAsBegun(platform::FileSystem& files, gamedata::DirectoryListing& listing,
                     const BegunRoll& begun) {
  if (!gamedata::FilePresent(files, listing, gamedata::kUserFile)) return false;
  gamedata::RecordFile users =
      gamedata::RecordFile::OpenExisting(files, listing, gamedata::kUserFile);
  if (users.SizeInBytes() / gamedata::kUserRecordSize < begun.record_count) {
    users.Close();
    return false;
  }
  // Records the game added since lie past the roll's and are none of its business.
  JournalFingerprint fingerprint(
      JournalHeader{begun.record_count, RollRecord{begun.sequence, begun.started, {}, {}}, false});
  users.ForEachRecord(begun.record_count,
                      [&fingerprint](std::uint64_t index, const std::uint8_t* record) {
                        const std::uint8_t* days = record + gamedata::kDayAskedOffset;
                        if (AnyDay(days)) fingerprint.Add(index, days);
                      });
  users.Close();
  return fingerprint.entries() == begun.entries && fingerprint.CheckValue() == begun.check_value;
}

gamedata::RunError UnfinishableRollError(const BegunRoll& begun, JournalLoss loss) {
  const char* journal = "is missing";
  if (loss == JournalLoss::kEmpty) journal = "is empty";
  if (loss == JournalLoss::kDamaged) journal = "is damaged or cut short";
  std::string words =
      "the roll-over begun at " + DateText(begun.started) + " " + TimeOfDayText(begun.started) +
      " cannot be finished from its journal: RANKWELL.JNL " + journal +
      ", and Quizet.usr is no longer as that roll read it; any of the " +
      std::to_string(begun.entries) + " records with a day in their window, of the " +
      std::to_string(begun.record_count) +
      " it read, may have moved on a day, and which cannot be told; nothing was "
      "changed";
  return gamedata::RunError(gamedata::kErrorShortRead, gamedata::FileOperation::kFinishRoll,
                            gamedata::GameFileId::kJournal, std::move(words));
}

const char* const kUnfinishableRollToDo =
    "Put back Quizet.usr as it was before that roll-over began (the copy taken before it); "
    "without such a copy, remove RANKWELL.WIT, and the run rolls the file as it is, so that a "
    "window that moved moves once more";

}  // namespace rankwell::toplist
