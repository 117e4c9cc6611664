#include "view/directory_checker.h"

#include "gamedata/own_file.h"
#include "view/text_output.h"
#include "words/error_words.h"
#include "words/size_words.h"

namespace rankwell::view {

using gamedata::GameFile;
using platform::EntryKind;

std::string DirectoryChecker::StopsWith(const gamedata::RunError& error) {
  return "stops with error " + gamedata::ErrorNumberText(error.number());
}

std::string DirectoryChecker::StopsAt(const gamedata::RunError& error) {
  std::string line = gamedata::RunErrorLine(error);
  return line.substr(0, line.find('.'));
}

Finding& DirectoryChecker::Add(const std::string& file, std::string problem, Severity severity,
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

std::string DirectoryChecker::Quoted(std::string_view pc_name) const {
  return "\"" + Printable(encoding_.PcToUtf8(pc_name)) + "\"";
}

void DirectoryChecker::CheckWritable(const GameEntry& entry) {
  if (const platform::Status failure = files_.CheckWritable(entry.name); !failure.ok()) {
    Add(entry.name, "not-writable", Severity::kError,
        "cannot be written; a run " +
            StopsWith(gamedata::RunError(failure, gamedata::FileOperation::kCheckWritable,
                                         gamedata::GameFileId::kNone)));
  }
}

std::optional<gamedata::RecordFile> DirectoryChecker::Open(const GameEntry& entry,
                                                           const GameFile& layout,
                                                           const char* aftermath) {
  std::optional<gamedata::RecordFile> file;
  if (const platform::Status failure =
          gamedata::RecordFile::OpenEntry(files_, layout, entry.name, file);
      !failure.ok()) {
    Add(entry.name, "unreadable", Severity::kError,
        "cannot be read (" + ReasonFor(failure) + ")" + aftermath);
  }
  return file;
}

bool DirectoryChecker::RefusedLink(const std::optional<GameEntry>& entry, const GameFile& layout) {
  if (gamedata::PresenceOf(entry) != gamedata::Presence::kRefusedLink) return false;
  Add(entry->name, "link-refused", Severity::kError,
      "a symbolic link that belongs to neither this user nor root; a run does not follow it "
      "and " +
          StopsWith(gamedata::RefusedLinkError(layout)));
  return true;
}

bool DirectoryChecker::OwnFileInTheWay(const GameEntry& entry, const GameFile& layout,
                                       const std::string& topic) {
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

std::optional<GameEntry> DirectoryChecker::CheckPresent(const GameFile& layout,
                                                        const std::string& topic, Severity severity,
                                                        const std::string& consequence) {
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

bool DirectoryChecker::ReadFirstRecord(const GameEntry& entry, const GameFile& layout,
                                       const char* short_problem, std::uint8_t* record) {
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
}  // namespace rankwell::view
