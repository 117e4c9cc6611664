#include "view/game_directory.h"

#include <algorithm>

namespace rankwell::view {
namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

}  // namespace

std::optional<GameEntry> InspectGameFile(platform::FileSystem& files,
                                         const gamedata::GameFile& file) {
  const auto name = gamedata::DirectorySpelling(files, file.name);
  if (!name) return std::nullopt;
  GameEntry entry{*name, {}};
  if (const int failure = files.Inspect(entry.name, entry.info)) {
    throw ViewError("cannot look at " + entry.name + ": " +
                    ReasonForNumber(gamedata::ErrorNumberForErrno(failure)));
  }
  return entry;
}

std::string ReasonForNumber(int number) {
  switch (number) {
    case gamedata::kErrorFileNotFound:
      return "not found";
    case 3:
      return "path not found";
    case 4:
      return "too many open files";
    case gamedata::kErrorAccessDenied:
      return "access denied";
    case gamedata::kErrorShortRead:
      return "it ends in the middle of a record";
    case 150:
      return "read-only file system";
    case 162:
      return "input/output error";
    case gamedata::kErrorOutOfMemory:
      return "out of memory";
    default:
      return "system error";
  }
}

void ForEachRecord(
    gamedata::RecordFile& file, const gamedata::GameFile& layout, std::uint64_t count,
    const std::function<bool(std::uint64_t index, const std::uint8_t* record)>& visit) {
  const std::size_t per_block = std::max<std::size_t>(1, kBlockBytes / layout.record_size);
  std::vector<std::uint8_t> block(
      static_cast<std::size_t>(std::min<std::uint64_t>(per_block, count)) * layout.record_size);
  for (std::uint64_t first = 0; first < count; first += per_block) {
    const auto in_block =
        static_cast<std::size_t>(std::min<std::uint64_t>(per_block, count - first));
    file.Read(first, in_block, block.data());
    for (std::size_t i = 0; i < in_block; ++i) {
      if (!visit(first + i, block.data() + i * layout.record_size)) return;
    }
  }
}

std::optional<WeeklyList> ReadWeeklyList(platform::FileSystem& files, std::uint64_t limit) {
  const auto entry = InspectGameFile(files, gamedata::kWeeklyFile);
  if (!entry) return std::nullopt;
  if (entry->info.kind != platform::EntryKind::kRegular) {
    throw ViewError(entry->name + " is not a regular file");
  }
  WeeklyList list;
  list.file_name = entry->name;
  try {
    auto file = gamedata::RecordFile::OpenExisting(files, gamedata::kWeeklyFile);
    const std::uint64_t size = file.SizeInBytes();
    list.whole_entries = size / gamedata::kWeeklyFile.record_size;
    list.tail_bytes = size % gamedata::kWeeklyFile.record_size;
    const std::uint64_t wanted =
        std::min({limit, std::uint64_t{toplist::kListCapacity}, list.whole_entries});
    list.entries.reserve(static_cast<std::size_t>(wanted));
    ForEachRecord(file, gamedata::kWeeklyFile, wanted,
                  [&list](std::uint64_t, const std::uint8_t* record) {
                    list.entries.push_back(toplist::DecodeWeeklyEntry(record));
                    return true;
                  });
    file.Close();
  } catch (const gamedata::RunError& error) {
    throw ViewError("cannot read " + list.file_name + ": " + ReasonForNumber(error.number()));
  }
  return list;
}

}  // namespace rankwell::view
