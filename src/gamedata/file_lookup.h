// Finding a game file in the game directory (the current directory) by its name, without regard
// to letter case, as the game's own platform does, and telling whether it is present.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gamedata/directory_listing.h"
#include "gamedata/file_layouts.h"
#include "gamedata/run_error.h"
#include "platform/file_system.h"

namespace rankwell::gamedata {

// Only the letters a to z have two cases; every other byte stands for itself.
char ToUpperAscii(char c);

// Letter case does not count (in the sense of ToUpperAscii).
bool SameNameIgnoringCase(std::string_view left, std::string_view right);

// How a directory of these entries spells `name`: exactly so when it has such an entry, else the
// first case-insensitive match in byte order; nothing when there is none.
std::optional<std::string> SpellingAmong(const std::vector<std::string>& names,
                                         std::string_view name);

// SpellingAmong the entries of the current directory, listed now. Nothing when there is none or
// the directory cannot be read.
std::optional<std::string> DirectorySpelling(platform::FileSystem& files, std::string_view name);

// The directory's entry for a game file, spelled as the directory spells it, and what it is.
struct GameEntry {
  std::string name;
  platform::EntryInfo info;
};

// Looks at the entry `name`: nothing, and success, when it has gone since the directory was
// listed; the failure of a look that failed for any other reason.
platform::Status InspectGameEntry(platform::FileSystem& files, const std::string& name,
                                  std::optional<GameEntry>& entry);

// The game file's entry under the listing's spelling, or nothing when there is none. A search that
// fails for any reason but the file's absence ends the run (see DirectoryListing::Spelling).
std::optional<GameEntry> FindGameEntry(platform::FileSystem& files, DirectoryListing& listing,
                                       const GameFile& file);

// What a run makes of a game file that it reads when it is there and does without when not.
enum class Presence {
  kPresent,      // a regular file (or a link to one) of one byte or more
  kMissing,      // no entry of its name
  kNotAFile,     // an entry that is not a regular file, such as a directory
  kEmpty,        // a regular file of no bytes
  kRefusedLink,  // a link that the run may not follow, whatever it leads to
};

// The one presence rule, for the run and for the viewer that tells what a run would do.
Presence PresenceOf(const std::optional<GameEntry>& entry);

// What a run stops with at a link it may not follow: taken for missing, a link of another user's
// would put the defaults in place of the game's data, so it is refused for reading as for writing.
RunError RefusedLinkError(const GameFile& file);

// True when PresenceOf says kPresent; a refused link ends the run with RefusedLinkError.
bool FilePresent(platform::FileSystem& files, DirectoryListing& listing, const GameFile& file);

}  // namespace rankwell::gamedata
