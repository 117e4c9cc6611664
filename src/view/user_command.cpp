#include "view/user_command.h"

#include <string>
#include <vector>

#include "gamedata/record_file.h"
#include "toplist/game_settings.h"
#include "toplist/user_file.h"
#include "toplist/weekly_file.h"
#include "view/game_directory.h"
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

// A name spelled exactly so wins; failing that, a name that differs only in the case of the
// letters a to z or in trailing spaces matches.
std::vector<FoundUser> FindUsers(platform::FileSystem& files,
                                 const platform::TextEncoding& encoding, const std::string& name,
                                 const std::string& file_name) {
  std::vector<FoundUser> exact;
  std::vector<FoundUser> loose;
  const std::string_view wanted = WithoutTrailingSpaces(name);
  try {
    auto file = gamedata::RecordFile::OpenExisting(files, gamedata::kUserFile);
    const std::uint64_t whole = file.SizeInBytes() / gamedata::kUserFile.record_size;
    file.ForEachRecord(whole, [&](std::uint64_t index, const std::uint8_t* record) {
      const std::string_view pc_name = toplist::DecodeUserName(record);
      const std::string utf8 = encoding.PcToUtf8(pc_name);
      if (utf8 == name) {
        exact.push_back({index, std::string(pc_name), toplist::DecodeUserDays(record)});
      } else if (exact.empty() &&
                 gamedata::SameNameIgnoringCase(WithoutTrailingSpaces(utf8), wanted)) {
        loose.push_back({index, std::string(pc_name), toplist::DecodeUserDays(record)});
      }
    });
    file.Close();
  } catch (const gamedata::RunError& error) {
    throw ViewError("cannot read " + file_name + ": " + ReasonForNumber(error.number()));
  }
  return exact.empty() ? loose : exact;
}

// The settings as a run reads them; a settings file a run could not read gives the defaults
// here, since `check` is the place to report it.
toplist::GameSettings SettingsOfARun(platform::FileSystem& files) {
  try {
    return toplist::LoadSettings(files);
  } catch (const gamedata::RunError&) {
    return toplist::GameSettings{};
  }
}

void ShowUser(const FoundUser& user, const std::string& file_name,
              const platform::TextEncoding& encoding, const toplist::GameSettings& settings,
              const std::optional<WeeklyList>& list, std::ostream& out) {
  out << Printable(encoding.PcToUtf8(user.pc_name)) << ", record " << user.record_no << " of "
      << file_name << '\n';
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

  if (toplist::IsUnlistedName(user.pc_name)) {
    out << "A run never lists a record of this name.\n";
  } else if (toplist::IsListed(user.pc_name, week, settings)) {
    out << "A run now would list this user: " << week.answered << " answered, more than "
        << settings.min_questions << ".\n";
  } else {
    out << "A run now would not list this user: " << week.answered << " answered, not more than "
        << settings.min_questions << ".\n";
  }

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

}  // namespace

int UserCommand(platform::FileSystem& files, const platform::TextEncoding& encoding,
                const ViewOptions& options, std::ostream& out, std::ostream& err) {
  const auto entry = InspectGameFile(files, gamedata::kUserFile);
  if (entry) RefuseLinkOfAnotherUser(*entry);
  if (!entry || entry->info.kind != platform::EntryKind::kRegular || entry->info.size == 0) {
    throw ViewError("there is no user file " + std::string(gamedata::kUserFile.name) + " in " +
                    options.directory);
  }
  const std::vector<FoundUser> users = FindUsers(files, encoding, options.user_name, entry->name);
  if (users.empty()) {
    err << "rankwell-view: no user named \"" << Printable(options.user_name) << "\" in "
        << entry->name << '\n';
    return kExitProblemFound;
  }
  const toplist::GameSettings settings = SettingsOfARun(files);
  const auto list = ReadWeeklyList(files);
  for (std::size_t i = 0; i < users.size(); ++i) {
    if (i > 0) out << '\n';
    ShowUser(users[i], entry->name, encoding, settings, list, out);
  }
  return kExitFine;
}

}  // namespace rankwell::view
