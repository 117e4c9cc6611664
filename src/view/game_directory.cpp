#include "view/game_directory.h"

#include <algorithm>

#include "io/crc32.h"

namespace rankwell::view {

ViewError ViewError::OnEntry(const std::string& message, const platform::Status& status,
                             const std::string& name) {
  ViewError error(message);
  if (gamedata::ErrorNumberFor(status.kind()) == gamedata::kErrorAccessDenied) {
    error.refused_entry_ = name;
  }
  return error;
}

platform::Status LookUpGameFile(platform::FileSystem& files, const gamedata::GameFile& file,
                                std::optional<GameEntry>& entry) {
  // Cleared first, so that an early return cannot leave the caller with the entry of a previous
  // lookup.
  entry.reset();
  const auto name = gamedata::DirectorySpelling(files, file.name);
  if (!name) return platform::Status();
  return gamedata::InspectGameEntry(files, *name, entry);
}

namespace {

// The entry `name`, nothing when it has gone; a failure to look at it ends the command.
std::optional<GameEntry> InspectEntry(platform::FileSystem& files,
                                      const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  std::optional<GameEntry> entry;
  if (const platform::Status failure = gamedata::InspectGameEntry(files, *name, entry);
      !failure.ok()) {
    // A look that is refused is refused by the directory, which may not be searched.
    throw ViewError::OnEntry("cannot look at " + *name + ": " + ReasonFor(failure), failure, ".");
  }
  return entry;
}

}  // namespace

std::optional<GameEntry> InspectGameFile(platform::FileSystem& files,
                                         const gamedata::GameFile& file) {
  return InspectEntry(files, gamedata::DirectorySpelling(files, file.name));
}

std::optional<GameEntry> InspectGameFile(platform::FileSystem& files,
                                         gamedata::DirectoryListing& listing,
                                         const gamedata::GameFile& file) {
  return InspectEntry(files, listing.Spelling(files, file));
}

void RefuseLinkOfAnotherUser(const GameEntry& entry) {
  if (entry.info.link_refused) {
    throw ViewError(entry.name +
                    " is a symbolic link that belongs to neither this user nor root; it is not "
                    "followed");
  }
}

gamedata::RecordFile OpenOrGiveUp(platform::FileSystem& files, const gamedata::GameFile& file,
                                  const std::string& name) {
  std::optional<gamedata::RecordFile> opened;
  if (const platform::Status failure = gamedata::RecordFile::OpenEntry(files, file, name, opened);
      !failure.ok()) {
    throw ViewError::OnEntry("cannot read " + name + ": " + ReasonFor(failure), failure, name);
  }
  return std::move(*opened);
}

std::string ReasonForNumber(int number) {
  return gamedata::ErrorNumberWords(number);
}

std::string ReasonFor(const platform::Status& failure) {
  return gamedata::ErrorKindWords(failure.kind());
}

std::optional<WeeklyList> ReadWeeklyList(platform::FileSystem& files, std::uint64_t limit) {
  const auto entry = InspectGameFile(files, gamedata::kWeeklyFile);
  if (!entry) return std::nullopt;
  RefuseLinkOfAnotherUser(*entry);
  if (entry->info.kind != platform::EntryKind::kRegular) {
    throw ViewError(entry->name + " is not a regular file");
  }
  WeeklyList list;
  list.file_name = entry->name;
  auto file = OpenOrGiveUp(files, gamedata::kWeeklyFile, entry->name);
  ReadOrGiveUp(list.file_name, [&] {
    const std::uint64_t size = file.SizeInBytes();
    list.whole_entries = size / gamedata::kWeeklyFile.record_size;
    list.tail_bytes = size % gamedata::kWeeklyFile.record_size;
    const std::uint64_t wanted =
        std::min({limit, std::uint64_t{toplist::kListCapacity}, list.whole_entries});
    list.entries.reserve(static_cast<std::size_t>(wanted));
    // A list a run could have written is read whole, also past `limit`, for its check value.
    const bool checked = list.tail_bytes == 0 && !list.OverCapacity();
    std::uint32_t crc = 0;
    file.ForEachRecord(checked ? list.whole_entries : wanted,
                       [&](std::uint64_t index, const std::uint8_t* record) {
                         if (checked)
                           crc = io::Crc32(crc, record, gamedata::kWeeklyFile.record_size);
                         if (index < wanted)
                           list.entries.push_back(toplist::DecodeWeeklyEntry(record));
                       });
    if (checked) list.check = crc;
    file.Close();
  });
  return list;
}

}  // namespace rankwell::view
