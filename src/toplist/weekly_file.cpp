#include "toplist/weekly_file.h"

#include <algorithm>
#include <vector>

#include "gamedata/file_replacement.h"
#include "gamedata/little_endian.h"
#include "gamedata/record_file.h"

namespace rankwell::toplist {
namespace {

using gamedata::kWeeklyEntrySize;

constexpr std::size_t kEntriesPerBlock = gamedata::RecordsPerBlock(gamedata::kWeeklyFile);

// A break asked for before the list is begun stops the run with no working file made.
platform::BreakWatch& Unbroken(platform::BreakWatch& breaks) {
  gamedata::StopIfBreakRequested(breaks);
  return breaks;
}

}  // namespace

void EncodeWeeklyEntry(const WeeklyEntry& entry, std::uint8_t* record) {
  // The stores below write only the name and the two sums. The block buffer is reused, so without
  // this the reserved tail would carry bytes of an earlier entry into the file.
  std::fill(record, record + kWeeklyEntrySize, std::uint8_t{0});
  gamedata::EncodeCounted(entry.name, gamedata::kWeeklyNameCapacity,
                          record + gamedata::kWeeklyNameOffset);
  gamedata::StoreU32(entry.week_asked, record + gamedata::kWeekAskedOffset);
  gamedata::StoreU32(entry.week_answered, record + gamedata::kWeekAnsweredOffset);
}

WeeklyEntry DecodeWeeklyEntry(const std::uint8_t* record) {
  WeeklyEntry entry;
  entry.name =
      gamedata::DecodeCounted(record + gamedata::kWeeklyNameOffset, gamedata::kWeeklyNameCapacity);
  entry.week_asked = gamedata::LoadU32(record + gamedata::kWeekAskedOffset);
  entry.week_answered = gamedata::LoadU32(record + gamedata::kWeekAnsweredOffset);
  return entry;
}

WeeklyFileWriter::WeeklyFileWriter(platform::FileSystem& files, gamedata::DirectoryListing& listing,
                                   platform::BreakWatch& breaks)
    : breaks_(Unbroken(breaks)), list_(files, listing, gamedata::kWeeklyFile, breaks) {}

void WeeklyFileWriter::Write(const TopTable& rows) {
  std::vector<std::uint8_t> block(std::min(rows.size(), kEntriesPerBlock) * kWeeklyEntrySize);
  std::size_t filled = 0;
  for (const TopRow& row : rows) {
    WeeklyEntry entry;
    entry.name = row.name.view();
    entry.week_asked = row.asked;
    entry.week_answered = row.answered;
    EncodeWeeklyEntry(entry, block.data() + filled * kWeeklyEntrySize);
    if (++filled == kEntriesPerBlock) {
      list_.Append(block.data(), filled * kWeeklyEntrySize);
      filled = 0;
    }
  }
  if (filled > 0) list_.Append(block.data(), filled * kWeeklyEntrySize);
  gamedata::StopIfBreakRequested(breaks_);
  list_.Commit();
}

void WriteWeeklyFile(platform::FileSystem& files, gamedata::DirectoryListing& listing,
                     platform::BreakWatch& breaks, const TopTable& rows) {
  WeeklyFileWriter(files, listing, breaks).Write(rows);
}

}  // namespace rankwell::toplist
