#include "view/roll_status.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gamedata/directory_listing.h"
#include "toplist/day_rule.h"
#include "toplist/roll_witness.h"
#include "view/game_directory.h"

namespace rankwell::view {
namespace {

// The rolls as a run takes them, from both witnesses. `readable` is false where the record
// cannot be read, or is damaged with no witness to stand in for it: the findings say why.
std::optional<toplist::RollRecord> KnownRolls(platform::ReadOnlyFileSystem& files, bool& readable) {
  readable = false;
  toplist::StoredRollRecord stored;
  gamedata::DirectoryListing listing;
  if (ReadFailure([&] { stored = toplist::ReadRollRecord(files, listing); })) return std::nullopt;
  // The witness tells the last roll as well, where the record cannot.
  toplist::StoredWitness witness;
  if (ReadFailure([&] { witness = toplist::ReadWitness(files, listing); })) {
    witness = toplist::StoredWitness{};
  }
  const bool witnessed = witness.state == toplist::StoredWitness::State::kPresent;
  std::optional<toplist::RollRecord> known = toplist::LastRollOf(
      stored.state == toplist::StoredRollRecord::State::kPresent ? std::optional(stored.record)
                                                                 : std::nullopt,
      witnessed ? &witness.found : nullptr);
  readable = known.has_value() || stored.state != toplist::StoredRollRecord::State::kDamaged;
  return known;
}

std::string StatusLineOf(const std::optional<toplist::RollRecord>& known,
                         const platform::LocalTime& now) {
  if (!known) return "No roll-over is recorded yet: today's is not done.\n";
  const toplist::RollRecord& last = *known;
  const std::string done = "The last roll-over was done on " + toplist::DateText(last.started) +
                           " at " + toplist::TimeOfDayText(last.started);
  // Asked as a plain run that has not waited asks it, the run of a scheduled night.
  const toplist::DayDecision decision =
      toplist::DecideDay(toplist::RunMode::kPlain, known, std::nullopt, toplist::LookBack{}, now);
  const bool todays_done = decision.verdict == toplist::DayVerdict::kDoneToday ||
                           decision.verdict == toplist::DayVerdict::kDatedAfterToday;
  const std::string after = decision.last_after_today ? ", after today's date" : "";
  if (todays_done) return done + after + ": today's is done.\n";
  return done + after + ": today's is not done.\n";
}

// The days of the week before today without a roll-over, when the rolls since have not made up
// for them: each such day left every window a day behind, and a FORCE run rolls it. A day before
// the earliest roll remembered is no missed night (the tool may not have been there yet), and
// today's roll is a plain run's to make. A roll dated after today (a clock set back) leaves the
// rolls beyond judging.
std::optional<std::string> MissedNightLine(const toplist::RollRecord& last,
                                           const platform::LocalTime& now) {
  const std::int64_t today = toplist::DayNumber(now);
  std::vector<std::int64_t> days{toplist::DayNumber(last.started)};
  for (const platform::LocalTime& moment : last.earlier) days.push_back(toplist::DayNumber(moment));
  if (days.front() > today) return std::nullopt;
  constexpr std::int64_t kWeek = 7;
  const std::int64_t earliest = *std::min_element(days.begin(), days.end());
  // The day before the week, or the earliest roll's where the memory begins within it.
  const std::int64_t from = std::max(earliest, today - kWeek - 1);
  const bool rolled_today = std::find(days.begin(), days.end(), today) != days.end();
  const std::int64_t due = today - from - (rolled_today ? 0 : 1);
  const auto made = std::count_if(days.begin(), days.end(),
                                  [&](std::int64_t day) { return day > from && day <= today; });
  const std::int64_t missed = due - made;
  if (missed <= 0) return std::nullopt;
  std::string dates;
  std::int64_t without = 0;
  for (std::int64_t day = from + 1; day < today; ++day) {
    if (std::find(days.begin(), days.end(), day) != days.end()) continue;
    dates += (without++ == 0 ? "" : ", ") + toplist::DateText(toplist::MidnightOfDay(day));
  }
  const std::string nights =
      missed == 1 ? "a missed night" : std::to_string(missed) + " missed nights";
  return std::string("The last week had ") +
         (without == 1 ? "a day" : std::to_string(without) + " days") + " without a roll-over (" +
         dates + "): " + nights + (missed < without ? " not made up since" : "") +
         ", which rankwell FORCE catches up" + (missed > 1 ? ", a run for each" : "") + ".\n";
}

}  // namespace

std::optional<std::string> RollStatusLine(platform::ReadOnlyFileSystem& files,
                                          const platform::LocalTime& now) {
  bool readable = false;
  const std::optional<toplist::RollRecord> known = KnownRolls(files, readable);
  if (!readable) return std::nullopt;
  return StatusLineOf(known, now);
}

std::string RollHistoryLines(const toplist::RollRecord& last, const platform::LocalTime& now) {
  std::string lines;
  for (std::size_t k = 0; k <= last.earlier.size() && k < toplist::kRollsRemembered; ++k) {
    if (last.sequence <= k) break;  // numbered below its memory: no number to give
    const platform::LocalTime& moment = k == 0 ? last.started : last.earlier[k - 1];
    lines += "Roll-over " + std::to_string(last.sequence - k) + ": " + toplist::DateText(moment) +
             " at " + toplist::TimeOfDayText(moment) +
             (toplist::WasForced(last, k) ? " (rankwell FORCE)" : "") + "\n";
  }
  if (const std::optional<std::string> missed = MissedNightLine(last, now)) lines += *missed;
  return lines;
}

std::string RollStatusAndHistoryLines(platform::ReadOnlyFileSystem& files,
                                      const platform::LocalTime& now) {
  bool readable = false;
  const std::optional<toplist::RollRecord> known = KnownRolls(files, readable);
  std::string lines;
  if (readable) lines += StatusLineOf(known, now);
  if (known) lines += RollHistoryLines(*known, now);
  return lines;
}

}  // namespace rankwell::view
