#include "toplist/roll_record.h"

#include <algorithm>
#include <cstdio>

#include "gamedata/file_layouts.h"
#include "gamedata/file_lookup.h"
#include "gamedata/file_replacement.h"
#include "gamedata/little_endian.h"
#include "gamedata/own_file.h"
#include "gamedata/record_file.h"
#include "io/crc32.h"
#include "toplist/roll_journal.h"

namespace rankwell::toplist {
namespace {

using io::Crc32;

// The record on disk. Every integer is little-endian; nothing is aligned or padded.
//
//    0   4  magic "RWDY"
//    4   2  version, 1
//    6   2  N, the rolls remembered, 1 to 8
//    8   8  the last roll's sequence number
//   16  8N  for each roll remembered, the latest first: the moment its run began (see
//           EncodeMoment), then a zero byte
//  16+8N 4  CRC-32 of every byte before it
// A record of one roll is 28 bytes.
constexpr std::uint8_t kMagic[4] = {'R', 'W', 'D', 'Y'};
constexpr std::uint16_t kVersion = 1;
constexpr std::size_t kSequenceAt = 8;
constexpr std::size_t kMomentsAt = 16;
constexpr std::size_t kSlotSize = kMomentSize + 1;
constexpr std::size_t kCrcSize = 4;
// With eight rolls remembered this is 16 + 8 * 8 + 4 = 84 bytes.
constexpr std::size_t kLargestSize = kMomentsAt + kRollsRemembered * kSlotSize + kCrcSize;

bool IsLeapYear(int year) {
  // By this rule 2000 is a leap year and 1900 is not.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, since it indexes the table unchecked.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsCalendarMoment(const platform::LocalTime& moment) {
  return moment.year >= 1 && moment.month >= 1 && moment.month <= 12 && moment.day >= 1 &&
         moment.day <= DaysInMonth(moment.year, moment.month) && moment.hour >= 0 &&
         moment.hour <= 23 && moment.minute >= 0 && moment.minute <= 59 && moment.second >= 0 &&
         moment.second <= 59;
}

}  // namespace

// Fills kMomentSize bytes and no more; the zero byte that follows a moment on disk is the caller's
// to provide. The year keeps only its low 16 bits.
void EncodeMoment(const platform::LocalTime& moment, std::uint8_t* bytes) {
  gamedata::StoreU16(static_cast<std::uint16_t>(moment.year), bytes);
  bytes[2] = static_cast<std::uint8_t>(moment.month);
  bytes[3] = static_cast<std::uint8_t>(moment.day);
  bytes[4] = static_cast<std::uint8_t>(moment.hour);
  bytes[5] = static_cast<std::uint8_t>(moment.minute);
  bytes[6] = static_cast<std::uint8_t>(moment.second);
}

// A year past kLatestYear that the field holds is read as it is: a journal of a roll that a run
// with a wrong clock once began is still finished, never taken for damaged and removed.
std::optional<platform::LocalTime> DecodeMoment(const std::uint8_t* bytes) {
  platform::LocalTime moment;
  moment.year = gamedata::LoadU16(bytes);
  moment.month = bytes[2];
  moment.day = bytes[3];
  moment.hour = bytes[4];
  moment.minute = bytes[5];
  moment.second = bytes[6];
  if (!IsCalendarMoment(moment)) return std::nullopt;
  return moment;
}

bool IsRecordableMoment(const platform::LocalTime& moment) {
  return moment.year <= kLatestYear && IsCalendarMoment(moment);
}

gamedata::RunError ClockError(const platform::LocalTime& now) {
  char shown[96];
  std::snprintf(shown, sizeof shown, "%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  return gamedata::RunError(platform::Status(platform::ErrorKind::kOther, 0, shown),
                            gamedata::FileOperation::kReadClock, gamedata::GameFileId::kNone);
}

bool WasForced(const RollRecord& record, std::size_t k) {
  return k < record.forced.size() && record.forced[k];
}

RollRecord NextRollRecord(const std::optional<RollRecord>& last, std::uint64_t sequence,
                          const platform::LocalTime& started, bool forced) {
  RollRecord record{sequence, started, {}, {forced}};
  if (last) {
    record.earlier.push_back(last->started);
    record.earlier.insert(record.earlier.end(), last->earlier.begin(), last->earlier.end());
    if (record.earlier.size() > kWitnessRolls - 1) record.earlier.resize(kWitnessRolls - 1);
    // What is known of the earlier rolls shifts with their moments; nothing beyond them.
    record.forced.insert(record.forced.end(), last->forced.begin(), last->forced.end());
    record.forced.resize(std::min(record.forced.size(), 1 + record.earlier.size()));
  }
  return record;
}

std::vector<std::uint8_t> EncodeRollRecord(const RollRecord& record) {
  // Clamped so that an overlong list never yields a count that DecodeRollRecord would refuse.
  const std::size_t rolls = 1 + std::min(record.earlier.size(), kRollsRemembered - 1);
  // The zero fill also supplies the byte after each moment, which the decoder insists is zero.
  std::vector<std::uint8_t> bytes(kMomentsAt + rolls * kSlotSize + kCrcSize, 0);
  std::copy(std::begin(kMagic), std::end(kMagic), bytes.begin());
  gamedata::StoreU16(kVersion, bytes.data() + 4);
  gamedata::StoreU16(static_cast<std::uint16_t>(rolls), bytes.data() + 6);
  gamedata::StoreU64(record.sequence, bytes.data() + kSequenceAt);
  for (std::size_t k = 0; k < rolls; ++k) {
    EncodeMoment(k == 0 ? record.started : record.earlier[k - 1],
                 bytes.data() + kMomentsAt + k * kSlotSize);
  }
  const std::size_t crc_at = bytes.size() - kCrcSize;
  gamedata::StoreU32(Crc32(0, bytes.data(), crc_at), bytes.data() + crc_at);
  return bytes;
}

std::optional<RollRecord> DecodeRollRecord(const std::uint8_t* bytes, std::size_t size) {
  // The size test comes first, so that the magic, version and count are read only from bytes that
  // exist.
  if (size < kMomentsAt + kSlotSize + kCrcSize ||
      !std::equal(std::begin(kMagic), std::end(kMagic), bytes) ||
      gamedata::LoadU16(bytes + 4) != kVersion) {
    return std::nullopt;
  }
  const std::size_t rolls = gamedata::LoadU16(bytes + 6);
  // The size must match the count exactly: two rolls take 16 + 16 + 4 = 36 bytes, and a longer or
  // shorter file is refused.
  if (rolls < 1 || rolls > kRollsRemembered || size != kMomentsAt + rolls * kSlotSize + kCrcSize ||
      gamedata::LoadU32(bytes + size - kCrcSize) != Crc32(0, bytes, size - kCrcSize)) {
    return std::nullopt;
  }
  RollRecord record;
  record.sequence = gamedata::LoadU64(bytes + kSequenceAt);
  for (std::size_t k = 0; k < rolls; ++k) {
    const std::uint8_t* slot = bytes + kMomentsAt + k * kSlotSize;
    const std::optional<platform::LocalTime> moment = DecodeMoment(slot);
    // A matching checksum is not enough: one impossible moment or nonzero filler byte rejects the
    // whole record.
    if (!moment || slot[kMomentSize] != 0) return std::nullopt;
    if (k == 0) {
      record.started = *moment;
    } else {
      record.earlier.push_back(*moment);
    }
  }
  return record;
}

StoredRollRecord ReadRollRecord(platform::FileSystem& files, gamedata::DirectoryListing& listing) {
  const gamedata::GameFile& layout = gamedata::kRollRecordFile;
  StoredRollRecord stored;
  if (!gamedata::FindOwnFile(files, listing, layout)) return stored;
  stored.state = StoredRollRecord::State::kDamaged;
  gamedata::RecordFile file = gamedata::RecordFile::OpenExisting(files, listing, layout);
  const std::uint64_t size = file.SizeInBytes();
  if (size < kMomentsAt + kSlotSize + kCrcSize || size > kLargestSize) {
    file.Close();
    return stored;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  file.ReadBytes(0, bytes.size(), bytes.data());
  file.Close();
  if (const std::optional<RollRecord> record = DecodeRollRecord(bytes.data(), bytes.size())) {
    stored.state = StoredRollRecord::State::kPresent;
    stored.record = *record;
  }
  return stored;
}

RollRecordWriter::RollRecordWriter(platform::FileSystem& files, gamedata::DirectoryListing& listing,
                                   platform::BreakWatch& breaks)
    : replacement_(files, listing, gamedata::kRollRecordFile, breaks) {}

void RollRecordWriter::Write(const RollRecord& record) {
  const std::vector<std::uint8_t> bytes = EncodeRollRecord(record);
  replacement_.Append(bytes.data(), bytes.size());
  replacement_.Commit();
}

void WriteRollRecord(platform::FileSystem& files, gamedata::DirectoryListing& listing,
                     platform::BreakWatch& breaks, const RollRecord& record) {
  RollRecordWriter(files, listing, breaks).Write(record);
}

// Counts days from 1970-01-01, which is day 0. That date falls in year 1969 counted from March:
// era 4, year 369 of it, day 306, so 584388 + 135080 - 719468 = 0.
std::int64_t DayNumber(const platform::LocalTime& moment) {
  // Howard Hinnant's days_from_civil: years taken to begin in March, so that the leap day is the
  // last day of a year.
  const std::int64_t year = moment.year - (moment.month <= 2 ? 1 : 0);
  // Integer division rounds toward zero, so negative years are shifted to round down: year -1
  // gives era -1 and year 399 of it.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t month = moment.month;
  // Months count from March as 0, and the fraction gives the days before each: April is (153 + 2)
  // / 5 = 31.
  const std::int64_t day_of_year =
      (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + moment.day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 400 * 365 + 97 = 146097 days.
  return era * 146097 + day_of_era - 719468;
}

platform::LocalTime MidnightOfDay(std::int64_t day) {
  // Howard Hinnant's civil_from_days, the inverse of the above.
  const std::int64_t shifted = day + 719468;
  const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const std::int64_t day_of_era = shifted - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  platform::LocalTime moment;
  moment.year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
  moment.month = static_cast<int>(month);
  moment.day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  return moment;
}

std::string TimeOfDayText(const platform::LocalTime& moment) {
  char text[48];
  // The widths are minimums, so single digits gain a leading zero, as in 07:05:09.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", moment.hour, moment.minute, moment.second);
  return text;
}

std::string DateText(const platform::LocalTime& moment) {
  char text[48];
  // Year first with padding, so for four-digit years the texts sort in date order.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", moment.year, moment.month, moment.day);
  return text;
}

}  // namespace rankwell::toplist
