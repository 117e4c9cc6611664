#include "view/list_command.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <string>

#include "toplist/game_settings.h"
#include "view/ansi_bulletin.h"
#include "view/game_directory.h"
#include "view/html_page.h"
#include "view/kept_lists.h"
#include "view/last_roll.h"
#include "view/output_file.h"
#include "view/page_title.h"
#include "view/text_output.h"

namespace rankwell::view {
namespace {

// U+2014, shown where no share can be worked out.
constexpr const char* kNoShare = "\xE2\x80\x94";

struct Row {
  std::string place, name, answered, asked, share, move;
};

// The movement, where it is known, is a column after the others, so that the columns of a list
// without it stay where scripts find them.
void FormatText(const std::vector<toplist::WeeklyEntry>& entries,
                const platform::TextEncoding& encoding, const std::vector<Movement>& movements,
                std::ostream& out) {
  const bool moves = MovementKnown(movements);
  std::vector<Row> rows;
  rows.reserve(entries.size() + 1);
  rows.push_back({"Place", "Name", "Answered", "Asked", "Share", "Move"});
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const toplist::WeeklyEntry& entry = entries[i];
    const auto share = ShareInTenths(entry.week_answered, entry.week_asked);
    rows.push_back({std::to_string(i + 1), Printable(encoding.PcToUtf8(entry.name)),
                    std::to_string(entry.week_answered), std::to_string(entry.week_asked),
                    share ? TenthsText(*share) + "%" : kNoShare,
                    moves ? MovementWords(movements[i], i + 1) : ""});
  }
  std::size_t widths[5] = {};
  for (const Row& row : rows) {
    const std::string* cells[5] = {&row.place, &row.name, &row.answered, &row.asked, &row.share};
    for (std::size_t c = 0; c < 5; ++c) widths[c] = std::max(widths[c], Columns(*cells[c]));
  }
  for (const Row& row : rows) {
    // Widths are counted in characters: a name of accented letters takes more bytes than columns.
    std::string line = PadLeft(row.place, widths[0]) + "  " + PadRight(row.name, widths[1]) + "  " +
                       PadLeft(row.answered, widths[2]) + "  " + PadLeft(row.asked, widths[3]) +
                       "  " + PadLeft(row.share, widths[4]);
    if (moves) line += "  " + row.move;
    out << line << '\n';
  }
}

// A known movement adds two columns at the end: its name, and the place on the list before,
// empty for a user new to the list.
void FormatCsv(const std::vector<toplist::WeeklyEntry>& entries,
               const platform::TextEncoding& encoding, const std::vector<Movement>& movements,
               std::ostream& out) {
  const bool moves = MovementKnown(movements);
  out << "place,name,answered,asked,share" << (moves ? ",movement,previous_place" : "") << "\r\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const toplist::WeeklyEntry& entry = entries[i];
    const auto share = ShareInTenths(entry.week_answered, entry.week_asked);
    // Control characters go as in the text table: a spreadsheet is not the only reader of CSV,
    // and a name must not move an operator's cursor.
    out << (i + 1) << ',' << CsvField(Printable(encoding.PcToUtf8(entry.name))) << ','
        << entry.week_answered << ',' << entry.week_asked << ','
        << (share ? TenthsText(*share) : std::string());
    if (moves) {
      const Movement& movement = movements[i];
      out << ',' << MoveName(movement.move) << ','
          << (movement.previous_place ? std::to_string(*movement.previous_place) : "");
    }
    out << "\r\n";
  }
}

std::string JsonPlace(const std::optional<std::uint64_t>& place) {
  return place ? std::to_string(*place) : "null";
}

// A known movement adds its fields: "movement", "previous_place" (null for a user new to the
// list) and "places_earlier"; where it is unknown they are absent, not null.
void FormatJson(const std::vector<toplist::WeeklyEntry>& entries,
                const platform::TextEncoding& encoding, const std::vector<Movement>& movements,
                std::ostream& out) {
  const bool moves = MovementKnown(movements);
  if (entries.empty()) {
    out << "[]\n";
    return;
  }
  out << "[\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const toplist::WeeklyEntry& entry = entries[i];
    const auto share = ShareInTenths(entry.week_answered, entry.week_asked);
    out << "  {\"place\": " << (i + 1)
        << ", \"name\": " << JsonString(encoding.PcToUtf8(entry.name))
        << ", \"answered\": " << entry.week_answered << ", \"asked\": " << entry.week_asked
        << ", \"share\": " << (share ? TenthsText(*share) : std::string("null"));
    if (moves) {
      const Movement& movement = movements[i];
      out << ", \"movement\": \"" << MoveName(movement.move)
          << "\", \"previous_place\": " << JsonPlace(movement.previous_place)
          << ", \"places_earlier\": [";
      for (std::size_t k = 0; k < movement.places_earlier.size(); ++k) {
        out << (k > 0 ? ", " : "") << JsonPlace(movement.places_earlier[k]);
      }
      out << ']';
    }
    out << '}' << (i + 1 < entries.size() ? ",\n" : "\n");
  }
  out << "]\n";
}

// The threshold as a run reads it now; nothing where a run could not read the settings (check
// says why), rather than the defaults, which a page would then state as the game's.
std::optional<std::uint16_t> Threshold(platform::FileSystem& files) {
  toplist::GameSettings settings;
  if (ReadFailure([&] {
        gamedata::DirectoryListing listing;
        settings = toplist::LoadSettings(files, listing);
      })) {
    return std::nullopt;
  }
  return settings.min_questions;
}

}  // namespace

void FormatList(const std::vector<toplist::WeeklyEntry>& entries, Format format,
                const platform::TextEncoding& encoding, const WeekFacts& facts, std::ostream& out) {
  switch (format) {
    case Format::kText:
      FormatText(entries, encoding, facts.movements, out);
      break;
    case Format::kCsv:
      FormatCsv(entries, encoding, facts.movements, out);
      break;
    case Format::kJson:
      FormatJson(entries, encoding, facts.movements, out);
      break;
    case Format::kHtml:
      WriteHtmlPage(entries, encoding, facts, out);
      break;
    case Format::kAns:
      WriteAnsiBulletin(entries, facts, out);
      break;
  }
}

int ListCommand(platform::FileSystem& files, const platform::TextEncoding& encoding,
                const ViewOptions& options, platform::FileSystem* output_files, std::ostream& out,
                std::ostream& err, const Publisher& publisher) {
  const std::uint64_t wanted = options.top.value_or(std::numeric_limits<std::uint64_t>::max());
  const auto list = ReadWeeklyList(files, wanted);
  if (!list) {
    throw ViewError("there is no " + std::string(gamedata::kWeeklyFile.name) + " in " +
                    options.directory + " (rankwell writes it on its first run)");
  }
  WeekFacts facts;
  // A list that holds more than a list can is shown up to its capacity, and counted so.
  facts.listed = std::min<std::uint64_t>(list->whole_entries, toplist::kListCapacity);
  const toplist::StoredPlaces kept = KeptLists(files);
  facts.movements = MovementsOf(kept, list->check, list->entries.size());
  // Only the published forms say when the week was last rolled, which week it is, and the title.
  if (options.format == Format::kHtml || options.format == Format::kAns) {
    facts.last_roll = LastRoll(files);
    const std::optional<std::size_t> in_place = KeptListInPlace(kept, list->check);
    facts.week = WeekOfList(facts.last_roll, in_place ? &kept.lists[*in_place] : nullptr);
    facts.min_questions = Threshold(files);
    // The command line's title was checked before anything was read.
    if (options.title) facts.title = CheckTitle(*options.title, encoding).pc_text;
  }
  if (options.output && output_files != nullptr) {
    // Made whole in memory first (a list of 8000 is a few megabytes at most), so that nothing is
    // put in place of the file unless all of it could be made.
    std::ostringstream content;
    FormatList(list->entries, options.format, encoding, facts, content);
    platform::EntryInfo game_directory;
    if (const platform::Status failure = files.Inspect(".", game_directory); !failure.ok()) {
      throw ViewError("cannot look at the directory " + options.directory + ": " +
                      ReasonFor(failure));
    }
    OutputFile(*output_files, *options.output, game_directory.identity, publisher)
        .Publish(content.str());
  } else {
    FormatList(list->entries, options.format, encoding, facts, out);
  }
  int status = kExitFine;
  if (list->OverCapacity() && wanted > toplist::kListCapacity) {
    err << "rankwell-view: " << list->file_name << " is damaged: it holds " << list->whole_entries
        << " entries, more than the " << toplist::kListCapacity << " a list holds; only the first "
        << toplist::kListCapacity << " are shown\n";
    status = kExitProblemFound;
  }
  if (list->tail_bytes == 0) return status;
  const bool one = list->tail_bytes == 1;
  err << "rankwell-view: " << list->file_name << " is damaged: its last "
      << (one ? "byte is" : std::to_string(list->tail_bytes) + " bytes are")
      << " not a whole entry (an entry is " << gamedata::kWeeklyFile.record_size << " bytes); "
      << (one ? "it is" : "they are") << " not shown\n";
  return kExitProblemFound;
}

}  // namespace rankwell::view
