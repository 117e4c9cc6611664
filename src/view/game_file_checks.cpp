#include <algorithm>
#include <array>
#include <chrono>

#include "gamedata/data_lock.h"
#include "gamedata/file_layouts.h"
#include "gamedata/file_replacement.h"
#include "toplist/top_table.h"
#include "toplist/user_record.h"
#include "toplist/weekly_file.h"
#include "view/directory_check.h"
#include "view/directory_checker.h"
#include "words/size_words.h"

namespace rankwell::view {

using gamedata::GameFile;
using platform::EntryKind;

void DirectoryChecker::CheckSettings() {
  const GameFile& layout = gamedata::kSettingsFile;
  const auto entry =
      CheckPresent(layout, "settings", Severity::kWarning, "; " + words::WithoutSettingsWords());
  if (!entry) return;
  std::array<std::uint8_t, gamedata::kSettingsRecordSize> record{};
  if (ReadFirstRecord(*entry, layout, "settings-short", record.data())) {
    settings_ = toplist::DecodeGameSettings(record.data());
  }
}

void DirectoryChecker::CheckUsers() {
  // The layout by its own name, not a local reference: the analyzer loses such a
  // reference in the read's lambda (where it is no capture) and warns of a null one.
  const auto entry = CheckPresent(gamedata::kUserFile, "users", Severity::kError,
                                  "; a run lists nobody and leaves the list as it is");
  if (!entry) return;
  auto file = Open(*entry, gamedata::kUserFile);
  if (!file) return;
  ReadOrReport(*entry, [&] {
    const std::uint64_t size = file->SizeInBytes();
    const std::uint64_t whole = size / gamedata::kUserFile.record_size;
    file->ForEachRecord(whole, [this, &entry](std::uint64_t index, const std::uint8_t* record) {
      CheckUser(entry->name, index, record);
    });
    if (size % gamedata::kUserFile.record_size != 0) {
      Add(entry->name, "users-partial-tail", Severity::kError,
          words::CutShortWords(size, gamedata::kUserFile.record_size) + "; a run " +
              StopsWith(gamedata::ShortReadError(gamedata::kUserFile)));
    }
  });
  CheckWritable(*entry);
}

void DirectoryChecker::CheckUser(const std::string& file, std::uint64_t index,
                                 const std::uint8_t* record) {
  const std::string_view name = toplist::DecodeUserName(record);
  if (toplist::IsUnlistedName(name)) return;  // the game's mark of a record nobody uses
  const toplist::WeekSums week = toplist::SumWeek(toplist::DecodeUserDays(record));
  const std::uint32_t answered = week.answered;
  const std::uint32_t asked = week.asked;
  if (answered <= asked) return;
  const std::string who = "record " + std::to_string(index) + " " + Quoted(name) + ": ";
  if (asked == 0) {
    const bool listed = toplist::IsListed(name, week, settings_);
    Add(file, "asked-zero", Severity::kWarning,
        who + std::to_string(answered) + " answered but none asked in the week" +
            (listed ? "; a run puts this user above every share" : ""))
        .record = index;
  } else {
    Add(file, "answered-above-asked", Severity::kWarning,
        who + std::to_string(answered) + " answered but only " + std::to_string(asked) +
            " asked in the week")
        .record = index;
  }
}

void DirectoryChecker::CheckCategories() {
  const GameFile& layout = gamedata::kCategoryFile;
  const auto entry = InspectGameFile(files_, listing_, layout);
  switch (gamedata::PresenceOf(entry)) {
    case gamedata::Presence::kPresent:
      break;
    case gamedata::Presence::kRefusedLink:
      RefusedLink(entry, layout);
      return;
    case gamedata::Presence::kMissing:
      Add(layout.name, "categories-missing", Severity::kNote,
          "missing; a run creates it with the default category");
      return;
    case gamedata::Presence::kNotAFile:
      Add(entry->name, "categories-not-a-file", Severity::kError,
          "not a regular file; a run " + StopsWith(gamedata::NotReplaceableError(layout)));
      return;
    case gamedata::Presence::kEmpty:
      Add(entry->name, "categories-empty", Severity::kNote,
          "empty; a run replaces it with the default category");
      return;
  }
  std::array<std::uint8_t, gamedata::kCategoryRecordSize> record{};
  ReadFirstRecord(*entry, layout, "categories-short", record.data());
}

void DirectoryChecker::CheckLock(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!gamedata::SameNameIgnoringCase(name, gamedata::kLockFile.name)) continue;
    platform::EntryInfo info;
    if (!files_.Inspect(name, info).ok()) continue;  // gone since the listing
    if (info.is_symlink || info.kind != EntryKind::kRegular) {
      Add(name, "lock-not-a-file", Severity::kError,
          "an entry of the data lock's name that is not a regular file; a run " +
              StopsWith(gamedata::LockNotAFileError()));
      continue;
    }
    std::chrono::seconds age{};
    std::string since;
    if (files_.TimeSinceModified(name, age).ok()) since = ", for " + AgeText(age);
    Add(name, "lock-present", Severity::kError,
        "the data lock is held" + since + "; a run waits until it is removed");
  }
}

void DirectoryChecker::CheckList() {
  // The layout by its own name, as for the users.
  const auto entry = InspectGameFile(files_, listing_, gamedata::kWeeklyFile);
  if (RefusedLink(entry, gamedata::kWeeklyFile)) return;
  if (!entry) return;  // no run has written one yet
  if (entry->info.kind != EntryKind::kRegular) {
    Add(entry->name, "weekly-not-a-file", Severity::kError,
        "not a regular file; a run " +
            StopsWith(gamedata::NotReplaceableError(gamedata::kWeeklyFile)));
    return;
  }
  auto file = Open(*entry, gamedata::kWeeklyFile);
  if (!file) return;
  ReadOrReport(*entry, [&] {
    const std::uint64_t size = file->SizeInBytes();
    const std::uint64_t whole = size / gamedata::kWeeklyFile.record_size;
    if (size % gamedata::kWeeklyFile.record_size != 0) {
      Add(entry->name, "weekly-partial-tail", Severity::kNote,
          words::CutShortWords(size, gamedata::kWeeklyFile.record_size, "whole entry",
                               "whole entries"));
    }
    if (whole > toplist::kListCapacity) {
      Add(entry->name, "weekly-too-long", Severity::kNote,
          std::to_string(whole) + " entries, more than the " +
              std::to_string(toplist::kListCapacity) +
              " a list holds; the entries past them are not checked");
    }
    OrderCheck order;
    // A list never holds more; reading on would let a huge file set the time and work taken.
    file->ForEachRecord(std::min<std::uint64_t>(whole, toplist::kListCapacity),
                        [this, &entry, &order](std::uint64_t index, const std::uint8_t* record) {
                          CheckListEntry(entry->name, index + 1, record, order);
                        });
    if (order.out_of_order > 0) {
      Add(entry->name, "weekly-order", Severity::kNote,
          "not in ranking order: place " + std::to_string(order.first_place) + " " +
              order.first_text + " ranks above place " + std::to_string(order.first_place - 1) +
              " " + order.before_text + "; " + std::to_string(order.out_of_order) +
              (order.out_of_order == 1 ? " place is" : " places are") + " out of order")
          .place = order.first_place;
    }
  });
  CheckWritable(*entry);
}

void DirectoryChecker::CheckListEntry(const std::string& file, std::uint64_t place,
                                      const std::uint8_t* record, OrderCheck& order) {
  const toplist::WeeklyEntry entry = toplist::DecodeWeeklyEntry(record);
  const std::string text = Quoted(entry.name) + " (" + std::to_string(entry.week_answered) +
                           " of " + std::to_string(entry.week_asked) + ")";
  const std::size_t length_byte = gamedata::CountedLength(record + gamedata::kWeeklyNameOffset);
  if (length_byte > gamedata::kWeeklyNameCapacity) {
    Add(file, "weekly-bad-name", Severity::kNote,
        "place " + std::to_string(place) + ": a name of " + std::to_string(length_byte) +
            " characters, more than the " + std::to_string(gamedata::kWeeklyNameCapacity) +
            " an entry holds")
        .place = place;
  }
  if (entry.week_asked > toplist::kLargestWeekSum ||
      entry.week_answered > toplist::kLargestWeekSum) {
    Add(file, "weekly-bad-counts", Severity::kNote,
        "place " + std::to_string(place) + " " + text + ": counts no week can reach")
        .place = place;
  }
  // The place stands in for the record number: of two entries equal in share and answered
  // count, the earlier one ranks above.
  toplist::TopRow row;
  row.record_no = place;
  row.answered = entry.week_answered;
  row.asked = entry.week_asked;
  if (order.previous && toplist::RanksAbove(row, *order.previous)) {
    if (order.out_of_order++ == 0) {
      order.first_place = place;
      order.first_text = text;
      order.before_text = order.previous_text;
    }
  }
  order.previous = row;
  order.previous_text = text;
}
}  // namespace rankwell::view
