// Replacing a game file whole, so that a reader never sees half of the new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gamedata/directory_listing.h"
#include "gamedata/file_layouts.h"
#include "gamedata/replacement_protocol.h"
#include "gamedata/run_error.h"
#include "platform/break_watch.h"
#include "platform/file_system.h"

namespace rankwell::gamedata {

// The working file in which a replacement is built before it is renamed into place.
inline constexpr const char* kReplacementName = "RANKWELL.TMP";

// What a run stops with when the entry of the file to replace is not a regular file, or a link
// to one: whatever somebody put there stays for them.
RunError NotReplaceableError(const GameFile& file);

// Builds a new version of a game file beside it and renames it into place, so that a reader sees
// either the previous file or the complete new one, and a failed run leaves the previous one.
// An existing file keeps its name, its permission bits and, when it is reached through a symbolic
// link, the link. The working file is removed again on every failure the tool survives. The
// steps are ReplacementProtocol's; a target that another program holds open is waited for
// (RenameIntoPlace).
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
  // Throws the run's error for a step that failed: its number and location, as each step's
  // operation on this file names them.
  void Check(const ReplacementOutcome& outcome) const;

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
  // Declared last, so that its working file goes before the directory that holds it.
  std::optional<ReplacementProtocol> protocol_;
};

}  // namespace rankwell::gamedata
