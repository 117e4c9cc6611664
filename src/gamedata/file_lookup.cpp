/*
 * Matches a game file's name against the directory's entries without regard to letter case, then
 * inspects the match and sorts the result into a presence. FindGameEntry takes the spelling from
 * the caller's listing but looks at the entry afresh, and FilePresent builds on it.
 * DirectorySpelling lists the directory itself instead.
 */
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

std::optional<std::string> SpellingAmong(const std::vector<std::string>& names,
                                         std::string_view name) {
  std::optional<std::string> spelling;
  for (const std::string& candidate : names) {
    if (candidate == name) return candidate;
    // Keeping the smallest match makes the answer independent of the listing's order: for
    // Quizet.DAT, QUIZET.DAT wins over quizet.dat, since Q sorts before q. An exact match further
    // on still overrides it.
    if (SameNameIgnoringCase(candidate, name) && (!spelling || candidate < *spelling)) {
      spelling = candidate;
    }
  }
  return spelling;
}

std::optional<std::string> DirectorySpelling(platform::FileSystem& files, std::string_view name) {
  std::vector<std::string> names;
  if (!files.ListDirectory(".", names).ok()) return std::nullopt;
  return SpellingAmong(names, name);
}

Status InspectGameEntry(platform::FileSystem& files, const std::string& name,
                        std::optional<GameEntry>& entry) {
  // Cleared first, so that a caller never sees an earlier entry when the look fails or finds
  // nothing.
  entry.reset();
  GameEntry found{name, {}};
  Status inspected = files.Inspect(name, found.info);
  if (inspected.kind() == platform::ErrorKind::kNotFound) return Status();
  if (inspected.ok()) entry = std::move(found);
  return inspected;
}

std::optional<GameEntry> FindGameEntry(platform::FileSystem& files, DirectoryListing& listing,
                                       const GameFile& file) {
  std::optional<GameEntry> entry;
  if (const auto name = listing.Spelling(files, file)) {
    StopOnFailure(InspectGameEntry(files, *name, entry), FileOperation::kInspect, file.id);
  }
  return entry;
}

Presence PresenceOf(const std::optional<GameEntry>& entry) {
  if (!entry) return Presence::kMissing;
  // Tested before kind and size, since a refused link could otherwise pass for kNotAFile or
  // kEmpty, which FilePresent answers with false instead of an error.
  if (entry->info.link_refused) return Presence::kRefusedLink;
  if (entry->info.kind != platform::EntryKind::kRegular) return Presence::kNotAFile;
  if (entry->info.size == 0) return Presence::kEmpty;
  return Presence::kPresent;
}

RunError RefusedLinkError(const GameFile& file) {
  return RunError(kErrorAccessDenied, FileOperation::kFollowLink, file.id);
}

bool FilePresent(platform::FileSystem& files, DirectoryListing& listing, const GameFile& file) {
  const Presence presence = PresenceOf(FindGameEntry(files, listing, file));
  if (presence == Presence::kRefusedLink) throw RefusedLinkError(file);
  return presence == Presence::kPresent;
}

}  // namespace rankwell::gamedata
