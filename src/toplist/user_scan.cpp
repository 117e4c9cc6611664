#include "toplist/user_scan.h"

#include <algorithm>
#include <array>
#include <vector>

#include "gamedata/file_lookup.h"
#include "io/block_scan.h"
#include "toplist/user_record.h"

namespace rankwell::toplist {
namespace {

using gamedata::kDayAskedOffset;
using gamedata::kUserRecordSize;

// What the scan finds in one block of the user file.
struct BlockFindings {
  std::vector<TopRow> rows;  // the qualifying users, in file order
  JournalBatch journal;      // in a rolling run, every record with a day that is not 0
};

// Looks at `count` records from record `first`; may run on a thread of its own.
void FindInBlock(std::uint64_t first, std::size_t count, const std::uint8_t* records,
                 const GameSettings& settings, bool journalling, BlockFindings& found) {
  found.rows.clear();
  found.journal.Clear();
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* record = records + i * kUserRecordSize;
    // In most weeks most users played on no day: a window of zeros lists nobody, and it rolls
    // to itself, so such a record is neither journalled nor written.
    if (!AnyDay(record + kDayAskedOffset)) continue;
    const WeekSums week = SumWeek(DecodeUserDays(record));
    const std::string_view name = DecodeUserName(record);
    if (IsListed(name, week, settings)) {
      TopRow row;
      row.record_no = first + i;
      row.answered = week.answered;
      row.asked = week.asked;
      row.name = ListName::Of(name);
      found.rows.push_back(row);
    }
    if (journalling) found.journal.Add(first + i, record + kDayAskedOffset);
  }
  found.journal.Check();
}

// Every whole record of the user file, read once: the qualifying users kept for the list and,
// in a rolling run, the journal of the roll written as the scan goes, so that the roll need not
// read the file once more before it begins (the journal stays incomplete, and so means nothing,
// until the roll commits it).
void ScanRecords(UserScan& scan, const GameSettings& settings, platform::BreakWatch& breaks) {
  const bool journalling = scan.journal != nullptr;
  io::ScanBlocks<BlockFindings>(
      scan.users, scan.record_count, io::ScanThreads(scan.users, scan.record_count),
      [&settings, journalling](std::uint64_t first, std::size_t count, const std::uint8_t* records,
                               BlockFindings& found) {
        FindInBlock(first, count, records, settings, journalling, found);
      },
      [&scan](const BlockFindings& found) {
        for (const TopRow& row : found.rows) AddScannedRow(scan.rows, row);
        if (scan.journal) scan.journal->Add(found.journal);
      },
      &breaks);
}

}  // namespace

std::optional<UserScan> ScanUserFile(platform::FileSystem& files, platform::BreakWatch& breaks,
                                     gamedata::DirectoryListing& listing,
                                     const GameSettings& settings,
                                     const std::optional<RollRecord>& roll) {
  if (!gamedata::FilePresent(files, listing, gamedata::kUserFile)) return std::nullopt;
  // Opened for writing too, although the scan only reads: a user file the run could not roll is
  // reported now, before anything has been written.
  // This is the one time the run opens the user file by name: the list and the roll use this
  // open file.
  UserScan scan(gamedata::RecordFile::OpenExisting(files, listing, gamedata::kUserFile));
  const std::uint64_t size = scan.users.SizeInBytes();
  scan.record_count = size / kUserRecordSize;
  if (roll) {
    scan.journal = std::make_unique<JournalWriter>(files, JournalHeader{scan.record_count, *roll});
  }
  ScanRecords(scan, settings, breaks);
  if (size % kUserRecordSize != 0) {
    std::array<std::uint8_t, kUserRecordSize> tail{};
    scan.users.Read(scan.record_count, 1, tail.data());  // the partial tail: fails with 100
  }
  return scan;
}

void CloseUserFile(UserScan& scan) {
  scan.users.Close();
}

}  // namespace rankwell::toplist
