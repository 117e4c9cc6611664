#include "gamedata/file_lookup.h"

#include <vector>

namespace rankwell::gamedata {
namespace {

using platform::ErrorKind;
using platform::Status;

bool Is(const Status& status, ErrorKind kind) {
  return status.kind() == kind;
}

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

bool FilePresent(platform::FileSystem& files, const GameFile& file) {
  const auto entry = GameFileSpelling(files, file);
  if (!entry) return false;
  platform::EntryInfo info;
  const Status inspected = files.Inspect(*entry, info);
  if (Is(inspected, ErrorKind::kNotFound)) return false;  // removed since the listing
  StopOnFailure(inspected, FileOperation::kInspect, file.id);
  // Taken for missing, a link of another user's would put the defaults in place of the game's
  // data; it is refused for reading as for writing.
  if (info.link_refused) throw RunError(kErrorAccessDenied, FileOperation::kFollowLink, file.id);
  return info.kind == platform::EntryKind::kRegular && info.size > 0;
}

}  // namespace rankwell::gamedata
