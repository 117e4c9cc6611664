#include "view/directory_check.h"

#include <algorithm>

#include "gamedata/directory_listing.h"
#include "gamedata/run_error.h"
#include "toplist/roll_record.h"
#include "toplist/roll_witness.h"
#include "view/directory_checker.h"
#include "view/game_directory.h"

namespace rankwell::view {

std::vector<Finding> DirectoryChecker::Run(const std::string& directory) {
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
  CheckPlaces();
  if (const platform::Status failure = files_.CheckWritable("."); !failure.ok()) {
    Add(directory, "directory-not-writable", Severity::kError,
        "the directory cannot be written; a run " +
            StopsWith(gamedata::RunError(failure, gamedata::FileOperation::kCreate,
                                         gamedata::GameFileId::kDirectory)));
  }
  return std::move(findings_);
}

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
  return DirectoryChecker(files, encoding).Run(directory);
}

}  // namespace rankwell::view
