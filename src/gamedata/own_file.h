// The tool's own files in the game directory (those that file_layouts.h marks `tools_own`): only
// the tool writes them, so what it finds under their names is either what it wrote or somebody
// else's doing. A symbolic link there is never followed, whoever made it and wherever it leads:
// the link rule that lets WEEKLY.DAT lead into a web directory would let a link of root's in a
// directory of root's send the tool's record over any file on the system, and a link to a device
// or a pipe would feed it what was never its own. Nor is such a link removed and the run gone on
// with: it may lead to the very journal or record that tells a run not to roll again.
#pragma once

#include <optional>

#include "gamedata/directory_listing.h"
#include "gamedata/file_layouts.h"
#include "gamedata/file_lookup.h"
#include "gamedata/run_error.h"
#include "platform/file_system.h"

namespace rankwell::gamedata {

// What a run stops with at a symbolic link of the file's name, and at an entry of its name that
// is not a regular file (a directory, a pipe, a device): nothing behind either is read or
// written, and the entry stays for whoever put it there.
RunError OwnFileLinkError(const GameFile& file);
RunError OwnFileNotAFileError(const GameFile& file);

// The entry of one of the tool's own files, spelled as the listing spells it: nothing when there
// is none (or it has gone since the listing); a link or an entry that is not a regular file ends
// the run with the errors above. Opens go through RecordFile, which opens such a file with
// FileSystem::OpenNoLink, so that a link put in its place after this look is refused too.
std::optional<GameEntry> FindOwnFile(platform::FileSystem& files, DirectoryListing& listing,
                                     const GameFile& file);

// FindOwnFile for each of kToolsOwnFiles: a run calls it before it changes anything, so that an
// entry in the way stops it with the game's files as they were, not after the list is written.
void CheckOwnFileEntries(platform::FileSystem& files, DirectoryListing& listing);

}  // namespace rankwell::gamedata
