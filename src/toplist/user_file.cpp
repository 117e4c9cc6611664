#include "toplist/user_file.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "gamedata/little_endian.h"
#include "gamedata/record_file.h"

namespace rankwell::toplist {
namespace {

using gamedata::kDayAnsweredOffset;
using gamedata::kDayArraysSize;
using gamedata::kDayAskedOffset;
using gamedata::kDaysInWindow;
using gamedata::kUserRecordSize;

void DecodeDays(const std::uint8_t* field, std::array<std::uint16_t, kDaysInWindow>& days) {
  for (std::size_t d = 0; d < kDaysInWindow; ++d) days[d] = gamedata::LoadU16(field + 2 * d);
}

std::uint32_t Sum(const std::array<std::uint16_t, kDaysInWindow>& days) {
  return std::accumulate(days.begin(), days.end(), std::uint32_t{0});
}

bool AboveSpace(char c) {
  return static_cast<unsigned char>(c) > ' ';
}

}  // namespace

std::string_view DecodeUserName(const std::uint8_t* record) {
  return gamedata::CountedChars(record + gamedata::kUserNameOffset);
}

UserDays DecodeUserDays(const std::uint8_t* record) {
  UserDays days;
  DecodeDays(record + kDayAskedOffset, days.asked);
  DecodeDays(record + kDayAnsweredOffset, days.answered);
  return days;
}

bool IsUnlistedName(std::string_view name) {
  return name == "*";
}

WeekSums SumWeek(const UserDays& days) {
  return {Sum(days.asked), Sum(days.answered)};
}

bool IsListed(std::string_view name, const WeekSums& week, const GameSettings& settings) {
  return week.answered > settings.min_questions && !IsUnlistedName(name);
}

void RollUserRecord(std::uint8_t* record) {
  // Both arrays hold their days oldest first as little-endian counts, so moving a window on by a
  // day is moving the bytes of days 2 to 7 down by one count and clearing the current day: no
  // count needs decoding. The roll runs over every record of the file, where this shows.
  for (const std::size_t offset : {kDayAskedOffset, kDayAnsweredOffset}) {
    std::uint8_t* field = record + offset;
    std::memmove(field, field + 2, 2 * (kDaysInWindow - 1));
    field[2 * kDaysInWindow - 2] = 0;
    field[2 * kDaysInWindow - 1] = 0;
  }
}

bool RollOverRequested(const std::vector<std::string>& arguments) {
  std::string command_line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) command_line += ' ';
    command_line += arguments[i];
  }
  const auto first = std::find_if(command_line.begin(), command_line.end(), AboveSpace);
  const auto end = std::find_if_not(first, command_line.end(), AboveSpace);
  std::string first_argument(first, end);
  std::transform(first_argument.begin(), first_argument.end(), first_argument.begin(),
                 gamedata::ToUpperAscii);
  return first_argument != "AGAIN";
}

std::optional<UserScan> LoadMainData(const platform::Platform& platform,
                                     const GameSettings& settings) {
  platform.console.Write("Loading Main Data..");
  if (!gamedata::FilePresent(platform.files, gamedata::kUserFile)) {
    platform.console.Write("ERROR Quizet.USR File Not found in current directory!\n");
    return std::nullopt;
  }
  // Opened for writing too, although the scan only reads: a user file the run could not roll is
  // reported now, before anything has been written.
  auto file = gamedata::RecordFile::OpenExisting(platform.files, gamedata::kUserFile);
  const std::uint64_t size = file.SizeInBytes();

  UserScan scan;
  scan.record_count = size / kUserRecordSize;
  file.ForEachRecord(
      scan.record_count,
      [&scan, &settings](std::uint64_t index, const std::uint8_t* record) {
        const WeekSums week = SumWeek(DecodeUserDays(record));
        if (IsListed(DecodeUserName(record), week, settings)) {
          scan.rows.push_back({index, week.answered, week.asked});
        }
      },
      &platform.breaks);
  if (size % kUserRecordSize != 0) {
    std::array<std::uint8_t, kUserRecordSize> tail{};
    file.Read(scan.record_count, 1, tail.data());  // the partial tail: fails with 100
  }
  file.Close();

  platform.console.Write(".Done!\n");
  const std::size_t listed = std::min(scan.rows.size(), kListCapacity);
  platform.console.Write(std::to_string(listed) +
                         " users will be included in todays weekly toplist\n");
  return scan;
}

void RollOverUserFile(const platform::Platform& platform, std::uint64_t record_count) {
  auto file = gamedata::RecordFile::OpenExisting(platform.files, gamedata::kUserFile);
  std::vector<std::uint8_t> block(kUserRecordsPerBlock * kUserRecordSize);
  // The roll changes nothing but the day arrays, so they are all a record needs to be put back
  // as read: 28 bytes a record kept, not a copy of the whole block.
  std::vector<std::uint8_t> days_as_read(kUserRecordsPerBlock * kDayArraysSize);
  // A write the file-size limit refuses (or a medium that refuses writes) shows at the last
  // record as well as anywhere: writing that one back as it is, first, turns what would be a
  // roll stopped halfway into an error before any window has moved.
  if (record_count > 0) {
    file.Read(record_count - 1, 1, block.data());
    file.Write(record_count - 1, 1, block.data());
  }
  // No break is honoured in here: a roll stopped halfway would leave the next run to roll the
  // first part of the file twice. Once begun, it is finished; it takes a second or two at most.
  for (std::uint64_t first = 0; first < record_count; first += kUserRecordsPerBlock) {
    const auto count = static_cast<std::size_t>(
        std::min<std::uint64_t>(kUserRecordsPerBlock, record_count - first));
    // Read again rather than kept from the scan: the game may have changed records since.
    file.Read(first, count, block.data());
    for (std::size_t i = 0; i < count; ++i) {
      std::uint8_t* record = block.data() + i * kUserRecordSize;
      std::copy_n(record + kDayAskedOffset, kDayArraysSize,
                  days_as_read.data() + i * kDayArraysSize);
      RollUserRecord(record);
    }
    file.Overwrite(first, count, block.data(),
                   [&days_as_read](std::size_t index, std::uint8_t* record) {
                     std::copy_n(days_as_read.data() + index * kDayArraysSize, kDayArraysSize,
                                 record + kDayAskedOffset);
                   });
  }
  file.Flush();
  file.Close();
}

}  // namespace rankwell::toplist
