#include "toplist/user_scan.h"

#include <algorithm>
#include <array>

#include "gamedata/file_lookup.h"
#include "toplist/user_record.h"

namespace rankwell::toplist {
namespace {

using gamedata::kDayAskedOffset;
using gamedata::kUserRecordSize;

}  // namespace

std::string AbsentUserFileWords(platform::FileSystem& files) {
  const std::string directory = files.DirectoryName();
  std::string what =
      "there is no user file " + std::string(gamedata::kUserFile.name) + " in " + directory;
  if (const auto name = gamedata::GameFileSpelling(files, gamedata::kUserFile)) {
    std::optional<gamedata::GameEntry> entry;
    gamedata::InspectGameEntry(files, *name, entry);  // a failed look leaves the plain words
    const std::string named = "the user file " + *name + " in " + directory;
    switch (gamedata::PresenceOf(entry)) {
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
  return "rankwell: " + what +
         ", so no list was written and no window moved. Start the run in the game's directory, "
         "or mend the cause, then run the same command again.\n";
}

std::optional<UserScan> LoadMainData(const platform::Platform& platform,
                                     const GameSettings& settings,
                                     const std::optional<RollRecord>& roll) {
  platform.console.Write("Loading Main Data..");
  if (!gamedata::FilePresent(platform.files, gamedata::kUserFile)) {
    platform.console.Write("ERROR Quizet.USR File Not found in current directory!\n");
    platform.console.WriteError(AbsentUserFileWords(platform.files));
    return std::nullopt;
  }
  // Opened for writing too, although the scan only reads: a user file the run could not roll is
  // reported now, before anything has been written.
  // This is the one time the run opens the user file by name: the list and the roll use this
  // open file.
  UserScan scan(gamedata::RecordFile::OpenExisting(platform.files, gamedata::kUserFile));
  gamedata::RecordFile& file = scan.users;
  const std::uint64_t size = file.SizeInBytes();
  scan.record_count = size / kUserRecordSize;
  if (roll) {
    // Written as the scan goes, so that the roll need not read the file once more before it
    // begins; it stays incomplete, and so means nothing, until the roll commits it.
    scan.journal =
        std::make_unique<JournalWriter>(platform.files, JournalHeader{scan.record_count, *roll});
  }
  JournalWriter* const journal = scan.journal.get();
  file.ForEachRecord(
      scan.record_count,
      [&scan, &settings, journal](std::uint64_t index, const std::uint8_t* record) {
        // In most weeks most users played on no day: a window of zeros lists nobody, and it rolls
        // to itself, so such a record is neither journalled nor written.
        if (!AnyDay(record + kDayAskedOffset)) return;
        const WeekSums week = SumWeek(DecodeUserDays(record));
        const std::string_view name = DecodeUserName(record);
        if (IsListed(name, week, settings)) {
          AddScannedRow(scan.rows, {index, week.answered, week.asked, ListName::Of(name)});
        }
        if (journal != nullptr) journal->Add(index, record + kDayAskedOffset);
      },
      &platform.breaks);
  if (size % kUserRecordSize != 0) {
    std::array<std::uint8_t, kUserRecordSize> tail{};
    file.Read(scan.record_count, 1, tail.data());  // the partial tail: fails with 100
  }

  platform.console.Write(".Done!\n");
  platform.console.Write(std::to_string(ListedCount(scan.rows)) +
                         " users will be included in todays weekly toplist\n");
  return scan;
}

void CloseUserFile(UserScan& scan) {
  scan.users.Close();
}

}  // namespace rankwell::toplist
