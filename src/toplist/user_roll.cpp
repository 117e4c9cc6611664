#include "toplist/user_roll.h"

#include <cstdint>
#include <optional>
#include <string>

#include "gamedata/busy_retry.h"
#include "gamedata/file_lookup.h"
#include "gamedata/own_file.h"
#include "gamedata/record_file.h"
#include "toplist/begun_roll.h"
#include "toplist/roll_threads.h"
#include "toplist/user_record.h"
#include "toplist/user_roll_detail.h"

namespace rankwell::toplist {
namespace {

using gamedata::kDayAskedOffset;
using gamedata::kUserRecordSize;

}  // namespace

void RemoveJournal(platform::FileSystem& files, platform::BreakWatch& breaks,
                   const std::string& name) {
  gamedata::StopOnFailure(gamedata::RemoveWhileBusy(files, breaks, name),
                          gamedata::FileOperation::kRemove, gamedata::GameFileId::kJournal);
}

gamedata::RunError JournalNotAFileError() {
  return gamedata::OwnFileNotAFileError(gamedata::kJournalFile);
}

gamedata::RunError UserFileReplacedError() {
  return gamedata::RunError(gamedata::kErrorFileNotFound,
                            gamedata::FileOperation::kUserFileReplaced,
                            gamedata::GameFileId::kUsers);
}

gamedata::RunError UserFileShorterThanJournalError() {
  return gamedata::RunError(gamedata::kErrorShortRead, gamedata::FileOperation::kFinishRoll,
                            gamedata::GameFileId::kUsers);
}

void StopUnlessStillInPlace(platform::FileSystem& files, gamedata::DirectoryListing& listing,
                            gamedata::RecordFile& users, JournalReader* journal) {
  // The file the marks were made on, where a mark asked it already: one identity for both.
  const platform::FileIdentity rolled =
      journal != nullptr && journal->marks_of() ? *journal->marks_of() : users.Identify();
  const std::string name =
      listing.Spelling(files, gamedata::kUserFile).value_or(gamedata::kUserFile.name);
  platform::EntryInfo info;
  const platform::Status inspected = files.Inspect(name, info);
  if (inspected.kind() != platform::ErrorKind::kNotFound) {
    gamedata::StopOnFailure(inspected, gamedata::FileOperation::kInspect,
                            gamedata::GameFileId::kUsers);
    if (info.identity == rolled) return;
  }
  if (journal != nullptr) journal->ForgetProgress();
  throw UserFileReplacedError();
}

WitnessState WitnessBefore(const StoredWitness& witness, const std::optional<RollRecord>& last) {
  WitnessState before;
  before.last = last;
  if (witness.state == StoredWitness::State::kPresent) {
    before.forgotten_through = witness.found.forgotten_through;
  }
  return before;
}

void RollOverUserFile(const platform::Platform& platform, gamedata::DirectoryListing& listing,
                      UserScan& scan, StoredWitness& witness,
                      const std::optional<RollRecord>& previous) {
  JournalWriter& journal = *scan.journal;
  gamedata::RecordFile& file = scan.users;
  const RollRecord& roll = journal.header().roll;
  const WitnessState before = WitnessBefore(witness, previous);
  if (journal.entries() == 0) {
    // Every window is zeros: nothing moves, but the day is rolled all the same.
    journal.Abandon(platform.breaks);
    // Nothing rolled, so nothing to finish: the next run rolls the file in place from the start.
    StopUnlessStillInPlace(platform.files, listing, file, nullptr);
    file.Close();
    WriteRollRecord(platform.files, listing, platform.breaks, roll);
    WriteWitness(platform.files, listing, platform.breaks, witness, WitnessAfterRoll(before, roll));
    return;
  }
  // A witness that is not there yet (or is damaged) is put in place whole before the roll, while
  // no other replacement holds the working file; from then on it is written in place (or made
  // anew without the working file, where someone removes it before the roll is recorded).
  if (witness.state != StoredWitness::State::kPresent) {
    WriteWitness(platform.files, listing, platform.breaks, witness, before);
  }
  // Before the journal is kept on a failure: a record that cannot be replaced stops the run with
  // the incomplete journal removed, as any failure before the roll.
  RollRecordWriter record(platform.files, listing, platform.breaks);
  journal.KeepOnFailure();
  // A write the file-size limit (or a medium that refuses writes) refuses shows at the last
  // bytes to change as well as anywhere: writing the bytes of the last record that its roll
  // changes back as they are, before the journal is committed, turns what would be a roll that no
  // run can finish (until the cause is gone) into an error before any window has moved.
  if (const auto& last = journal.last()) {
    DayBytes rolled = last->days;
    RollDays(rolled.data());
    const auto [from, to] = ChangedBytes(last->days.data(), rolled.data());
    const std::uint64_t at = last->record * kUserRecordSize + kDayAskedOffset + from;
    DayBytes days;
    file.ReadBytes(at, to - from, days.data());
    file.WriteBytes(at, to - from, days.data());
  }
  // No break is honoured from here on: the journal would finish the roll in the next run, but a
  // roll once begun takes a second or two at most.
  JournalReader entries = journal.Commit();
  // On disk before the first write to the user file: from here on, a journal that goes missing or
  // is damaged can no longer pass for one whose roll never began.
  WitnessState begun = before;
  begun.begun = BegunRoll{roll.sequence,     roll.started,          journal.header().record_count,
                          entries.entries(), entries.check_value(), WasForced(roll, 0)};
  WriteWitness(platform.files, listing, platform.breaks, witness, begun, WorkingFile::kHeld);
  RollJournal(file, entries);
  file.Flush();
  StopUnlessStillInPlace(platform.files, listing, file, &entries);
  entries.Close();
  file.Close();
  // Recorded before the journal goes: from here on the journal is stale.
  record.Write(roll);
  WriteWitness(platform.files, listing, platform.breaks, witness, WitnessAfterRoll(before, roll));
  journal.Remove(platform.breaks);
}

}  // namespace rankwell::toplist
