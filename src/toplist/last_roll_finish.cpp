#include <cstdint>
#include <optional>
#include <string>

#include "gamedata/file_lookup.h"
#include "gamedata/own_file.h"
#include "gamedata/record_file.h"
#include "toplist/begun_roll.h"
#include "toplist/roll_writes.h"
#include "toplist/user_record.h"
#include "toplist/user_roll.h"
#include "toplist/user_roll_detail.h"

namespace rankwell::toplist {
namespace {

using gamedata::kUserRecordSize;

// The journal that a stopped run left, as the directory spells its name in `name`, when there is
// one that is complete. One that is incomplete or not ours gives nothing, with what became of it
// in `loss`: the caller removes it once it knows that no roll the witness saw begin needs it. A
// link of its name stops the run (gamedata/own_file.h): removed, it could take with it the only
// word that a roll began, if it leads to the journal of one.
std::optional<JournalReader> OpenLeftJournal(platform::FileSystem& files,
                                             gamedata::DirectoryListing& listing, std::string& name,
                                             JournalLoss& loss) {
  loss = JournalLoss::kMissing;
  const std::optional<gamedata::GameEntry> entry =
      gamedata::FindOwnFile(files, listing, gamedata::kJournalFile);
  if (!entry) return std::nullopt;
  name = entry->name;
  const platform::EntryInfo& info = entry->info;
  std::optional<JournalReader> journal = JournalReader::Open(
      gamedata::RecordFile::OpenExisting(files, listing, gamedata::kJournalFile));
  // Cut short while it was written (so before any record was touched), or not ours; or, where the
  // witness saw its roll begin, damaged since.
  if (!journal) loss = info.size == 0 ? JournalLoss::kEmpty : JournalLoss::kDamaged;
  return journal;
}

// Where the witness saw a roll begin that no journal can finish: goes on only when the user file
// shows that no window of it has moved.
void RequireNoWindowMoved(platform::FileSystem& files, gamedata::DirectoryListing& listing,
                          const StoredWitness& witness, const std::optional<RollRecord>& record,
                          JournalLoss loss) {
  const std::optional<BegunRoll> begun = UnrecordedBegunRoll(witness, record);
  if (begun && !UserFileAsBegun(files, listing, *begun)) throw UnfinishableRollError(*begun, loss);
}

// The witness of a roll that `record` shows completed, where the witness's own write of it was
// lost (a run stopped between the record and the witness): made now, as that run would have
// made it.
void CatchUpWitness(const platform::Platform& platform, gamedata::DirectoryListing& listing,
                    StoredWitness& witness, const RollRecord& record) {
  const bool witnessed = witness.state == StoredWitness::State::kPresent;
  if (witnessed && witness.found.last && witness.found.last->sequence >= record.sequence) return;
  WitnessState before = witnessed ? witness.found : WitnessState{};
  before.begun.reset();
  WriteWitness(platform.files, listing, platform.breaks, witness, WitnessAfterRoll(before, record));
}

}  // namespace

LastRollFinish FinishLastRoll(const platform::Platform& platform,
                              gamedata::DirectoryListing& listing,
                              std::optional<RollRecord>& record, const platform::LocalTime& now,
                              StoredWitness& witness, const std::function<void()>& finishing) {
  platform::FileSystem& files = platform.files;
  std::string name;
  JournalLoss loss = JournalLoss::kMissing;
  std::optional<JournalReader> journal = OpenLeftJournal(files, listing, name, loss);
  if (!journal) {
    RequireNoWindowMoved(files, listing, witness, record, loss);
    // A roll the witness saw begin that the record shows complete: its journal's removal was
    // lost with the witness's last write, or the journal was removed since.
    const bool begun = witness.state == StoredWitness::State::kPresent && witness.found.begun;
    if (begun && record && witness.found.begun->sequence <= record->sequence) {
      CatchUpWitness(platform, listing, witness, *record);
    }
    if (loss != JournalLoss::kMissing) RemoveJournal(files, platform.breaks, name);
    return {};
  }
  JournalHeader header = journal->header();
  // The first release kept no record, so its journal is never stale. Its roll most likely began
  // in the night of the day the operator upgrades on and runs again: taken for today's, it is not
  // followed by a second roll today, which would cost every user a day.
  if (header.of_first_release) header.roll = {record ? record->sequence + 1 : 1, now, {}, {}};
  // The roll completed and was recorded; only the journal's removal was lost.
  if (!header.of_first_release && record && header.roll.sequence <= record->sequence) {
    journal->Close();
    RequireNoWindowMoved(files, listing, witness, record, JournalLoss::kMissing);
    CatchUpWitness(platform, listing, witness, *record);
    RemoveJournal(files, platform.breaks, name);
    return {header.roll, false, 0};
  }

  std::optional<gamedata::RecordFile> users;
  if (gamedata::FilePresent(files, listing, gamedata::kUserFile)) {
    users.emplace(gamedata::RecordFile::OpenExisting(files, listing, gamedata::kUserFile));
  }
  finishing();
  // An older copy of the file, restored in place: which of its records the roll reached is
  // beyond knowing, so the operator decides.
  if (!users || users->SizeInBytes() / kUserRecordSize < header.record_count) {
    throw UserFileShorterThanJournalError();
  }
  RollRecordWriter record_writer(files, listing, platform.breaks);
  // The marks count only for the file they were made on; a copy the game saved in its place is
  // judged by content throughout.
  journal->MarksOf(users->Identify());
  const std::uint64_t left_as_found = ApplyJournal(*users, *journal, JournalUse::kRecovery);
  users->Flush();
  StopUnlessStillInPlace(files, listing, *users, &*journal);
  users->Close();
  journal->Close();
  // Recorded before the journal goes: from here on the journal is stale.
  const WitnessState before = WitnessBefore(witness, record);
  // The journal does not say whether FORCE made the roll; the witness that saw it begin does.
  const bool witnessed = witness.state == StoredWitness::State::kPresent && witness.found.begun;
  const bool forced = witnessed && witness.found.begun->sequence == header.roll.sequence &&
                      witness.found.begun->forced;
  record = NextRollRecord(record, header.roll.sequence, header.roll.started, forced);
  record_writer.Write(*record);
  WriteWitness(files, listing, platform.breaks, witness, WitnessAfterRoll(before, *record));
  RemoveJournal(files, platform.breaks, name);
  return {header.roll, true, left_as_found};
}

}  // namespace rankwell::toplist
