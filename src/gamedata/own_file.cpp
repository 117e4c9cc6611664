#include "gamedata/own_file.h"

namespace rankwell::gamedata {

RunError OwnFileLinkError(const GameFile& file) {
  return RunError(kErrorAccessDenied, FileOperation::kOwnFileLink, file.id);
}

RunError OwnFileNotAFileError(const GameFile& file) {
  return RunError(kErrorAccessDenied, FileOperation::kOwnFileNotAFile, file.id);
}

std::optional<GameEntry> FindOwnFile(platform::FileSystem& files, DirectoryListing& listing,
                                     const GameFile& file) {
  std::optional<GameEntry> entry = FindGameEntry(files, listing, file);
  if (!entry) return entry;
  // Whether the system lets the run follow it or not: a refused link is a link all the same.
  if (entry->info.is_symlink) throw OwnFileLinkError(file);
  if (entry->info.kind != platform::EntryKind::kRegular) throw OwnFileNotAFileError(file);
  return entry;
}

void CheckOwnFileEntries(platform::FileSystem& files, DirectoryListing& listing) {
  for (const GameFile* file : kToolsOwnFiles) FindOwnFile(files, listing, *file);
}

}  // namespace rankwell::gamedata
