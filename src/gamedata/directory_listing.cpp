/*
 * Keeps one listing of the current directory, read when a spelling is first asked for, and answers
 * later lookups from it until it is renewed.
 */
#include "gamedata/directory_listing.h"

#include <algorithm>

#include "gamedata/file_lookup.h"
#include "gamedata/run_error.h"

namespace rankwell::gamedata {

std::optional<std::string> DirectoryListing::Spelling(platform::FileSystem& files,
                                                      const GameFile& file) {
  if (!names_) {
    std::vector<std::string> names;
    StopOnFailure(files.ListDirectory(".", names), FileOperation::kListDirectory, file.id);
    names_ = std::move(names);
  }
  return SpellingAmong(*names_, file.name);
}

void DirectoryListing::Add(const std::string& name) {
  // Before a listing there is nothing to extend; the next look reads the directory anyway.
  if (names_ && std::find(names_->begin(), names_->end(), name) == names_->end()) {
    names_->push_back(name);
  }
}

}  // namespace rankwell::gamedata
