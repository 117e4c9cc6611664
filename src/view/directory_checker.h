// Internal to the check of the game directory (directory_check.cpp, directory_checker.cpp, and
// the checks of the game's files and of the roll's own, game_file_checks.cpp and
// roll_file_checks.cpp): what each check of one file shares with the others.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gamedata/directory_listing.h"
#include "gamedata/file_lookup.h"
#include "gamedata/record_file.h"
#include "gamedata/run_error.h"
#include "platform/read_only_file_system.h"
#include "platform/text_encoding.h"
#include "toplist/begun_roll.h"
#include "toplist/game_settings.h"
#include "toplist/roll_journal.h"
#include "toplist/roll_record.h"
#include "toplist/roll_witness.h"
#include "toplist/top_table.h"
#include "view/findings.h"
#include "view/game_directory.h"

namespace rankwell::view {

// Findings of one kind past these are counted, not kept: a file of a million damaged records
// gives a report that can be read, in memory that its size does not set.
inline constexpr std::uint64_t kFindingsShownPerKind = 20;

class DirectoryChecker {
 public:
  DirectoryChecker(platform::ReadOnlyFileSystem& files, const platform::TextEncoding& encoding)
      : files_(files), encoding_(encoding) {}

  std::vector<Finding> Run(const std::string& directory);

 private:
  // "stops with error 005": what a run raises where it meets what the finding describes.
  static std::string StopsWith(const gamedata::RunError& error);
  // "Runtime error 005 at 0015:0008", the run's error line, for a cause with a location of its
  // own.
  static std::string StopsAt(const gamedata::RunError& error);

  // The finding to fill in; one of a kind already shown kFindingsShownPerKind times is counted
  // in the line that follows them, and what is filled in then goes nowhere.
  Finding& Add(const std::string& file, std::string problem, Severity severity,
               std::string message);

  std::string Quoted(std::string_view pc_name) const;

  // The run opens the game's files for writing too, so one it may not write stops it.
  void CheckWritable(const GameEntry& entry);

  // Opens a present regular file; a failure is a finding, whose message ends with `aftermath`,
  // and gives nothing.
  std::optional<gamedata::RecordFile> Open(const GameEntry& entry, const gamedata::GameFile& layout,
                                           const char* aftermath = "; a run stops there too");

  // A link that a run does not follow is a finding of its own, and nothing behind it is read.
  bool RefusedLink(const std::optional<GameEntry>& entry, const gamedata::GameFile& layout);

  // An entry of one of the tool's own names that a run refuses before it changes anything: a
  // symbolic link, whoever made it, or anything but a regular file. Reported in the run's own
  // words, and nothing behind it is read.
  bool OwnFileInTheWay(const GameEntry& entry, const gamedata::GameFile& layout,
                       const std::string& topic);

  // Reports the failure that ended `read`, if one did.
  template <typename Read>
  void ReadOrReport(const GameEntry& entry, Read&& read) {
    if (const auto failure = ReadFailure(read)) {
      Add(entry.name, "unreadable", Severity::kError,
          "cannot be read (" + ReasonForNumber(failure->number()) + ")");
    }
  }

  // A file that a run treats the same whether it is missing, not a regular file or empty (the
  // settings, the users): its entry when it is present as a run sees it, else nothing and a
  // finding "<topic>-missing", "<topic>-not-a-file" or "<topic>-empty" that ends with
  // `consequence`.
  std::optional<GameEntry> CheckPresent(const gamedata::GameFile& layout, const std::string& topic,
                                        Severity severity, const std::string& consequence);

  // A present, non-empty file whose first record the run reads whole (the settings, the
  // categories): true with that record in `record`. A file too short for it, or one that cannot be
  // read, is a finding; so is one that cannot be written, unless it could not even be opened.
  bool ReadFirstRecord(const GameEntry& entry, const gamedata::GameFile& layout,
                       const char* short_problem, std::uint8_t* record);

  // The game's files and the list (game_file_checks.cpp).
  void CheckSettings();
  void CheckUsers();
  void CheckUser(const std::string& file, std::uint64_t index, const std::uint8_t* record);
  void CheckCategories();
  void CheckLock(const std::vector<std::string>& names);
  // Every complete run replaces the list whole, so what is wrong with its content is a note; what
  // would stop the run from replacing it is not.
  void CheckList();
  struct OrderCheck {
    std::optional<toplist::TopRow> previous;
    std::string previous_text;
    std::uint64_t out_of_order = 0;
    std::uint64_t first_place = 0;
    std::string first_text, before_text;
  };
  void CheckListEntry(const std::string& file, std::uint64_t place, const std::uint8_t* record,
                      OrderCheck& order);

  // The roll's own files (roll_file_checks.cpp).
  // The record of the last completed roll, which tells a run whether today's is done.
  void CheckRollRecord();
  // The second witness of the rolls: what stops a run, what it takes as absent, and the last roll
  // as both witnesses tell it.
  void CheckWitness();
  // A roll the witness saw begin that no journal can finish: what the next run does about it.
  void JudgeLostJournal(const std::string& file, toplist::JournalLoss loss);
  // A journal of the roll means a run stopped inside its roll; what the next run does about it.
  void CheckJournal();
  // What the next run does about a journal that could be read.
  void JudgeJournal(const GameEntry& entry, const std::optional<toplist::JournalReader>& journal);
  // Whether the user file, as a run that finishes the roll opens it, holds `records` records.
  bool UsersFit(std::uint64_t records);
  // The places of the last lists, which only the viewer's movement reads: an entry in the way of
  // the name stops a run as at the tool's other files; what is wrong with the file itself is a
  // note, since the next list makes it anew.
  void CheckPlaces();

  struct Kind {
    std::uint64_t found = 0;
    std::size_t summary = 0;  // where the line that counts the findings not shown is
  };

  platform::ReadOnlyFileSystem& files_;
  gamedata::DirectoryListing listing_;  // the one listing of the directory, taken by Run
  const platform::TextEncoding& encoding_;
  toplist::GameSettings settings_;
  std::optional<toplist::RollRecord> last_roll_;  // as both witnesses tell it
  toplist::StoredWitness witness_;
  std::vector<std::string> names_;  // of the one listing
  std::vector<Finding> findings_;
  std::map<std::string, Kind> kinds_;  // by problem
  Finding discarded_;
};

}  // namespace rankwell::view
