#include "support/game_records.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "support/game_layout.h"

namespace rankwell::testing {

using namespace layout;

Bytes SettingsRecord(std::uint16_t min_questions, std::uint8_t direct_screen_writes) {
  Bytes record(kSettingsSize);
  // The fill must come before the two fields, or it would wipe them out. Byte i is i * 7 + 3 cut
  // to eight bits, so byte 36 starts as 255 and then takes the threshold's low half.
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 7 + 3);
  record[kDirectScreenAt] = direct_screen_writes;
  Put16(min_questions, record.data() + kMinQuestionsAt);
  return record;
}

UserSpec Player(const std::string& name, std::uint16_t per_day) {
  UserSpec user{name, {}, {}};
  user.asked.fill(10);
  user.answered.fill(per_day);
  return user;
}

Days Spread(std::uint32_t total) {
  Days days{};
  // A total of 100 gives six days of 14 and a last day of 14 + 2 = 16. Each day is cut to 16 bits,
  // so the days add up to the total only while its seventh plus the remainder is at most 65,535.
  days.fill(static_cast<std::uint16_t>(total / 7));
  days[6] = static_cast<std::uint16_t>(total / 7 + total % 7);
  return days;
}

std::uint32_t WeekSum(const Days& days) {
  std::uint32_t sum = 0;
  for (const std::uint16_t day : days) sum += day;
  return sum;
}

Bytes UserRecord(const UserSpec& user, std::uint8_t seed) {
  Bytes record(kUserSize);
  for (std::size_t i = 0; i < record.size(); ++i) {
    // The same byte of neighbouring records differs by 17, so bytes copied from the wrong record
    // show. UserFile passes the index cut to a byte, so the pattern repeats after 256 records.
    record[i] = static_cast<std::uint8_t>(i * 31 + std::size_t{seed} * 17 + 5);
  }
  // The length has one byte, where 256 would become 0. The limit also keeps the name, which ends
  // at byte 255 at the latest, clear of the day counts at 285.
  if (user.name.size() > 255) throw std::invalid_argument("name too long");
  PutName(user.name, record.data());
  for (std::size_t d = 0; d < kDays; ++d) {
    Put16(user.asked[d], record.data() + kAskedAt + 2 * d);
    Put16(user.answered[d], record.data() + kAnsweredAt + 2 * d);
  }
  return record;
}

Bytes UserFile(const std::vector<UserSpec>& users) {
  Bytes file;
  for (std::size_t i = 0; i < users.size(); ++i) {
    const Bytes record = UserRecord(users[i], static_cast<std::uint8_t>(i));
    file.insert(file.end(), record.begin(), record.end());
  }
  return file;
}

Bytes RolledUserRecord(const std::uint8_t* record) {
  Bytes rolled(record, record + kUserSize);
  for (const std::size_t field : {kAskedAt, kAnsweredAt}) {
    // Days 1 to 6 move to the places of days 0 to 5 and the freed last day becomes 0: 9 8 7 6 5 4
    // 3 turns into 8 7 6 5 4 3 0. The copy reads the untouched input, so source and target do not
    // overlap.
    std::copy_n(record + field + 2, 2 * (kDays - 1), rolled.data() + field);
    rolled[field + 2 * kDays - 2] = 0;
    rolled[field + 2 * kDays - 1] = 0;
  }
  return rolled;
}

Bytes RolledUserFile(const Bytes& file) {
  Bytes rolled = file;
  // Only whole records roll; 1,000 bytes hold two, and the last 30 stay as they were.
  for (std::size_t offset = 0; offset + kUserSize <= file.size(); offset += kUserSize) {
    const Bytes after = RolledUserRecord(file.data() + offset);
    std::copy(after.begin(), after.end(), rolled.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  return rolled;
}

Bytes WithPlays(Bytes file, const std::vector<Plays>& plays) {
  for (const Plays& play : plays) {
    std::uint8_t* record = file.data() + play.record * kUserSize;
    std::uint8_t* asked = record + kAskedAt + 2 * (kDays - 1);
    std::uint8_t* answered = record + kAnsweredAt + 2 * (kDays - 1);
    Put16(static_cast<std::uint16_t>(Get16(asked) + play.asked), asked);
    Put16(static_cast<std::uint16_t>(Get16(answered) + play.answered), answered);
  }
  return file;
}

std::vector<Plays> PlaysOnSomeRecords(const Bytes& file, std::uint64_t every) {
  std::vector<Plays> plays;
  for (std::uint64_t k = 0; k < file.size() / kUserSize; k += every) {
    const std::uint64_t at = k * kUserSize + kAskedAt;
    if (at % 512 + kDayBytes > 512) continue;
    const std::uint8_t* days = file.data() + at;
    bool equal = true;
    for (std::size_t day = 1; day < kDays; ++day) {
      equal = equal && Get16(days + 2 * day) == Get16(days) &&
              Get16(days + 2 * (kDays + day)) == Get16(days + 2 * kDays);
    }
    if (equal && Get16(days) + Get16(days + 2 * kDays) != 0) continue;
    plays.push_back({k, static_cast<std::uint16_t>(1 + k % 9), static_cast<std::uint16_t>(k % 4)});
  }
  return plays;
}

Bytes WeeklyEntryRecord(const std::string& name, std::uint32_t asked, std::uint32_t answered) {
  Bytes record(kEntrySize, 0);
  PutName(name.substr(0, kEntryNameMax), record.data());
  Put32(asked, record.data() + kEntryAskedAt);
  Put32(answered, record.data() + kEntryAnsweredAt);
  return record;
}

Bytes WeeklyEntryOf(const UserSpec& user) {
  return WeeklyEntryRecord(user.name, WeekSum(user.asked), WeekSum(user.answered));
}

Bytes DefaultCategoryFile() {
  Bytes file(kCategoriesSize, 0);
  PutName("General Knowledge Category", file.data());
  const std::uint8_t values[4] = {25, 10, 5, 3};
  // Group 0 fills bytes 806 to 831 with 25 and group 3 fills 884 to 909 with 3, which ends exactly
  // at the file's size of 910.
  for (std::size_t group = 0; group < 4; ++group) {
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(kCategoryValuesAt + kCategories * group),
                kCategories, values[group]);
  }
  return file;
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Head(const Bytes& bytes, std::size_t length) {
  // The length must not exceed the size, since the end iterator is formed without a check.
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

Bytes RollRecordFile(std::uint64_t sequence, const platform::LocalTime& started,
                     const std::vector<platform::LocalTime>& earlier) {
  const std::size_t rolls = 1 + earlier.size();
  // Eight bytes of head with the number of rolls at byte 6, then the sequence, then eight bytes
  // for each roll and four of checksum, so one roll makes 28 bytes and eight make 84.
  Bytes record = {'R', 'W', 'D', 'Y', 1, 0, static_cast<std::uint8_t>(rolls), 0};
  for (int i = 0; i < 8; ++i) record.push_back(static_cast<std::uint8_t>(sequence >> (8 * i)));
  for (std::size_t k = 0; k < rolls; ++k) {
    const platform::LocalTime& moment = k == 0 ? started : earlier[k - 1];
    record.push_back(static_cast<std::uint8_t>(moment.year));
    record.push_back(static_cast<std::uint8_t>(moment.year >> 8));
    for (const int part : {moment.month, moment.day, moment.hour, moment.minute, moment.second}) {
      record.push_back(static_cast<std::uint8_t>(part));
    }
    record.push_back(0);
  }
  // CRC-32 bit by bit, as the standard describes it.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t byte : record) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc = ~crc;
  for (int i = 0; i < 4; ++i) record.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  return record;
}

platform::LocalTime DaysAfter(const platform::LocalTime& moment, int days) {
  // A day at a time through the calendar: slow, and plainly right.
  const auto days_in_month = [](int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
  };
  platform::LocalTime result = moment;
  for (; days > 0; --days) {
    if (++result.day > days_in_month(result.year, result.month)) {
      result.day = 1;
      if (++result.month > 12) {
        result.month = 1;
        ++result.year;
      }
    }
  }
  for (; days < 0; ++days) {
    // The month steps back before its length is looked up: 1 March 2024 goes to day 0, then to
    // February, then to day 29.
    if (--result.day < 1) {
      if (--result.month < 1) {
        result.month = 12;
        --result.year;
      }
      result.day = days_in_month(result.year, result.month);
    }
  }
  return result;
}

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

std::string BannerLines(unsigned min_questions) {
  return "Rankwell - For use with The Quizet Zandor\n\nUsers included will answer more than or "
         "equal to " +
         std::to_string(min_questions) + " questions\n";
}

std::string LogLine(const std::string& what, const std::string& directory,
                    const platform::LocalTime& started) {
  char when[64];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", started.year, started.month,
                started.day, started.hour, started.minute, started.second);
  return "rankwell: " + std::string(when) + " in " + directory + ": " + what + ".\n";
}

std::string RolledLogLine(std::size_t listed, std::size_t users, const std::string& directory,
                          const platform::LocalTime& started) {
  const auto counted = [](std::size_t count) {
    return std::to_string(count) + (count == 1 ? " user" : " users");
  };
  return LogLine(
      counted(listed) + " listed; the windows of all " + counted(users) + " moved on by one day",
      directory, started);
}

std::string ForcedLogLine(std::size_t listed, std::size_t users, const std::string& directory,
                          const platform::LocalTime& started) {
  std::string line = RolledLogLine(listed, users, directory, started);
  return line.insert(line.size() - 2, " (FORCE)");
}

std::string UnknownWordLine(const std::string& word) {
  return "rankwell: \"" + word +
         "\" is not a word of rankwell; this is an ordinary run (rankwell --help lists the "
         "words).\n";
}

std::string PlainRunOf(const std::string& word) {
  return " (a plain run: \"" + word + "\" is neither AGAIN nor FORCE)";
}

std::string ModeSaid(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return "";
  if (arguments.size() != 1 || (arguments[0] != "AGAIN" && arguments[0] != "FORCE")) {
    throw std::invalid_argument("ModeSaid: arguments other than AGAIN or FORCE");
  }
  return " (" + arguments[0] + ")";
}

std::string CountLine(std::size_t listed) {
  return std::to_string(listed) + " users will be included in todays weekly toplist\n";
}

std::string ScanLines(std::size_t listed) {
  return "Loading Main Data...Done!\n" + CountLine(listed) + "Sorting data...Done!\n";
}

std::string CompleteRun(unsigned min_questions, std::size_t listed) {
  return BannerLines(min_questions) + ScanLines(listed) + kListWritten;
}

std::vector<UserSpec> UsersOverTwoBlocks(std::uint16_t lowest_count) {
  std::vector<UserSpec> users;
  for (int k = 0; k < 4400; ++k) {
    UserSpec user;
    user.name = "user" + std::to_string(k);
    const auto day = static_cast<std::uint16_t>(k % 3 + lowest_count);
    user.asked = {day, day, day, day, day, day, static_cast<std::uint16_t>(k % 7)};
    user.answered = {0, day, 0, day, 0, 0, 1};
    // These 46 users answer 39 to 49 questions in the week, above the default threshold of 30; the
    // others answer 2 * day + 1, at most 5 when lowest_count is 0.
    if (k % 97 == 5) {
      user.answered = {9, 8, 7, 6, 5, 4, static_cast<std::uint16_t>(k % 11)};
      user.asked = {20, 20, 20, 20, 20, 20, 20};
    }
    users.push_back(user);
  }
  return users;
}

std::vector<UserSpec> UsersPastAStretch() {
  std::vector<UserSpec> users(140000);
  for (std::size_t k = 0; k < users.size(); ++k) {
    users[k].name = "u" + std::to_string(k);
    // 64 MiB holds 138,368 whole records of 485 bytes, so the middle group of 200 lies on both
    // sides of that boundary. The remaining users have only zero days, which a roll leaves
    // unchanged.
    if (k < 100 || (k >= 138300 && k < 138500) || k >= 139900) {
      const auto day = static_cast<std::uint16_t>(k % 5 + 1);
      users[k].asked = {day, day, 3, 3, day, 3, static_cast<std::uint16_t>(k % 9)};
      users[k].answered = {day, 0, 3, 1, day, 3, 1};
    }
  }
  return users;
}

Bytes FilmsCategoryFile() {
  Bytes record(910, 0);
  const std::string name = "Films";
  record[0] = static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), record.begin() + 1);
  for (std::size_t i = 806; i < 910; ++i) record[i] = static_cast<std::uint8_t>(i % 50 + 1);
  return record;
}

}  // namespace rankwell::testing
