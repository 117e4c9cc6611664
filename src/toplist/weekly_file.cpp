#include "toplist/weekly_file.h"

#include <algorithm>
#include <array>
#include <vector>

#include "gamedata/little_endian.h"
#include "gamedata/record_file.h"
#include "toplist/user_file.h"

namespace rankwell::toplist {
namespace {

constexpr std::size_t kWeekAskedOffset = 31;
constexpr std::size_t kWeekAnsweredOffset = 35;
constexpr std::size_t kEntriesPerBlock = (1u << 20) / kWeeklyEntrySize;
static_assert(gamedata::kWeeklyFile.record_size == kWeeklyEntrySize);

}  // namespace

void EncodeWeeklyEntry(const WeeklyEntry& entry, std::uint8_t* record) {
  std::fill(record, record + kWeeklyEntrySize, std::uint8_t{0});
  const std::size_t length = std::min(entry.name.size(), kWeeklyNameCapacity);
  record[0] = static_cast<std::uint8_t>(length);
  std::copy_n(entry.name.begin(), length, record + 1);
  gamedata::StoreU32(entry.week_asked, record + kWeekAskedOffset);
  gamedata::StoreU32(entry.week_answered, record + kWeekAnsweredOffset);
}

std::size_t StoredNameLength(const std::uint8_t* record) {
  return record[0];
}

WeeklyEntry DecodeWeeklyEntry(const std::uint8_t* record) {
  WeeklyEntry entry;
  const std::size_t length = std::min(StoredNameLength(record), kWeeklyNameCapacity);
  entry.name.assign(reinterpret_cast<const char*>(record + 1), length);
  entry.week_asked = gamedata::LoadU32(record + kWeekAskedOffset);
  entry.week_answered = gamedata::LoadU32(record + kWeekAnsweredOffset);
  return entry;
}

void WriteWeeklyFile(const platform::Platform& platform, const TopTable& rows) {
  auto users = gamedata::RecordFile::OpenExisting(platform.files, gamedata::kUserFile);
  gamedata::StopIfBreakRequested(platform.breaks);
  gamedata::FileReplacement list(platform.files, gamedata::kWeeklyFile);
  platform.console.Write("Writing data to file..");

  std::array<std::uint8_t, kUserRecordSize> user{};
  std::vector<std::uint8_t> block(std::min(rows.size(), kEntriesPerBlock) * kWeeklyEntrySize);
  std::size_t filled = 0;
  for (const TopRow& row : rows) {
    users.Read(row.record_no, 1, user.data());
    WeeklyEntry entry{std::string(DecodeUserName(user.data())), row.asked, row.answered};
    EncodeWeeklyEntry(entry, block.data() + filled * kWeeklyEntrySize);
    if (++filled == kEntriesPerBlock) {
      list.Append(block.data(), filled * kWeeklyEntrySize);
      filled = 0;
    }
  }
  if (filled > 0) list.Append(block.data(), filled * kWeeklyEntrySize);
  users.Close();
  gamedata::StopIfBreakRequested(platform.breaks);
  list.Commit();
  platform.console.Write("Done!\n");
}

}  // namespace rankwell::toplist
