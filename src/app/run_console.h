// Every line a run shows, on standard output and standard error, in one place: the steps of the
// run (app/run.cpp and the game's layer under it) do their work and give back what they did, and
// this says it, in the words and at the moments that operators and their scripts know. Standard
// output holds the lines of the game's own tool, kept as they were; standard error holds the
// lines of this tool's own, each beginning "rankwell: ".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "gamedata/file_lookup.h"
#include "platform/console.h"
#include "toplist/day_rule.h"
#include "toplist/game_settings.h"

namespace rankwell::app {

// Why the user file does not count as present, as a run finds it.
struct AbsentUserFile {
  std::string directory;            // as the file system names it
  std::optional<std::string> name;  // the entry under the user file's name, if there is one
  gamedata::Presence presence = gamedata::Presence::kMissing;  // of that entry
};

class RunConsole {
 public:
  // `command` is the run's own: a first word that is no word of the tool's is told of once.
  RunConsole(platform::Console& console, const CommandLine& command);

  // The screen cleared, then the tool's name and the threshold.
  void Banner(const toplist::GameSettings& settings);
  // A first word that is no word of the tool's makes an ordinary run, as it always has
  // (operators' scripts pass words of their own); the operator is told, since it may be a
  // mistyped mode or a word of the viewer's. Said once, however often asked: right after the
  // banner, where it stays in view, or at the end of a run that ended before it.
  void UnknownWord();

  // A damaged record of the last roll, and where the day of the last roll is taken from instead:
  // the other one's name, or nothing when it is not known.
  void DamagedRollRecord(const std::string& damaged, const std::optional<std::string>& taken_from);

  // The finish of a roll that a stopped run left: begun, and done with the records of its
  // journal left as found.
  void FinishBegins();
  void FinishDone(std::uint64_t left_as_found);

  // A run whose day was done already, or whose roll just finished was today's, ends with these.
  void DayDone(const toplist::DayDecision& decision);

  // The scan of the user file: begun, then either done with how many users the list takes, or
  // not made, then why (for the log: a look at the directory finds it).
  void ScanBegins();
  void ScanDone(std::size_t listed);
  void NoUserFile();
  void NoUserFileWords(const AbsentUserFile& absent);

  // The ranking, and the list's writing: each begun and done.
  void RankingBegins();
  void RankingDone();
  void ListBegins();
  void ListDone();

  // Said once the roll is done: the clock was set back, by the date of the last roll, when it
  // rolled `now`; and no record of a roll was there although `list` was, so that the roll may
  // have been a second one of its day.
  void ClockSetBack(const platform::LocalTime& last_roll, const platform::LocalTime& now);
  void RolledWithoutRecord(const std::string& list);
  // The places of the list were not kept (toplist::KeepPlaces), for `reason`; the run goes on.
  void PlacesNotKept(const std::string& reason);

  // A failed run's error line, as operators' scripts know it, then its words, which may take a
  // look at the directory to find.
  void ErrorLine(const std::string& line);
  void ErrorWords(const std::string& words);
  // The operator broke the run off.
  void BrokenOff();
  // The run's line for a log (app/run_log), when standard error is not a terminal.
  void LogLine(const std::string& line);
  bool ErrorIsTerminal() const;

 private:
  platform::Console& console_;
  bool word_due_;
  std::string word_;
};

}  // namespace rankwell::app
