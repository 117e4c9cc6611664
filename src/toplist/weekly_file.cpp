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

}  // namespace

void EncodeWeeklyEntry(const WeeklyEntry& entry, std::uint8_t* record) {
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

void WriteWeeklyFile(const platform::Platform& platform, gamedata::DirectoryListing& listing,
                     const TopTable& rows) {
  gamedata::StopIfBreakRequested(platform.breaks);
  gamedata::FileReplacement list(platform.files, listing, gamedata::kWeeklyFile, platform.breaks);
  platform.console.Write("Writing data to file..");

  std::vector<std::uint8_t> block(std::min(rows.size(), kEntriesPerBlock) * kWeeklyEntrySize);
  std::size_t filled = 0;
  for (const TopRow& row : rows) {
    WeeklyEntry entry;
    entry.name = row.name.view();
    entry.week_asked = row.asked;
    entry.week_answered = row.answered;
    EncodeWeeklyEntry(entry, block.data() + filled * kWeeklyEntrySize);
    if (++filled == kEntriesPerBlock) {
      list.Append(block.data(), filled * kWeeklyEntrySize);
      filled = 0;
    }
  }
  if (filled > 0) list.Append(block.data(), filled * kWeeklyEntrySize);
  gamedata::StopIfBreakRequested(platform.breaks);
  list.Commit();
  platform.console.Write("Done!\n");
}

}  // namespace rankwell::toplist
