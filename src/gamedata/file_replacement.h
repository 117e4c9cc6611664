// Replacing a game file whole, so that a reader never sees half of the new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gamedata/directory_listing.h"
#include "gamedata/file_layouts.h"
#include "gamedata/run_error.h"
#include "platform/break_watch.h"
#include "platform/file_system.h"

namespace rankwell::gamedata {

// The working file in which a replacement is built before it is renamed into place.
inline constexpr const char* kReplacementName = "RANKWELL.TMP";

// The game may read the file as another user than the one the tool runs as. The new file gets the
// old one's owner and group where the system allows it (as root it always does), else the group
// alone, else it stays the caller's like any file the caller creates; and the permission bits in
// every case. A file system without owners or permission bits (FAT, exFAT, a share) gives every
// file the same ones: there, whatever the system does not have (kNotSupported, or a call that
// succeeds and changes nothing) the new file takes from the mount like every other.
platform::Status AdoptOwnerAndMode(platform::File& file, const platform::EntryInfo& previous);

// Renames the closed working file `from` over `to` in `directory`, trying again while the target
// is busy (another program holds it open), with `breaks` to pause and to end the wait (none: no
// wait). Where the rename fails after the system removed the
// target (an SMB client removes it before it moves the file, and a refusal then leaves neither),
// the working file, which is complete, is put in place of the lost target before the failure is
// given, by a rename or else by a copy: a reader never finds no file where there was one. A copy
// takes `previous`'s owner and mode as AdoptOwnerAndMode gives them; without `previous` there was
// no target to lose. `moved` tells whether `from` is gone into `to`, even where the failure is
// given.
platform::Status RenameIntoPlace(platform::FileSystem& directory, platform::BreakWatch* breaks,
                                 const std::string& from, const std::string& to,
                                 const platform::EntryInfo* previous, bool& moved);

// What a run stops with when the entry of the file to replace is not a regular file, or a link
// to one: whatever somebody put there stays for them.
RunError NotReplaceableError(const GameFile& file);

// Builds a new version of a game file beside it and renames it into place, so that a reader sees
// either the previous file or the complete new one, and a failed run leaves the previous one.
// An existing file keeps its name, its permission bits and, when it is reached through a symbolic
// link, the link. The working file is removed again on every failure the tool survives. The
// working file is closed before it is renamed, as a share requires; a target that another program
// holds open is waited for (RenameIntoPlace).
class FileReplacement {
 public:
  // Finds the file to replace as the listing spells it, and tells the listing of the name when it
  // makes a new one. Fails with NotReplaceableError, or RefusedLinkError at a link that may not be
  // followed, or with 5 when the existing file may not be written. `breaks` ends a wait for a
  // busy target.
  FileReplacement(platform::FileSystem& files, DirectoryListing& listing, const GameFile& file,
                  platform::BreakWatch& breaks);
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement();

  void Append(const std::uint8_t* bytes, std::size_t length);
  // Flushes the new content to disk and puts it in place of the old.
  void Commit();

 private:
  // The file to replace, when there is one: a regular file (or a link to one, that the link rule
  // lets the run follow) that the caller may write. Sets directory_ and target_name_ to where the
  // new file goes, past any links.
  std::optional<platform::EntryInfo> FindTarget();
  // Creates the working file, removing a leftover of a killed run that stands in the way.
  void CreateWorkingFile();
  // Held until the new file is written and flushed, so that another run never takes it for a
  // leftover meanwhile.
  void LockWorkingFile();
  void TakeOwnerAndModeOf(const platform::EntryInfo& previous);
  void RemoveLeftover();
  // Closes and removes a working file of ours that will not be put in place.
  void DiscardWorkingFile();

  platform::FileSystem& files_;
  DirectoryListing& listing_;
  const GameFile& file_;
  platform::BreakWatch& breaks_;
  // The directory that holds the file to replace: the game directory, or the one a link leads
  // into, opened once and held.
  platform::FileSystem* directory_;
  std::unique_ptr<platform::FileSystem> linked_directory_;
  std::string target_name_;  // in directory_; the working file is kReplacementName beside it
  bool makes_name_ = false;  // there was no file to replace
  std::optional<platform::EntryInfo> previous_;  // the file replaced, as found
  std::unique_ptr<platform::File> working_;
  // The working file under kReplacementName is ours, open or closed, and still to be removed
  // unless it is put in place.
  bool working_named_ = false;
  std::uint64_t written_ = 0;
};

}  // namespace rankwell::gamedata
