#include "app/run.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run_log.h"
#include "gamedata/directory_listing.h"
#include "gamedata/directory_rights.h"
#include "gamedata/file_layouts.h"
#include "gamedata/file_lookup.h"
#include "gamedata/own_file.h"
#include "gamedata/run_error.h"
#include "gamedata/run_lock.h"
#include "toplist/category_file.h"
#include "toplist/game_settings.h"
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
                                            const toplist::StoredWitness& witness) {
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
    platform.console.WriteError("rankwell: " + record_name +
                                " is damaged; the day of the last roll-over is taken " +
                                (witness_knows ? "from " + witness_name : "as unknown") + ".\n");
  }
  if (witness.state == toplist::StoredWitness::State::kDamaged) {
    platform.console.WriteError(
        "rankwell: " + witness_name + " is damaged; the day of the last roll-over is taken " +
        (stored.state == State::kPresent ? "from " + record_name : "as unknown") + ".\n");
  }
  return toplist::LastRollOf(
      stored.state == State::kPresent ? std::optional(stored.record) : std::nullopt, found);
}

// A directory that has never seen the tool has no record of a roll, and rolls on its first run;
// so does one that lost both witnesses, which nothing tells apart from it but a list that a run
// once wrote. What such a roll took is said once it is done.
std::optional<std::string> UnwitnessedRollWarning(const platform::Platform& platform,
                                                  gamedata::DirectoryListing& listing) {
  if (listing.Spelling(platform.files, gamedata::kRollRecordFile) ||
      listing.Spelling(platform.files, gamedata::kWitnessFile)) {
    return std::nullopt;  // there, but damaged: said already
  }
  const std::optional<std::string> list = listing.Spelling(platform.files, gamedata::kWeeklyFile);
  if (!list) return std::nullopt;
  return std::string("rankwell: neither ") + gamedata::kRollRecordFile.name + " nor " +
         gamedata::kWitnessFile.name + " was here, though " + *list +
         " was: the day of the last roll-over was unknown, and the run rolled as a first run "
         "does.\n";
}

void ShowBanner(const platform::Platform& platform, const toplist::GameSettings& settings) {
  platform.console.Clear();
  platform.console.Write("Rankwell - For use with The Quizet Zandor\n\n");
  platform.console.Write("Users included will answer more than or equal to " +
                         std::to_string(settings.min_questions) + " questions\n");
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

// What this run rolls, if anything: `roll` is the record that its roll will leave.
struct RollPlan {
  std::optional<toplist::RollRecord> roll;
  std::optional<std::string> set_back_warning;     // for standard error, once the roll is done
  std::optional<std::string> unwitnessed_warning;  // likewise
};

// Says why a run whose day is done ends here, and what it did.
RunReport EndOfDoneDay(const platform::Platform& platform, const toplist::DayDecision& decision) {
  if (decision.verdict == toplist::DayVerdict::kFinishedToday) {
    platform.console.Write("Today's roll-over, begun at " +
                           toplist::TimeOfDayText(decision.moment) +
                           ", is now complete; nothing more was changed.\n");
    return RunReport(RunOutcome::kFinishedTodaysRoll);
  }
  if (decision.verdict == toplist::DayVerdict::kDatedAfterToday) {
    platform.console.Write("The last roll-over was done at " + toplist::DateText(decision.moment) +
                           " " + toplist::TimeOfDayText(decision.moment) +
                           ", after today's date; nothing was changed.\n");
  } else {
    platform.console.Write("Today's roll-over was done at " +
                           toplist::TimeOfDayText(decision.moment) + "; nothing was changed.\n");
  }
  // The line above is read by scripts and stays as it is; the way on goes beside it.
  platform.console.WriteError(
      "rankwell: FORCE rolls over once more all the same, to catch up a missed day; AGAIN "
      "builds the list again and moves no window.\n");
  return RunReport(RunOutcome::kNothingChanged);
}

// What the run rolls, and what it tells once the roll is done, as the day rule decided.
RollPlan PlanOf(const platform::Platform& platform, gamedata::DirectoryListing& listing,
                const toplist::DayDecision& decision, const platform::LocalTime& now) {
  RollPlan plan;
  plan.roll = decision.roll;
  if (decision.clock_set_back) {
    plan.set_back_warning = "rankwell: the clock is set back: the last roll-over was dated " +
                            toplist::DateText(*decision.clock_set_back) + "; rolled for " +
                            toplist::DateText(now) + ".\n";
  }
  if (decision.no_roll_known) plan.unwitnessed_warning = UnwitnessedRollWarning(platform, listing);
  return plan;
}

// The scan, the list and, when the plan says so, the roll.
RunReport ListAndRoll(const platform::Platform& platform, gamedata::DirectoryListing& listing,
                      const toplist::GameSettings& settings, const RollPlan& plan,
                      toplist::StoredWitness& witness,
                      const std::optional<toplist::RollRecord>& last) {
  std::optional<toplist::UserScan> scan =
      toplist::LoadMainData(platform, listing, settings, plan.roll);
  if (!scan) return RunReport(RunOutcome::kNoUserFile);
  RunReport report(RunOutcome::kRolled,
                   std::min<std::uint64_t>(scan->rows.size(), toplist::kListCapacity),
                   scan->record_count);
  toplist::SortData(platform.console, scan->rows);
  toplist::WriteWeeklyFile(platform, listing, scan->rows);
  if (!plan.roll) {
    toplist::CloseUserFile(*scan);
    report.outcome = RunOutcome::kListed;
    return report;
  }
  // Only now, with the new list safely in place, is the user file changed: a run that fails
  // earlier leaves every window as it was, and running again loses no day.
  toplist::RollOverUserFile(platform, listing, *scan, witness, last);
  if (plan.set_back_warning) platform.console.WriteError(*plan.set_back_warning);
  if (plan.unwitnessed_warning) platform.console.WriteError(*plan.unwitnessed_warning);
  return report;
}

// A first word that is no word of the tool's makes an ordinary run, as it always has (operators'
// scripts pass words of their own); the operator is told, since it may be a mistyped mode or a
// word of the viewer's. Said once, after the screen is cleared, where it stays in view.
class WordNote {
 public:
  explicit WordNote(const CommandLine& command)
      : due_(command.mode == RunMode::kPlain && !command.word.empty()), word_(command.word) {}

  void Tell(platform::Console& console) {
    if (!due_) return;
    due_ = false;
    console.WriteError("rankwell: " + QuotedWord(word_) +
                       " is not a word of rankwell; this is an ordinary run (rankwell --help lists "
                       "the words).\n");
  }

 private:
  bool due_;
  std::string word_;
};

// What a run that ends without an error did. `now` is the moment it was started; `identity` is
// set to the user whose identity the run takes, if it takes one.
RunReport Run(const platform::Platform& platform, RunMode mode, WordNote& note,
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
  ShowBanner(platform, settings);
  note.Tell(platform.console);
  // Before the first change to any file: a link, a directory or a pipe in place of one of the
  // tool's own files stops the run with every file as it was, not once the list is written.
  gamedata::CheckOwnFileEntries(platform.files, listing);
  toplist::LoadCategories(platform, listing);

  // Before the user file is read, so that the list and this run's roll start from the state the
  // unfinished run would have left.
  // A witness that is a link or no file stops the run here, before anything is written.
  toplist::StoredWitness witness = toplist::ReadWitness(platform.files, listing);
  std::optional<toplist::RollRecord> last = LastRoll(platform, listing, witness);
  const std::optional<toplist::RollRecord> unfinished =
      toplist::FinishLastRoll(platform, listing, last, now, witness);
  toplist::LookBack look_back;
  look_back.waited = run_lock.waited();
  if (witness.state == toplist::StoredWitness::State::kPresent) {
    look_back.forgotten_through = witness.found.forgotten_through;
  }
  const toplist::DayDecision decision = toplist::DecideDay(
      mode, last, unfinished ? std::optional(unfinished->started) : std::nullopt, look_back, now);
  switch (decision.verdict) {
    case toplist::DayVerdict::kRoll:
    case toplist::DayVerdict::kListOnly:
      break;
    case toplist::DayVerdict::kBeyondMemory:
      throw DayBeyondMemoryError(now);
    case toplist::DayVerdict::kDoneToday:
    case toplist::DayVerdict::kDatedAfterToday:
    case toplist::DayVerdict::kFinishedToday:
      return EndOfDoneDay(platform, decision);
  }
  const RollPlan plan = PlanOf(platform, listing, decision, now);
  return ListAndRoll(platform, listing, settings, plan, witness, last);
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
                 std::optional<std::uint32_t> identity) {
  RunReport report;
  report.outcome = RunOutcome::kFailed;
  report.error_line = gamedata::RunErrorLine(error);
  platform.console.Write(report.error_line);
  platform.console.WriteError(words::RunErrorWords(error, SceneOf(platform, error, identity)));
  return report;
}

}  // namespace

int RankwellMain(const platform::Platform& platform, const std::vector<std::string>& arguments) {
  // The day of the run is the day it was started on, even when it then waits behind another run:
  // two runs started on one day roll once, two started on two days roll twice.
  const platform::LocalTime now = platform.clock.Now();
  const CommandLine command = ParseCommandLine(arguments);
  WordNote note(command);
  RunReport report;
  int status = 0;
  std::optional<std::uint32_t> identity;
  try {
    report = Run(platform, command.mode, note, now, identity);
  } catch (const gamedata::RunError& error) {
    report = Failed(platform, error, identity);
    status = error.number();
  } catch (const gamedata::OperatorBreak& broken) {
    platform.console.Write("^C\n");
    report.outcome = RunOutcome::kBrokenOff;
    report.waiting = broken.waiting();
    status = gamedata::kExitOperatorBreak;
  } catch (const std::bad_alloc&) {
    const gamedata::RunError error(gamedata::kErrorOutOfMemory, gamedata::FileOperation::kAllocate,
                                   gamedata::GameFileId::kNone);
    report = Failed(platform, error, identity);
    status = error.number();
  }
  // A run that ended before its banner has not said it yet.
  note.Tell(platform.console);
  report.mode = command.mode;
  if (command.mode == RunMode::kPlain) report.word = command.word;
  // Somebody at a terminal has seen the run; a log needs to be told when and where it was.
  if (!platform.console.ErrorIsTerminal()) {
    platform.console.WriteError(RunLogLine(now, platform.files.DirectoryName(), report));
  }
  return status;
}

}  // namespace rankwell::app
