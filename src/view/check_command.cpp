#include "view/check_command.h"

#include <algorithm>
#include <array>
#include <map>

#include "gamedata/data_lock.h"
#include "gamedata/directory_listing.h"
#include "gamedata/file_layouts.h"
#include "gamedata/file_replacement.h"
#include "gamedata/own_file.h"
#include "gamedata/run_error.h"
#include "toplist/begun_roll.h"
#include "toplist/game_settings.h"
#include "toplist/roll_journal.h"
#include "toplist/roll_record.h"
#include "toplist/roll_witness.h"
#include "toplist/top_table.h"
#include "toplist/user_record.h"
#include "toplist/user_roll.h"
#include "toplist/weekly_file.h"
#include "view/game_directory.h"
#include "view/text_output.h"
#include "words/error_words.h"
#include "words/size_words.h"

namespace rankwell::view {
namespace {

using gamedata::GameFile;
using platform::EntryKind;

using words::Counted;

// "stops with error 005": what a run raises where it meets what the finding describes.
std::string StopsWith(const gamedata::RunError& error) {
  return "stops with error " + gamedata::ErrorNumberText(error.number());
}

// "Runtime error 005 at 0015:0008", the run's error line, for a cause with a location of its own.
std::string StopsAt(const gamedata::RunError& error) {
  std::string line = gamedata::RunErrorLine(error);
  return line.substr(0, line.find('.'));
}

const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return "error";
    case Severity::kWarning:
      return "warning";
    case Severity::kNote:
      return "note";
  }
  return "error";
}

bool OnlyNotes(const std::vector<Finding>& findings) {
  return std::all_of(findings.begin(), findings.end(),
                     [](const Finding& finding) { return finding.severity == Severity::kNote; });
}

// Findings of one kind past these are counted, not kept: a file of a million damaged records
// gives a report that can be read, in memory that its size does not set.
constexpr std::uint64_t kFindingsShownPerKind = 20;

class Checker {
 public:
  Checker(platform::ReadOnlyFileSystem& files, const platform::TextEncoding& encoding)
      : files_(files), encoding_(encoding) {}

  std::vector<Finding> Run(const std::string& directory) {
    std::vector<std::string> names;
    if (const platform::Status failure = files_.ListDirectory(".", names); !failure.ok()) {
      throw ViewError("cannot read the directory " + directory + ": " + ReasonFor(failure));
    }
    // Every file is looked up in this one listing, as a run looks its files up in one.
    names_ = names;
    listing_ = gamedata::DirectoryListing(names);
    CheckSettings();
    CheckUsers();
    CheckCategories();
    CheckLock(names);
    CheckWitness();
    CheckRollRecord();
    // The last roll as a run takes it: the newer of the two witnesses.
    const bool witnessed = witness_.state == toplist::StoredWitness::State::kPresent;
    last_roll_ = toplist::LastRollOf(last_roll_, witnessed ? &witness_.found : nullptr);
    CheckJournal();
    CheckList();
    if (const platform::Status failure = files_.CheckWritable("."); !failure.ok()) {
      Add(directory, "directory-not-writable", Severity::kError,
          "the directory cannot be written; a run " +
              StopsWith(gamedata::RunError(failure, gamedata::FileOperation::kCreate,
                                           gamedata::GameFileId::kDirectory)));
    }
    return std::move(findings_);
  }

 private:
  // The finding to fill in; one of a kind already shown kFindingsShownPerKind times is counted
  // in the line that follows them, and what is filled in then goes nowhere.
  Finding& Add(const std::string& file, std::string problem, Severity severity,
               std::string message) {
    Kind& kind = kinds_[problem];
    if (++kind.found > kFindingsShownPerKind) {
      const std::uint64_t more = kind.found - kFindingsShownPerKind;
      std::string summary = "and " + std::to_string(more) + " more like these, not shown";
      if (more == 1) {
        kind.summary = findings_.size();
        findings_.push_back(
            {file, std::move(problem), severity, std::nullopt, std::nullopt, std::move(summary)});
      } else {
        findings_[kind.summary].message = std::move(summary);
      }
      discarded_ = Finding{};
      return discarded_;
    }
    findings_.push_back(
        {file, std::move(problem), severity, std::nullopt, std::nullopt, std::move(message)});
    return findings_.back();
  }

  std::string Quoted(std::string_view pc_name) const {
    return "\"" + Printable(encoding_.PcToUtf8(pc_name)) + "\"";
  }

  // The run opens the game's files for writing too, so one it may not write stops it.
  void CheckWritable(const GameEntry& entry) {
    if (const platform::Status failure = files_.CheckWritable(entry.name); !failure.ok()) {
      Add(entry.name, "not-writable", Severity::kError,
          "cannot be written; a run " +
              StopsWith(gamedata::RunError(failure, gamedata::FileOperation::kCheckWritable,
                                           gamedata::GameFileId::kNone)));
    }
  }

  // Opens a present regular file; a failure is a finding, whose message ends with `aftermath`,
  // and gives nothing.
  std::optional<gamedata::RecordFile> Open(const GameEntry& entry, const GameFile& layout,
                                           const char* aftermath = "; a run stops there too") {
    std::optional<gamedata::RecordFile> file;
    if (const platform::Status failure =
            gamedata::RecordFile::OpenEntry(files_, layout, entry.name, file);
        !failure.ok()) {
      Add(entry.name, "unreadable", Severity::kError,
          "cannot be read (" + ReasonFor(failure) + ")" + aftermath);
    }
    return file;
  }

  // A link that a run does not follow is a finding of its own, and nothing behind it is read.
  bool RefusedLink(const std::optional<GameEntry>& entry, const GameFile& layout) {
    if (gamedata::PresenceOf(entry) != gamedata::Presence::kRefusedLink) return false;
    Add(entry->name, "link-refused", Severity::kError,
        "a symbolic link that belongs to neither this user nor root; a run does not follow it "
        "and " +
            StopsWith(gamedata::RefusedLinkError(layout)));
    return true;
  }

  // An entry of one of the tool's own names that a run refuses before it changes anything: a
  // symbolic link, whoever made it, or anything but a regular file. Reported in the run's own
  // words, and nothing behind it is read.
  bool OwnFileInTheWay(const GameEntry& entry, const GameFile& layout, const std::string& topic) {
    std::optional<gamedata::RunError> refusal;
    if (entry.info.is_symlink) {
      refusal = gamedata::OwnFileLinkError(layout);
    } else if (entry.info.kind != EntryKind::kRegular) {
      refusal = gamedata::OwnFileNotAFileError(layout);
    } else {
      return false;
    }
    Add(entry.name, topic + (entry.info.is_symlink ? "-link" : "-not-a-file"), Severity::kError,
        words::RunErrorCause(*refusal, ".", names_) + "; a run stops at it with " +
            StopsAt(*refusal) + ", before it changes anything");
    return true;
  }

  // Reports the failure that ended `read`, if one did.
  template <typename Read>
  void ReadOrReport(const GameEntry& entry, Read&& read) {
    if (const auto failure = ReadFailure(read)) {
      Add(entry.name, "unreadable", Severity::kError,
          "cannot be read (" + ReasonForNumber(failure->number()) + ")");
    }
  }

  // A file that a run treats the same whether it is missing, not a regular file or empty (the
  // settings, the users): its entry when it is present as a run sees it, else nothing and a
  // finding "<topic>-missing", "<topic>-not-a-file" or "<topic>-empty" that ends with
  // `consequence`.
  std::optional<GameEntry> CheckPresent(const GameFile& layout, const std::string& topic,
                                        Severity severity, const std::string& consequence) {
    auto entry = InspectGameFile(files_, listing_, layout);
    switch (gamedata::PresenceOf(entry)) {
      case gamedata::Presence::kPresent:
        return entry;
      case gamedata::Presence::kRefusedLink:
        RefusedLink(entry, layout);
        break;
      case gamedata::Presence::kMissing:
        Add(layout.name, topic + "-missing", severity, "missing" + consequence);
        break;
      case gamedata::Presence::kNotAFile:
        Add(entry->name, topic + "-not-a-file", severity, "not a regular file" + consequence);
        break;
      case gamedata::Presence::kEmpty:
        Add(entry->name, topic + "-empty", severity, "empty" + consequence);
        break;
    }
    return std::nullopt;
  }

  // A present, non-empty file whose first record the run reads whole (the settings, the
  // categories): true with that record in `record`. A file too short for it, or one that cannot be
  // read, is a finding; so is one that cannot be written, unless it could not even be opened.
  bool ReadFirstRecord(const GameEntry& entry, const GameFile& layout, const char* short_problem,
                       std::uint8_t* record) {
    bool read = false;
    if (entry.info.size < layout.record_size) {
      Add(entry.name, short_problem, Severity::kError,
          words::ShorterThanItsRecordWords(entry.info.size, layout.record_size) + "; a run " +
              StopsWith(gamedata::ShortReadError(layout)));
    } else {
      auto file = Open(entry, layout);
      if (!file) return false;
      ReadOrReport(entry, [&] {
        file->Read(0, 1, record);
        read = true;
      });
    }
    CheckWritable(entry);
    return read;
  }

  void CheckSettings() {
    const GameFile& layout = gamedata::kSettingsFile;
    const auto entry =
        CheckPresent(layout, "settings", Severity::kWarning, "; " + words::WithoutSettingsWords());
    if (!entry) return;
    std::array<std::uint8_t, gamedata::kSettingsRecordSize> record{};
    if (ReadFirstRecord(*entry, layout, "settings-short", record.data())) {
      settings_ = toplist::DecodeGameSettings(record.data());
    }
  }

  void CheckUsers() {
    const GameFile& layout = gamedata::kUserFile;
    const auto entry = CheckPresent(layout, "users", Severity::kError,
                                    "; a run lists nobody and leaves the list as it is");
    if (!entry) return;
    auto file = Open(*entry, layout);
    if (!file) return;
    ReadOrReport(*entry, [&] {
      const std::uint64_t size = file->SizeInBytes();
      const std::uint64_t whole = size / layout.record_size;
      file->ForEachRecord(whole, [this, &entry](std::uint64_t index, const std::uint8_t* record) {
        CheckUser(entry->name, index, record);
      });
      if (size % layout.record_size != 0) {
        Add(entry->name, "users-partial-tail", Severity::kError,
            words::CutShortWords(size, layout.record_size) + "; a run " +
                StopsWith(gamedata::ShortReadError(layout)));
      }
    });
    CheckWritable(*entry);
  }

  void CheckUser(const std::string& file, std::uint64_t index, const std::uint8_t* record) {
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

  void CheckCategories() {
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

  void CheckLock(const std::vector<std::string>& names) {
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

  // The record of the last completed roll, which tells a run whether today's is done.
  void CheckRollRecord() {
    const GameFile& layout = gamedata::kRollRecordFile;
    const auto entry = InspectGameFile(files_, listing_, layout);
    if (!entry) return;  // no roll recorded yet
    if (OwnFileInTheWay(*entry, layout, "roll-record")) return;
    CheckWritable(*entry);
    ReadOrReport(*entry, [&] {
      const toplist::StoredRollRecord stored = toplist::ReadRollRecord(files_, listing_);
      if (stored.state == toplist::StoredRollRecord::State::kPresent) {
        last_roll_ = stored.record;
      } else if (stored.state == toplist::StoredRollRecord::State::kDamaged) {
        Add(entry->name, "roll-record-damaged", Severity::kWarning,
            witness_.state == toplist::StoredWitness::State::kPresent && witness_.found.last
                ? "the record of the last roll-over is damaged; a run takes it as absent and the "
                  "day of the last roll-over from the roll witness RANKWELL.WIT, and writes it "
                  "anew"
                : "the record of the last roll-over is damaged; a run takes it as absent, so that "
                  "a run rolls even when today's roll-over is done, and writes it anew");
      }
    });
  }

  // The second witness of the rolls: what stops a run, what it takes as absent, and the last roll
  // as both witnesses tell it.
  void CheckWitness() {
    const GameFile& layout = gamedata::kWitnessFile;
    const auto entry = InspectGameFile(files_, listing_, layout);
    if (!entry) return;
    if (OwnFileInTheWay(*entry, layout, "witness")) return;
    CheckWritable(*entry);
    ReadOrReport(*entry, [&] { witness_ = toplist::ReadWitness(files_, listing_); });
    if (witness_.state == toplist::StoredWitness::State::kDamaged) {
      Add(entry->name, "witness-damaged", Severity::kWarning,
          "the roll witness is damaged; a run takes it as absent and writes it anew at its next "
          "roll-over");
    }
  }

  // A roll the witness saw begin that no journal can finish: what the next run does about it.
  void JudgeLostJournal(const std::string& file, toplist::JournalLoss loss) {
    const std::optional<toplist::BegunRoll> begun =
        toplist::UnrecordedBegunRoll(witness_, last_roll_);
    if (!begun) return;
    bool as_begun = false;
    const auto failure =
        ReadFailure([&] { as_begun = toplist::UserFileAsBegun(files_, listing_, *begun); });
    if (failure) return;  // the user file's own check says why
    if (as_begun) {
      Add(file, "roll-begun-nothing-moved", Severity::kNote,
          "a roll-over began at " + toplist::DateText(begun->started) + " " +
              toplist::TimeOfDayText(begun->started) +
              " and its journal is lost, but the user file is as that roll read it, so no window "
              "moved; a run goes on as if it had not begun");
      return;
    }
    const gamedata::RunError error = toplist::UnfinishableRollError(*begun, loss);
    Add(file, "roll-unfinishable", Severity::kError,
        words::RunErrorCause(error, ".", names_) + "; a run stops at it with " + StopsAt(error));
  }

  // A journal of the roll means a run stopped inside its roll; what the next run does about it.
  void CheckJournal() {
    const GameFile& layout = gamedata::kJournalFile;
    const auto entry = InspectGameFile(files_, listing_, layout);
    if (!entry) {
      JudgeLostJournal(layout.name, toplist::JournalLoss::kMissing);
      return;
    }
    if (OwnFileInTheWay(*entry, layout, "journal")) return;
    auto file = Open(*entry, layout, "");
    if (!file) return;
    std::optional<toplist::JournalReader> journal;
    bool read = false;
    ReadOrReport(*entry, [&] {
      journal = toplist::JournalReader::Open(std::move(*file));
      read = true;
    });
    if (read) JudgeJournal(*entry, journal);
  }

  // What the next run does about a journal that could be read.
  void JudgeJournal(const GameEntry& entry, const std::optional<toplist::JournalReader>& journal) {
    if (!journal && toplist::UnrecordedBegunRoll(witness_, last_roll_)) {
      JudgeLostJournal(entry.name, entry.info.size == 0 ? toplist::JournalLoss::kEmpty
                                                        : toplist::JournalLoss::kDamaged);
      return;
    }
    if (!journal) {
      Add(entry.name, "journal-incomplete", Severity::kNote,
          "an incomplete roll journal: a run was stopped before its roll began, so no window "
          "moved; a run removes it");
      return;
    }
    const toplist::JournalHeader& header = journal->header();
    if (!header.of_first_release && last_roll_ && header.roll.sequence <= last_roll_->sequence) {
      Add(entry.name, "journal-stale", Severity::kNote,
          "the journal of a roll-over that is complete (RANKWELL.DAY records it); a run removes "
          "it");
      return;
    }
    if (!UsersFit(header.record_count)) {
      Add(entry.name, "journal-user-file-short", Severity::kError,
          "an unfinished roll of " + std::to_string(header.record_count) +
              " records, but the user file is shorter or missing (restored from a backup?); a "
              "run " +
              StopsWith(toplist::UserFileShorterThanJournalError()));
      return;
    }
    Add(entry.name, "unfinished-roll", Severity::kWarning,
        "an unfinished roll: a run stopped while it moved the windows of " +
            std::to_string(journal->entries()) +
            " users on; mend the cause and run the same command again: it finishes that roll "
            "first");
  }

  // Whether the user file, as a run that finishes the roll opens it, holds `records` records.
  bool UsersFit(std::uint64_t records) {
    const auto users = InspectGameFile(files_, listing_, gamedata::kUserFile);
    if (!users) return false;
    std::optional<gamedata::RecordFile> file;
    if (!gamedata::RecordFile::OpenEntry(files_, gamedata::kUserFile, users->name, file).ok()) {
      return false;
    }
    return !ReadFailure([&] { file->Close(); }) &&
           users->info.size / gamedata::kUserRecordSize >= records;
  }

  // Every complete run replaces the list whole, so what is wrong with its content is a note; what
  // would stop the run from replacing it is not.
  void CheckList() {
    const GameFile& layout = gamedata::kWeeklyFile;
    const auto entry = InspectGameFile(files_, listing_, layout);
    if (RefusedLink(entry, layout)) return;
    if (!entry) return;  // no run has written one yet
    if (entry->info.kind != EntryKind::kRegular) {
      Add(entry->name, "weekly-not-a-file", Severity::kError,
          "not a regular file; a run " + StopsWith(gamedata::NotReplaceableError(layout)));
      return;
    }
    auto file = Open(*entry, layout);
    if (!file) return;
    ReadOrReport(*entry, [&] {
      const std::uint64_t size = file->SizeInBytes();
      const std::uint64_t whole = size / layout.record_size;
      if (size % layout.record_size != 0) {
        Add(entry->name, "weekly-partial-tail", Severity::kNote,
            words::CutShortWords(size, layout.record_size, "whole entry", "whole entries"));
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

  struct OrderCheck {
    std::optional<toplist::TopRow> previous;
    std::string previous_text;
    std::uint64_t out_of_order = 0;
    std::uint64_t first_place = 0;
    std::string first_text, before_text;
  };

  void CheckListEntry(const std::string& file, std::uint64_t place, const std::uint8_t* record,
                      OrderCheck& order) {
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

  struct Kind {
    std::uint64_t found = 0;
    std::size_t summary = 0;  // where the line that counts the findings not shown is
  };

  platform::ReadOnlyFileSystem& files_;
  gamedata::DirectoryListing listing_;  // the one listing of the directory, taken by Run
  const platform::TextEncoding& encoding_;
  toplist::GameSettings settings_;
  std::optional<toplist::RollRecord> last_roll_;  // as both witnesses tell it
  toplist::StoredWitness witness_;
  std::vector<std::string> names_;  // of the one listing
  std::vector<Finding> findings_;
  std::map<std::string, Kind> kinds_;  // by problem
  Finding discarded_;
};

}  // namespace

std::string AgeText(std::chrono::seconds age) {
  const long long seconds = std::max<long long>(0, age.count());
  if (seconds < 60) return std::to_string(seconds) + " s";
  const long long minutes = seconds / 60;
  if (minutes < 60) return std::to_string(minutes) + " min";
  const long long hours = minutes / 60;
  if (hours < 24) return std::to_string(hours) + " h " + std::to_string(minutes % 60) + " min";
  return std::to_string(hours / 24) + " d " + std::to_string(hours % 24) + " h";
}

std::vector<Finding> CheckGameDirectory(platform::ReadOnlyFileSystem& files,
                                        const platform::TextEncoding& encoding,
                                        const std::string& directory) {
  return Checker(files, encoding).Run(directory);
}

void FormatFindings(const std::vector<Finding>& findings, Format format, std::ostream& out) {
  if (format != Format::kJson) {
    for (const Finding& finding : findings) {
      out << finding.file << ": " << (finding.severity == Severity::kNote ? "note: " : "")
          << finding.message << '\n';
    }
    if (findings.empty()) {
      out << "No problems found.\n";
    } else if (OnlyNotes(findings)) {
      out << "No problems found; a run mends "
          << (findings.size() == 1 ? "what the note above says" : "what the notes above say")
          << " by itself.\n";
    }
    return;
  }
  if (findings.empty()) {
    out << "[]\n";
    return;
  }
  const auto number = [](const std::optional<std::uint64_t>& value) {
    return value ? std::to_string(*value) : std::string("null");
  };
  out << "[\n";
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const Finding& finding = findings[i];
    out << "  {\"file\": " << JsonString(finding.file)
        << ", \"problem\": " << JsonString(finding.problem) << ", \"severity\": \""
        << SeverityName(finding.severity) << '"' << ", \"record\": " << number(finding.record)
        << ", \"place\": " << number(finding.place)
        << ", \"message\": " << JsonString(finding.message) << '}'
        << (i + 1 < findings.size() ? ",\n" : "\n");
  }
  out << "]\n";
}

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
  const std::int64_t today = toplist::DayNumber(now);
  const std::int64_t last_day = toplist::DayNumber(last.started);
  // As a plain run judges it: today's is done when the record remembers a roll of today's date.
  bool todays_done = last_day == today;
  for (std::size_t k = 0; k < last.earlier.size() && k + 1 < toplist::kRollsRemembered; ++k) {
    todays_done = todays_done || toplist::DayNumber(last.earlier[k]) == today;
  }
  const std::string after = last_day > today ? ", after today's date" : "";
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

int CheckCommand(platform::ReadOnlyFileSystem& files, const platform::TextEncoding& encoding,
                 const platform::LocalTime& now, const ViewOptions& options, std::ostream& out) {
  const std::vector<Finding> findings = CheckGameDirectory(files, encoding, options.directory);
  if (options.format != Format::kJson) {
    bool readable = false;
    const std::optional<toplist::RollRecord> known = KnownRolls(files, readable);
    if (readable) out << StatusLineOf(known, now);
    if (known) out << RollHistoryLines(*known, now);
  }
  FormatFindings(findings, options.format, out);
  return OnlyNotes(findings) ? kExitFine : kExitProblemFound;
}

}  // namespace rankwell::view
