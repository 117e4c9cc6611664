#include <optional>

#include "gamedata/file_layouts.h"
#include "toplist/begun_roll.h"
#include "toplist/kept_places.h"
#include "toplist/roll_journal.h"
#include "toplist/roll_record.h"
#include "toplist/roll_witness.h"
#include "toplist/user_roll.h"
#include "view/directory_checker.h"
#include "words/error_words.h"

namespace rankwell::view {

using gamedata::GameFile;

void DirectoryChecker::CheckWitness() {
  const GameFile& layout = gamedata::kWitnessFile;
  const auto entry = InspectGameFile(files_, listing_, layout);
  if (!entry) return;
  if (OwnFileInTheWay(*entry, layout, "witness")) return;
  CheckWritable(*entry);
  ReadOrReport(*entry, [&] { witness_ = toplist::ReadWitness(files_, listing_); });
  if (witness_.state == toplist::StoredWitness::State::kDamaged) {
    Add(entry->name, "witness-damaged", Severity::kWarning,
        "the roll witness is damaged; a run takes it as absent and writes it anew at its next "
        "roll-over");
  }
}

void DirectoryChecker::CheckPlaces() {
  const GameFile& layout = gamedata::kPlacesFile;
  const auto entry = InspectGameFile(files_, listing_, layout);
  if (!entry) return;  // no list kept yet, or the file removed: the movement is unknown
  if (OwnFileInTheWay(*entry, layout, "places")) return;
  toplist::StoredPlaces stored;
  if (const auto failure = ReadFailure([&] { stored = toplist::ReadPlaces(files_, listing_); })) {
    Add(entry->name, "places-unreadable", Severity::kNote,
        "the places of the last lists cannot be read (" + ReasonForNumber(failure->number()) +
            "); the movement is unknown, and a run that cannot read them keeps none (removed, "
            "the file is made anew by the next run)");
  } else if (stored.state == toplist::StoredPlaces::State::kDamaged) {
    Add(entry->name, "places-damaged", Severity::kNote,
        "the places of the last lists are damaged; the movement is unknown until the next run "
        "keeps its list's places anew");
  }
}

void DirectoryChecker::CheckRollRecord() {
  const GameFile& layout = gamedata::kRollRecordFile;
  const auto entry = InspectGameFile(files_, listing_, layout);
  if (!entry) return;  // no roll recorded yet
  if (OwnFileInTheWay(*entry, layout, "roll-record")) return;
  CheckWritable(*entry);
  ReadOrReport(*entry, [&] {
    const toplist::StoredRollRecord stored = toplist::ReadRollRecord(files_, listing_);
    if (stored.state == toplist::StoredRollRecord::State::kPresent) {
      last_roll_ = stored.record;
    } else if (stored.state == toplist::StoredRollRecord::State::kDamaged) {
      Add(entry->name, "roll-record-damaged", Severity::kWarning,
          witness_.state == toplist::StoredWitness::State::kPresent && witness_.found.last
              ? "the record of the last roll-over is damaged; a run takes it as absent and the "
                "day of the last roll-over from the roll witness RANKWELL.WIT, and writes it "
                "anew"
              : "the record of the last roll-over is damaged; a run takes it as absent, so that "
                "a run rolls even when today's roll-over is done, and writes it anew");
    }
  });
}

void DirectoryChecker::JudgeLostJournal(const std::string& file, toplist::JournalLoss loss) {
  const std::optional<toplist::BegunRoll> begun =
      toplist::UnrecordedBegunRoll(witness_, last_roll_);
  if (!begun) return;
  bool as_begun = false;
  const auto failure =
      ReadFailure([&] { as_begun = toplist::UserFileAsBegun(files_, listing_, *begun); });
  if (failure) return;  // the user file's own check says why
  if (as_begun) {
    Add(file, "roll-begun-nothing-moved", Severity::kNote,
        "a roll-over began at " + toplist::DateText(begun->started) + " " +
            toplist::TimeOfDayText(begun->started) +
            " and its journal is lost, but the user file is as that roll read it, so no window "
            "moved; a run goes on as if it had not begun");
    return;
  }
  const gamedata::RunError error = toplist::UnfinishableRollError(*begun, loss);
  Add(file, "roll-unfinishable", Severity::kError,
      words::RunErrorCause(error, ".", names_) + "; a run stops at it with " + StopsAt(error));
}

void DirectoryChecker::CheckJournal() {
  const GameFile& layout = gamedata::kJournalFile;
  const auto entry = InspectGameFile(files_, listing_, layout);
  if (!entry) {
    JudgeLostJournal(layout.name, toplist::JournalLoss::kMissing);
    return;
  }
  if (OwnFileInTheWay(*entry, layout, "journal")) return;
  auto file = Open(*entry, layout, "");
  if (!file) return;
  std::optional<toplist::JournalReader> journal;
  bool read = false;
  ReadOrReport(*entry, [&] {
    journal = toplist::JournalReader::Open(std::move(*file));
    read = true;
  });
  if (read) JudgeJournal(*entry, journal);
}

void DirectoryChecker::JudgeJournal(const GameEntry& entry,
                                    const std::optional<toplist::JournalReader>& journal) {
  if (!journal && toplist::UnrecordedBegunRoll(witness_, last_roll_)) {
    JudgeLostJournal(entry.name, entry.info.size == 0 ? toplist::JournalLoss::kEmpty
                                                      : toplist::JournalLoss::kDamaged);
    return;
  }
  if (!journal) {
    Add(entry.name, "journal-incomplete", Severity::kNote,
        "an incomplete roll journal: a run was stopped before its roll began, so no window "
        "moved; a run removes it");
    return;
  }
  const toplist::JournalHeader& header = journal->header();
  if (!header.of_first_release && last_roll_ && header.roll.sequence <= last_roll_->sequence) {
    Add(entry.name, "journal-stale", Severity::kNote,
        "the journal of a roll-over that is complete (RANKWELL.DAY records it); a run removes "
        "it");
    return;
  }
  if (!UsersFit(header.record_count)) {
    Add(entry.name, "journal-user-file-short", Severity::kError,
        "an unfinished roll of " + std::to_string(header.record_count) +
            " records, but the user file is shorter or missing (restored from a backup?); a "
            "run " +
            StopsWith(toplist::UserFileShorterThanJournalError()));
    return;
  }
  Add(entry.name, "unfinished-roll", Severity::kWarning,
      "an unfinished roll: a run stopped while it moved the windows of " +
          std::to_string(journal->entries()) +
          " users on; mend the cause and run the same command again: it finishes that roll "
          "first");
}

bool DirectoryChecker::UsersFit(std::uint64_t records) {
  const auto users = InspectGameFile(files_, listing_, gamedata::kUserFile);
  if (!users) return false;
  std::optional<gamedata::RecordFile> file;
  if (!gamedata::RecordFile::OpenEntry(files_, gamedata::kUserFile, users->name, file).ok()) {
    return false;
  }
  return !ReadFailure([&] { file->Close(); }) &&
         users->info.size / gamedata::kUserRecordSize >= records;
}
}  // namespace rankwell::view
