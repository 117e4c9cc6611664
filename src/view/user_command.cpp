#include "view/user_command.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "gamedata/file_lookup.h"
#include "gamedata/record_file.h"
#include "toplist/game_settings.h"
#include "toplist/roll_record.h"
#include "toplist/user_record.h"
#include "toplist/weekly_file.h"
#include "view/game_directory.h"
#include "view/kept_lists.h"
#include "view/text_output.h"

namespace rankwell::view {
namespace {

struct FoundUser {
  std::uint64_t record_no;
  std::string pc_name;
  toplist::UserDays days;
};

// The game pads some names with spaces, which no table shows and no operator types.
std::string_view WithoutTrailingSpaces(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Names that only begin with what was typed are listed, not shown, and only so many of them: a
// name of one letter may begin thousands.
constexpr std::size_t kNearNamesListed = 10;

struct Lookup {
  std::vector<FoundUser> users;       // shown: the exact spellings, else the loose matches
  std::vector<FoundUser> near;        // names that begin so, when nothing else matches
  std::uint64_t more_near = 0;        // near names past those listed
  std::uint64_t whole_records = 0;    // in the user file
  bool ends_inside_a_record = false;  // the file has a cut-short record after them
};

// A name spelled exactly so wins; failing that, a name that differs only in the case of the
// letters a to z or in trailing spaces matches; failing that too, the names that begin so in
// either case are the near ones.
Lookup FindUsers(platform::FileSystem& files, const platform::TextEncoding& encoding,
                 const std::string& name, const std::string& file_name) {
  Lookup lookup;
  std::vector<FoundUser> loose;
  const std::string_view wanted = WithoutTrailingSpaces(name);
  auto file = OpenOrGiveUp(files, gamedata::kUserFile, file_name);
  ReadOrGiveUp(file_name, [&] {
    const std::uint64_t size = file.SizeInBytes();
    lookup.whole_records = size / gamedata::kUserFile.record_size;
    lookup.ends_inside_a_record = size % gamedata::kUserFile.record_size != 0;
    file.ForEachRecord(lookup.whole_records, [&](std::uint64_t index, const std::uint8_t* record) {
      const std::string_view pc_name = toplist::DecodeUserName(record);
      const std::string utf8 = encoding.PcToUtf8(pc_name);
      if (utf8 == name) {
        lookup.users.push_back({index, std::string(pc_name), toplist::DecodeUserDays(record)});
        return;
      }
      if (!lookup.users.empty()) return;
      const std::string_view trimmed = WithoutTrailingSpaces(utf8);
      if (gamedata::SameNameIgnoringCase(trimmed, wanted)) {
        loose.push_back({index, std::string(pc_name), toplist::DecodeUserDays(record)});
      } else if (loose.empty() && !wanted.empty() && trimmed.size() > wanted.size() &&
                 gamedata::SameNameIgnoringCase(trimmed.substr(0, wanted.size()), wanted)) {
        if (lookup.near.size() < kNearNamesListed) {
          lookup.near.push_back({index, std::string(pc_name), {}});
        } else {
          ++lookup.more_near;
        }
      }
    });
    file.Close();
  });
  if (lookup.users.empty()) lookup.users = std::move(loose);
  if (!lookup.users.empty()) {
    lookup.near.clear();
    lookup.more_near = 0;
  }
  return lookup;
}

// Where a run now would stop before it lists anyone, on the files this command reads too, in the
// order a run meets them: the settings, opened for writing and read whole, then the user file,
// opened for writing and read to its end.
std::optional<std::string> RunWouldStop(platform::FileSystem& files, const GameEntry& users,
                                        const Lookup& lookup) {
  const auto stop = [](int number, const std::string& file, const std::string& why) {
    return "A run now would stop with error " + gamedata::ErrorNumberText(number) + ": " + file +
           " " + why + "; rankwell-view check says more.";
  };
  const auto not_writable = [&](const std::string& file) -> std::optional<std::string> {
    const platform::Status failure = files.CheckWritable(file);
    if (failure.ok()) return std::nullopt;
    return stop(gamedata::ErrorNumberFor(failure.kind()), file,
                "cannot be written (" + ReasonFor(failure) + ")");
  };
  // A settings file that cannot even be looked at is for `check` to report.
  std::optional<GameEntry> settings;
  if (LookUpGameFile(files, gamedata::kSettingsFile, settings).ok() &&
      gamedata::PresenceOf(settings) == gamedata::Presence::kPresent) {
    if (auto stopped = not_writable(settings->name)) return stopped;
    if (settings->info.size < gamedata::kSettingsFile.record_size) {
      return stop(gamedata::ShortReadError(gamedata::kSettingsFile).number(), settings->name,
                  "is shorter than its " + std::to_string(gamedata::kSettingsFile.record_size) +
                      "-byte record");
    }
  }
  if (auto stopped = not_writable(users.name)) return stopped;
  if (lookup.ends_inside_a_record) {
    return stop(gamedata::ShortReadError(gamedata::kUserFile).number(), users.name,
                "ends in the middle of a record, after " + std::to_string(lookup.whole_records) +
                    " whole ones");
  }
  return std::nullopt;
}

// The settings as a run reads them; a settings file a run could not read gives the defaults
// here, since `check` is the place to report it.
toplist::GameSettings SettingsOfARun(platform::FileSystem& files) {
  toplist::GameSettings settings;
  gamedata::DirectoryListing listing;
  if (ReadFailure([&] { settings = toplist::LoadSettings(files, listing); })) {
    return toplist::GameSettings{};
  }
  return settings;
}

// The user's window day by day, with the week's sums.
void ShowDays(const FoundUser& user, std::ostream& out) {
  std::vector<std::array<std::string, 3>> rows;
  rows.push_back({"Day", "Asked", "Answered"});
  for (std::size_t d = 0; d < gamedata::kDaysInWindow; ++d) {
    std::string label = std::to_string(d + 1);
    if (d == 0) label += " (oldest)";
    if (d + 1 == gamedata::kDaysInWindow) label += " (current)";
    rows.push_back(
        {label, std::to_string(user.days.asked[d]), std::to_string(user.days.answered[d])});
  }
  const toplist::WeekSums week = toplist::SumWeek(user.days);
  rows.push_back({"Week", std::to_string(week.asked), std::to_string(week.answered)});
  std::size_t widths[3] = {};
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < 3; ++c) widths[c] = std::max(widths[c], Columns(row[c]));
  }
  for (const auto& row : rows) {
    out << PadRight(row[0], widths[0]) << "  " << PadLeft(row[1], widths[1]) << "  "
        << PadLeft(row[2], widths[2]) << '\n';
  }
}

// Whether a run now would list the user, or what would stop it.
void ShowWhatARunWouldDo(const FoundUser& user, const toplist::GameSettings& settings,
                         const std::optional<std::string>& run_stop, std::ostream& out) {
  const toplist::WeekSums week = toplist::SumWeek(user.days);
  if (run_stop) {
    out << *run_stop << '\n';
  } else if (toplist::IsUnlistedName(user.pc_name)) {
    out << "A run never lists a record of this name.\n";
  } else if (toplist::IsListed(user.pc_name, week, settings)) {
    out << "A run now would list this user: " << week.answered << " answered, more than "
        << settings.min_questions << ".\n";
  } else {
    out << "A run now would not list this user: " << week.answered << " answered, not more than "
        << settings.min_questions << ".\n";
  }
}

// Where the week's list has the user, if anywhere.
void ShowPlacesInList(const FoundUser& user, const std::optional<WeeklyList>& list,
                      std::ostream& out) {
  if (!list) {
    out << "Not in the week's list: there is no " << gamedata::kWeeklyFile.name << ".\n";
    return;
  }
  // The list keeps names cut to its capacity, and the game's names are what identify a user.
  const std::string listed_name = user.pc_name.substr(0, gamedata::kWeeklyNameCapacity);
  std::vector<std::size_t> places;
  for (std::size_t i = 0; i < list->entries.size(); ++i) {
    if (list->entries[i].name == listed_name) places.push_back(i + 1);
  }
  if (places.empty()) {
    out << "Not in the week's list in " << list->file_name << ".\n";
    return;
  }
  out << "In the week's list in " << list->file_name << " at place"
      << (places.size() > 1 ? "s " : " ");
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (i > 0) out << ", ";
    out << places[i];
  }
  const toplist::WeeklyEntry& first = list->entries[places.front() - 1];
  out << " of " << list->entries.size() << " (" << first.week_answered << " answered of "
      << first.week_asked << " asked).\n";
}

// Where the kept lists had the user, the latest first: by record number and the name as the
// list keeps it, as the movement is told. Nothing where no lists are kept or they are damaged
// (check says so).
void ShowKeptPlaces(const FoundUser& user, const toplist::StoredPlaces& kept, std::ostream& out) {
  if (kept.state != toplist::StoredPlaces::State::kPresent || kept.lists.empty()) return;
  const std::string listed_name = user.pc_name.substr(0, gamedata::kWeeklyNameCapacity);
  out << "On the lists kept in " << gamedata::kPlacesFile.name << ", the latest first:\n";
  for (const toplist::KeptList& list : kept.lists) {
    const auto found = std::find(list.places.begin(), list.places.end(),
                                 toplist::KeptPlace{user.record_no, listed_name});
    out << "  " << toplist::DateText(list.made) << ' ' << toplist::TimeOfDayText(list.made) << "  ";
    if (found == list.places.end()) {
      out << "not listed\n";
    } else {
      out << "place " << (found - list.places.begin() + 1) << " of " << list.places.size() << '\n';
    }
  }
}

void ShowUser(const FoundUser& user, const std::string& file_name,
              const platform::TextEncoding& encoding, const toplist::GameSettings& settings,
              const std::optional<std::string>& run_stop, const std::optional<WeeklyList>& list,
              const toplist::StoredPlaces& kept, std::ostream& out) {
  out << Printable(encoding.PcToUtf8(user.pc_name)) << ", record " << user.record_no << " of "
      << file_name << '\n';
  ShowDays(user, out);
  ShowWhatARunWouldDo(user, settings, run_stop, out);
  ShowPlacesInList(user, list, out);
  ShowKeptPlaces(user, kept, out);
}

}  // namespace

int UserCommand(platform::FileSystem& files, const platform::TextEncoding& encoding,
                const ViewOptions& options, std::ostream& out, std::ostream& err) {
  const auto entry = InspectGameFile(files, gamedata::kUserFile);
  if (entry) RefuseLinkOfAnotherUser(*entry);
  if (gamedata::PresenceOf(entry) != gamedata::Presence::kPresent) {
    throw ViewError("there is no user file " + std::string(gamedata::kUserFile.name) + " in " +
                    options.directory);
  }
  const Lookup lookup = FindUsers(files, encoding, options.user_name, entry->name);
  if (lookup.users.empty()) {
    err << "rankwell-view: no user named \"" << Printable(options.user_name) << "\" in "
        << entry->name;
    if (lookup.near.empty()) {
      err << '\n';
      return kExitProblemFound;
    }
    err << "; names that begin so:\n";
    for (const FoundUser& user : lookup.near) {
      err << "  \"" << Printable(encoding.PcToUtf8(user.pc_name)) << "\", record " << user.record_no
          << '\n';
    }
    if (lookup.more_near > 0) err << "  and " << lookup.more_near << " more\n";
    return kExitProblemFound;
  }
  const toplist::GameSettings settings = SettingsOfARun(files);
  const std::optional<std::string> run_stop = RunWouldStop(files, *entry, lookup);
  const auto list = ReadWeeklyList(files);
  const toplist::StoredPlaces kept = KeptLists(files);
  for (std::size_t i = 0; i < lookup.users.size(); ++i) {
    if (i > 0) out << '\n';
    ShowUser(lookup.users[i], entry->name, encoding, settings, run_stop, list, kept, out);
  }
  return kExitFine;
}

}  // namespace rankwell::view
