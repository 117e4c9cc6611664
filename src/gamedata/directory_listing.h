// The names in the game directory as one listing found them, so that a run lists the directory
// once, not once for every look at one of its files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gamedata/file_layouts.h"
#include "platform/file_system.h"

namespace rankwell::gamedata {

// Only the spellings come from the listing: what an entry is (a file, a link, its size) is looked
// at afresh each time, since the game may change its files at any moment. A name that the listing
// shows may have gone since (a look at it then finds nothing); one that has come since is not seen
// until the next listing, so a caller renews the listing wherever others may have made a name
// that a stale listing would cost the game's data to miss.
class DirectoryListing {
 public:
  DirectoryListing() = default;
  // The names of a listing of the current directory that the caller took itself.
  explicit DirectoryListing(std::vector<std::string> names) : names_(std::move(names)) {}

  // How the current directory spells the game file's name (see SpellingAmong); nothing when it has
  // no such entry. The directory is listed at the first look and at the first look after Renew.
  // A listing that fails ends the run: to take a file that is there for missing would put
  // defaults in place of the game's data.
  std::optional<std::string> Spelling(platform::FileSystem& files, const GameFile& file);

  // The next look lists the directory again.
  void Renew() { names_.reset(); }

  // The run itself has made an entry of this name since the listing.
  void Add(const std::string& name);

 private:
  std::optional<std::vector<std::string>> names_;  // nothing until listed
};

}  // namespace rankwell::gamedata
