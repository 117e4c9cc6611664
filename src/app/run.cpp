#include "app/run.h"

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run_console.h"
#include "app/run_log.h"
#include "gamedata/directory_listing.h"
#include "gamedata/directory_rights.h"
#include "gamedata/file_layouts.h"
#include "gamedata/file_lookup.h"
#include "gamedata/own_file.h"
#include "gamedata/run_error.h"
#include "gamedata/run_lock.h"
#include "toplist/category_file.h"
#include "toplist/day_rule.h"
#include "toplist/game_settings.h"
#include "toplist/places_keeping.h"
#include "toplist/roll_record.h"
#include "toplist/roll_witness.h"
#include "toplist/top_table.h"
#include "toplist/user_roll.h"
#include "toplist/user_scan.h"
#include "toplist/weekly_file.h"
#include "words/error_words.h"

namespace rankwell::app {
namespace {

// The last roll as the roll record and the witness tell it; a damaged one is reported and taken
// as absent. (Both removed cannot be told from a directory that the tool has never seen.)
std::optional<toplist::RollRecord> LastRoll(const platform::Platform& platform,
                                            gamedata::DirectoryListing& listing,
                                            const toplist::StoredWitness& witness,
                                            RunConsole& console) {
  using State = toplist::StoredRollRecord::State;
  const toplist::StoredRollRecord stored = toplist::ReadRollRecord(platform.files, listing);
  const bool witnessed = witness.state == toplist::StoredWitness::State::kPresent;
  const toplist::WitnessState* found = witnessed ? &witness.found : nullptr;
  const bool witness_knows = witnessed && witness.found.last;
  // Named as the directory spells them.
  const std::string record_name = listing.Spelling(platform.files, gamedata::kRollRecordFile)
                                      .value_or(gamedata::kRollRecordFile.name);
  const std::string witness_name = witness.name.value_or(gamedata::kWitnessFile.name);
  if (stored.state == State::kDamaged) {
    console.DamagedRollRecord(record_name,
                              witness_knows ? std::optional(witness_name) : std::nullopt);
  }
  if (witness.state == toplist::StoredWitness::State::kDamaged) {
    console.DamagedRollRecord(
        witness_name, stored.state == State::kPresent ? std::optional(record_name) : std::nullopt);
  }
  return toplist::LastRollOf(
      stored.state == State::kPresent ? std::optional(stored.record) : std::nullopt, found);
}

// A directory that has never seen the tool has no record of a roll, and rolls on its first run;
// so does one that lost both witnesses, which nothing tells apart from it but a list that a run
// once wrote: that list, as the directory spells it.
std::optional<std::string> ListWithoutRecord(const platform::Platform& platform,
                                             gamedata::DirectoryListing& listing) {
  if (listing.Spelling(platform.files, gamedata::kRollRecordFile) ||
      listing.Spelling(platform.files, gamedata::kWitnessFile)) {
    return std::nullopt;  // there, but damaged: said already
  }
  return listing.Spelling(platform.files, gamedata::kWeeklyFile);
}

// What a run that waited stops with when the rolls made meanwhile may reach its day beyond what
// the witness remembers.
gamedata::RunError DayBeyondMemoryError(const platform::LocalTime& now) {
  return gamedata::RunError(
      gamedata::kErrorShortRead, gamedata::FileOperation::kJudgeDay, gamedata::GameFileId::kWitness,
      "this run waited behind others, and the rolls made meanwhile reach further back than "
      "RANKWELL.WIT remembers, so whether " +
          toplist::DateText(now) + " is rolled cannot be told; nothing was changed");
}

// Why the user file does not count as present, looked at once the scan has found it so.
AbsentUserFile AbsenceOfUserFile(platform::FileSystem& files, gamedata::DirectoryListing& listing) {
  AbsentUserFile absent;
  absent.directory = files.DirectoryName();
  absent.name = listing.Spelling(files, gamedata::kUserFile);
  if (absent.name) {
    std::optional<gamedata::GameEntry> entry;
    gamedata::InspectGameEntry(files, *absent.name, entry);  // a failed look leaves it missing
    absent.presence = gamedata::PresenceOf(entry);
  }
  return absent;
}

// The day rule, asked with what the run knows once a roll that a stopped run left is finished.
toplist::DayDecision DecideThisDay(RunMode mode, const std::optional<toplist::RollRecord>& last,
                                   const toplist::LastRollFinish& finish,
                                   const toplist::StoredWitness& witness, bool waited,
                                   const platform::LocalTime& now) {
  toplist::LookBack look_back;
  look_back.waited = waited;
  if (witness.state == toplist::StoredWitness::State::kPresent) {
    look_back.forgotten_through = witness.found.forgotten_through;
  }
  return toplist::DecideDay(
      mode, last, finish.roll ? std::optional(finish.roll->started) : std::nullopt, look_back, now);
}

// The scan, the list and, when the day rule says so, the roll; what the roll leaves to tell is
// told once it is done.
RunReport ListAndRoll(const platform::Platform& platform, gamedata::DirectoryListing& listing,
                      const toplist::GameSettings& settings, const toplist::DayDecision& decision,
                      toplist::StoredWitness& witness,
                      const std::optional<toplist::RollRecord>& last,
                      const platform::LocalTime& now, RunConsole& console) {
  // Looked for before the scan, while the directory is as the day rule found it.
  const std::optional<std::string> list_without_record =
      decision.no_roll_known ? ListWithoutRecord(platform, listing) : std::nullopt;
  console.ScanBegins();
  std::optional<toplist::UserScan> scan =
      toplist::ScanUserFile(platform.files, platform.breaks, listing, settings, decision.roll);
  if (!scan) {
    console.NoUserFile();
    console.NoUserFileWords(AbsenceOfUserFile(platform.files, listing));
    return RunReport(RunOutcome::kNoUserFile);
  }
  console.ScanDone(toplist::ListedCount(scan->rows));
  RunReport report(RunOutcome::kRolled, toplist::ListedCount(scan->rows), scan->record_count);
  console.RankingBegins();
  toplist::RankRows(scan->rows);
  console.RankingDone();
  const std::optional<std::uint32_t> replaced = toplist::ListCheckInPlace(platform.files, listing);
  toplist::WeeklyFileWriter list(platform.files, listing, platform.breaks);
  console.ListBegins();
  list.Write(scan->rows);
  console.ListDone();
  // Before the roll, which then starts as it always did: a run that fails before its roll and the
  // same command again keep the places of one list (toplist::ListsAfter), and one whose roll a
  // later run finishes has kept them already.
  const std::uint64_t roll = decision.roll ? decision.roll->sequence : 0;
  // The roll that the next plain run makes, the first where none is recorded (toplist/day_rule).
  const std::uint64_t awaited = decision.roll ? 0 : last ? last->sequence + 1 : 1;
  if (const auto reason =
          toplist::KeepPlaces(platform, listing, scan->rows, now, replaced, roll, awaited)) {
    console.PlacesNotKept(*reason);
  }
  if (!decision.roll) {
    toplist::CloseUserFile(*scan);
    report.outcome = RunOutcome::kListed;
    return report;
  }
  // Only now, with the new list safely in place, is the user file changed: a run that fails
  // earlier leaves every window as it was, and running again loses no day.
  toplist::RollOverUserFile(platform, listing, *scan, witness, last);
  if (decision.clock_set_back) console.ClockSetBack(*decision.clock_set_back, now);
  if (list_without_record) console.RolledWithoutRecord(*list_without_record);
  return report;
}

// The steps of a run, its work, which throw on a failure; what a run that ends without an error
// did. `now` is the moment it was
// started; `identity` is set to the user whose identity the run takes, if it takes one.
RunReport RunSteps(const platform::Platform& platform, RunMode mode, RunConsole& console,
                   const platform::LocalTime& now, std::optional<std::uint32_t>& identity) {
  // The clock decides the day that is rolled and recorded: one past what a record holds would be
  // stored wrapped or taken for a damaged record later, so the run stops before it touches any
  // file, and says the clock is at fault.
  if (!toplist::IsRecordableMoment(now)) throw toplist::ClockError(now);

  identity = gamedata::TakeDirectoryOwnersRights(platform.files, platform.process);
  const gamedata::RunLock run_lock(platform);
  // Listed at the first look, now that no other run can change the directory, and looked up in
  // from then on.
  gamedata::DirectoryListing listing;
  const toplist::GameSettings settings = toplist::LoadSettings(platform.files, listing);
  console.Banner(settings);
  console.UnknownWord();
  // Before the first change to any file: a link, a directory or a pipe in place of one of the
  // tool's own files stops the run with every file as it was, not once the list is written.
  gamedata::CheckOwnFileEntries(platform.files, listing);
  toplist::LoadCategories(platform, listing);

  // Before the user file is read, so that the list and this run's roll start from the state the
  // unfinished run would have left.
  // A witness that is a link or no file stops the run here, before anything is written.
  toplist::StoredWitness witness = toplist::ReadWitness(platform.files, listing);
  std::optional<toplist::RollRecord> last = LastRoll(platform, listing, witness, console);
  const toplist::LastRollFinish finish = toplist::FinishLastRoll(
      platform, listing, last, now, witness, [&console] { console.FinishBegins(); });
  if (finish.finished) console.FinishDone(finish.left_as_found);
  const toplist::DayDecision decision =
      DecideThisDay(mode, last, finish, witness, run_lock.waited(), now);
  switch (decision.verdict) {
    case toplist::DayVerdict::kRoll:
    case toplist::DayVerdict::kListOnly:
      return ListAndRoll(platform, listing, settings, decision, witness, last, now, console);
    case toplist::DayVerdict::kBeyondMemory:
      throw DayBeyondMemoryError(now);
    case toplist::DayVerdict::kFinishedToday:
      console.DayDone(decision);
      return RunReport(RunOutcome::kFinishedTodaysRoll);
    case toplist::DayVerdict::kDoneToday:
    case toplist::DayVerdict::kDatedAfterToday:
      break;
  }
  console.DayDone(decision);
  return RunReport(RunOutcome::kNothingChanged);
}

// The names in the game directory as the failure left it, for words that spell a file as the
// operator will find it; none for a failure that names no file of the directory's, nor where the
// directory cannot be listed (the words then spell each file as the tool does).
std::vector<std::string> EntriesAfter(const platform::Platform& platform,
                                      const gamedata::RunError& error) {
  std::vector<std::string> names;
  if (error.file() == gamedata::GameFileId::kNone ||
      error.file() == gamedata::GameFileId::kDirectory) {
    return names;
  }
  if (!platform.files.ListDirectory(".", names).ok()) names.clear();
  return names;
}

// The file that the error names as the system gives it now, under the name that the directory
// spells it by; nothing where it cannot be looked at.
std::optional<platform::EntryInfo> EntryAfter(const platform::Platform& platform,
                                              const gamedata::RunError& error,
                                              const std::vector<std::string>& entries) {
  const gamedata::GameFile* file = gamedata::GameFileOf(error.file());
  if (file == nullptr) return std::nullopt;
  const std::string name = gamedata::SpellingAmong(entries, file->name).value_or(file->name);
  platform::EntryInfo info;
  if (!platform.files.Inspect(name, info).ok()) return std::nullopt;
  return info;
}

// Who was refused and what, as the system tells it after the refusal.
void SeeTheRefusal(const platform::Platform& platform, const gamedata::RunError& error,
                   std::optional<std::uint32_t> identity, words::FailureScene& scene) {
  platform::Process& process = platform.process;
  words::Refused refused;
  if (process.ActsAs(refused.user.id, refused.group.id)) {
    refused.user.name = process.UserName(refused.user.id);
    refused.group.name = process.GroupName(refused.group.id);
    refused.taken_from_directory_owner = identity.has_value();
    scene.refused = refused;
  }
  if (words::RefusalIsOfTheDirectory(error)) {
    platform::EntryInfo directory;
    if (platform.files.Inspect(".", directory).ok()) scene.refused_entry = directory;
  } else {
    scene.refused_entry = EntryAfter(platform, error, scene.entries);
  }
  if (scene.refused_entry && scene.refused) {
    scene.refused_owner = {scene.refused_entry->owner,
                           process.UserName(scene.refused_entry->owner)};
    scene.refused_group = {scene.refused_entry->group,
                           process.GroupName(scene.refused_entry->group)};
  }
}

// What the words of the failure tell besides the error. Asked of the system only now, since only
// a failure needs it; memory that runs out on the way leaves the words what they can say without.
words::FailureScene SceneOf(const platform::Platform& platform, const gamedata::RunError& error,
                            std::optional<std::uint32_t> identity) {
  words::FailureScene scene;
  scene.directory = platform.files.DirectoryName();
  scene.identity = identity;
  try {
    scene.entries = EntriesAfter(platform, error);
    if (words::WordsDependOnTheFileSystem(error)) scene.file_system = platform.files.Kind();
    if (words::WordsDependOnTheEntry(error))
      scene.entry = EntryAfter(platform, error, scene.entries);
    if (words::WordsTellWhoWasRefused(error)) SeeTheRefusal(platform, error, identity, scene);
  } catch (const std::bad_alloc&) {
    scene.entries.clear();
  }
  return scene;
}

// The error line on standard output, as operators' scripts know it, then its words on standard
// error.
RunReport Failed(const platform::Platform& platform, const gamedata::RunError& error,
                 std::optional<std::uint32_t> identity, RunConsole& console) {
  RunReport report;
  report.outcome = RunOutcome::kFailed;
  report.error_line = gamedata::RunErrorLine(error);
  console.ErrorLine(report.error_line);
  console.ErrorWords(words::RunErrorWords(error, SceneOf(platform, error, identity)));
  return report;
}

}  // namespace

int RunAndReport(const platform::Platform& platform, const std::vector<std::string>& arguments) {
  // The day of the run is the day it was started on, even when it then waits behind another run:
  // two runs started on one day roll once, two started on two days roll twice.
  const platform::LocalTime now = platform.clock.Now();
  const CommandLine command = ParseCommandLine(arguments);
  RunConsole console(platform.console, command);
  RunReport report;
  int status = 0;
  std::optional<std::uint32_t> identity;
  try {
    report = RunSteps(platform, command.mode, console, now, identity);
  } catch (const gamedata::RunError& error) {
    report = Failed(platform, error, identity, console);
    status = error.number();
  } catch (const gamedata::OperatorBreak& broken) {
    console.BrokenOff();
    report.outcome = RunOutcome::kBrokenOff;
    report.waiting = broken.waiting();
    status = gamedata::kExitOperatorBreak;
  } catch (const std::bad_alloc&) {
    const gamedata::RunError error(gamedata::kErrorOutOfMemory, gamedata::FileOperation::kAllocate,
                                   gamedata::GameFileId::kNone);
    report = Failed(platform, error, identity, console);
    status = error.number();
  }
  // A run that ended before its banner has not said it yet.
  console.UnknownWord();
  report.mode = command.mode;
  if (command.mode == RunMode::kPlain) report.word = command.word;
  // Somebody at a terminal has seen the run; a log needs to be told when and where it was.
  if (!console.ErrorIsTerminal()) {
    console.LogLine(RunLogLine(now, platform.files.DirectoryName(), report));
  }
  return status;
}

}  // namespace rankwell::app
