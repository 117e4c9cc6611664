#include "app/run_console.h"

#include "app/run_log.h"
#include "gamedata/file_layouts.h"
#include "toplist/roll_record.h"

namespace rankwell::app {

RunConsole::RunConsole(platform::Console& console, const CommandLine& command)
    : console_(console),
      word_due_(command.mode == RunMode::kPlain && !command.word.empty()),
      word_(command.word) {}

void RunConsole::Banner(const toplist::GameSettings& settings) {
  console_.Clear();
  console_.Write("Rankwell - For use with The Quizet Zandor\n\n");
  console_.Write("Users included will answer more than or equal to " +
                 std::to_string(settings.min_questions) + " questions\n");
}

void RunConsole::UnknownWord() {
  if (!word_due_) return;
  word_due_ = false;
  console_.WriteError("rankwell: " + QuotedWord(word_) +
                      " is not a word of rankwell; this is an ordinary run (rankwell --help lists "
                      "the words).\n");
}

void RunConsole::DamagedRollRecord(const std::string& damaged,
                                   const std::optional<std::string>& taken_from) {
  console_.WriteError("rankwell: " + damaged +
                      " is damaged; the day of the last roll-over is taken " +
                      (taken_from ? "from " + *taken_from : "as unknown") + ".\n");
}

void RunConsole::FinishBegins() {
  console_.Write("Finishing the last roll-over..");
}

void RunConsole::FinishDone(std::uint64_t left_as_found) {
  console_.Write(".Done!");
  if (left_as_found > 0) {
    console_.Write(" " + std::to_string(left_as_found) + " records left as found");
  }
  console_.Write("\n");
}

void RunConsole::DayDone(const toplist::DayDecision& decision) {
  const platform::LocalTime& moment = decision.moment;
  switch (decision.verdict) {
    case toplist::DayVerdict::kFinishedToday:
      console_.Write("Today's roll-over, begun at " + toplist::TimeOfDayText(moment) +
                     ", is now complete; nothing more was changed.\n");
      return;
    case toplist::DayVerdict::kDatedAfterToday:
      console_.Write("The last roll-over was done at " + toplist::DateText(moment) + " " +
                     toplist::TimeOfDayText(moment) +
                     ", after today's date; nothing was changed.\n");
      break;
    case toplist::DayVerdict::kDoneToday:
      console_.Write("Today's roll-over was done at " + toplist::TimeOfDayText(moment) +
                     "; nothing was changed.\n");
      break;
    case toplist::DayVerdict::kRoll:
    case toplist::DayVerdict::kListOnly:
    case toplist::DayVerdict::kBeyondMemory:
      return;  // no day done
  }
  // The line above is read by scripts and stays as it is; the way on goes beside it.
  console_.WriteError(
      "rankwell: FORCE rolls over once more all the same, to catch up a missed day; AGAIN "
      "builds the list again and moves no window.\n");
}

void RunConsole::ScanBegins() {
  console_.Write("Loading Main Data..");
}

void RunConsole::ScanDone(std::size_t listed) {
  console_.Write(".Done!\n");
  console_.Write(std::to_string(listed) + " users will be included in todays weekly toplist\n");
}

void RunConsole::NoUserFile() {
  console_.Write("ERROR Quizet.USR File Not found in current directory!\n");
}

void RunConsole::NoUserFileWords(const AbsentUserFile& absent) {
  std::string what =
      "there is no user file " + std::string(gamedata::kUserFile.name) + " in " + absent.directory;
  if (absent.name) {
    const std::string named = "the user file " + *absent.name + " in " + absent.directory;
    switch (absent.presence) {
      case gamedata::Presence::kNotAFile:
      case gamedata::Presence::kRefusedLink:
        what = named + " is not a regular file";
        break;
      case gamedata::Presence::kEmpty:
        what = named + " is empty";
        break;
      case gamedata::Presence::kMissing:
      case gamedata::Presence::kPresent:
        break;
    }
  }
  // A scheduled job started in the wrong directory ends here every night, with status 0.
  console_.WriteError("rankwell: " + what +
                      ", so no list was written and no window moved. Start the run in the game's "
                      "directory, or mend the cause, then run the same command again.\n");
}

void RunConsole::RankingBegins() {
  console_.Write("Sorting data..");
}

void RunConsole::RankingDone() {
  console_.Write(".Done!\n");
}

void RunConsole::ListBegins() {
  console_.Write("Writing data to file..");
}

void RunConsole::ListDone() {
  console_.Write("Done!\n");
}

void RunConsole::ClockSetBack(const platform::LocalTime& last_roll,
                              const platform::LocalTime& now) {
  console_.WriteError("rankwell: the clock is set back: the last roll-over was dated " +
                      toplist::DateText(last_roll) + "; rolled for " + toplist::DateText(now) +
                      ".\n");
}

void RunConsole::RolledWithoutRecord(const std::string& list) {
  console_.WriteError(std::string("rankwell: neither ") + gamedata::kRollRecordFile.name + " nor " +
                      gamedata::kWitnessFile.name + " was here, though " + list +
                      " was: the day of the last roll-over was unknown, and the run rolled as a "
                      "first run does.\n");
}

void RunConsole::PlacesNotKept(const std::string& reason) {
  // A colon, not brackets: the reason is the run's own words for the failure, which may hold
  // brackets of their own.
  console_.WriteError("rankwell: the places of this list were not kept: " + reason +
                      "; the next list shows no movement.\n");
}

void RunConsole::ErrorLine(const std::string& line) {
  console_.Write(line);
}

void RunConsole::ErrorWords(const std::string& words) {
  console_.WriteError(words);
}

void RunConsole::BrokenOff() {
  console_.Write("^C\n");
}

void RunConsole::LogLine(const std::string& line) {
  console_.WriteError(line);
}

bool RunConsole::ErrorIsTerminal() const {
  return console_.ErrorIsTerminal();
}

}  // namespace rankwell::app
