#include "gamedata/file_lookup.h"

#include <vector>

namespace rankwell::gamedata {
namespace {

using platform::Status;

}  // namespace

char ToUpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameNameIgnoringCase(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (ToUpperAscii(left[i]) != ToUpperAscii(right[i])) return false;
  }
  return true;
}

namespace {

// The exact spelling, else the first case-insensitive match in byte order; the failure of a
// directory that cannot be read.
Status SearchDirectory(platform::FileSystem& files, std::string_view name,
                       std::optional<std::string>& entry) {
  entry.reset();
  std::vector<std::string> names;
  if (const Status listed = files.ListDirectory(".", names); !listed.ok()) return listed;
  for (const std::string& candidate : names) {
    if (candidate == name) {
      entry = candidate;
      return Status();
    }
    if (SameNameIgnoringCase(candidate, name) && (!entry || candidate < *entry)) entry = candidate;
  }
  return Status();
}

}  // namespace

std::optional<std::string> DirectorySpelling(platform::FileSystem& files, std::string_view name) {
  std::optional<std::string> entry;
  if (!SearchDirectory(files, name, entry).ok()) return std::nullopt;
  return entry;
}

std::optional<std::string> GameFileSpelling(platform::FileSystem& files, const GameFile& file) {
  std::optional<std::string> entry;
  StopOnFailure(SearchDirectory(files, file.name, entry), FileOperation::kListDirectory, file.id);
  return entry;
}

Status InspectGameEntry(platform::FileSystem& files, const std::string& name,
                        std::optional<GameEntry>& entry) {
  entry.reset();
  GameEntry found{name, {}};
  const Status inspected = files.Inspect(name, found.info);
  if (inspected.kind() == platform::ErrorKind::kNotFound) return Status();
  if (inspected.ok()) entry = std::move(found);
  return inspected;
}

std::optional<GameEntry> FindGameEntry(platform::FileSystem& files, const GameFile& file) {
  std::optional<GameEntry> entry;
  if (const auto name = GameFileSpelling(files, file)) {
    StopOnFailure(InspectGameEntry(files, *name, entry), FileOperation::kInspect, file.id);
  }
  return entry;
}

Presence PresenceOf(const std::optional<GameEntry>& entry) {
  if (!entry) return Presence::kMissing;
  if (entry->info.link_refused) return Presence::kRefusedLink;
  if (entry->info.kind != platform::EntryKind::kRegular) return Presence::kNotAFile;
  if (entry->info.size == 0) return Presence::kEmpty;
  return Presence::kPresent;
}

RunError RefusedLinkError(const GameFile& file) {
  return RunError(kErrorAccessDenied, FileOperation::kFollowLink, file.id);
}

bool FilePresent(platform::FileSystem& files, const GameFile& file) {
  const Presence presence = PresenceOf(FindGameEntry(files, file));
  if (presence == Presence::kRefusedLink) throw RefusedLinkError(file);
  return presence == Presence::kPresent;
}

}  // namespace rankwell::gamedata
