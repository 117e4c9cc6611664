// A file that the viewer publishes (a web page, a bulletin), outside the game directory, put in
// place whole: a web server or a BBS that reads it meanwhile gets the previous file or the
// complete new one, never half of either.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gamedata/replacement_protocol.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "words/rights_words.h"

namespace rankwell::view {

// Who publishes, for the words of a refusal: the process (none: the words say only what failed),
// and whether a viewer run as root took the game directory's owner's identity.
struct Publisher {
  platform::Process* process = nullptr;
  bool took_directory_owners_identity = false;
};

// Whom a refusal is of: the identity the publisher acts as, where the system tells it.
std::optional<words::Refused> ActingIdentity(const Publisher& publisher);

// The content is written to a working file beside the target ("." + its name + ".rankwell-tmp"),
// flushed to disk and renamed over the target. The target's rules are those of the game's files:
// a symbolic link is followed only when it belongs to the user the viewer acts as or to root (and
// then stays, pointing at the new file); anything but a regular file, or a file the user may not
// write, is left alone; the new file keeps the replaced one's permission bits and, where the
// system allows it, its owner and group (a first one gets 0666 less the umask). The viewer
// changes nothing in the game directory, so a target there is refused. Every failure ends the
// command with a ViewError that names the file, and leaves the target as it was. The steps are
// gamedata::ReplacementProtocol's, as for the run's files; the target, the names and the words
// are the viewer's.
class OutputFile {
 public:
  // `files` is the directory that a relative `path` starts from. `game_directory` is the
  // identity of the game directory, in which nothing is written.
  OutputFile(platform::FileSystem& files, const std::string& path,
             const platform::FileIdentity& game_directory, const Publisher& publisher = {});
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the working file unless the new content is in place.
  ~OutputFile();

  // Puts `content` in place of the target, durably.
  void Publish(std::string_view content);

 private:
  // On what a refusal of rights was: nothing of the viewer's to tell, the target, or the directory
  // that holds it (where names are made, renamed and removed).
  enum class Refused { kUntold, kTarget, kDirectory };
  [[noreturn]] void Fail(const std::string& what, const platform::Status& status,
                         Refused refused = Refused::kUntold) const;
  void Check(const platform::Status& status, const std::string& what,
             Refused refused = Refused::kUntold) const;
  // The viewer's words for a step of the replacement that failed.
  void Check(const gamedata::ReplacementOutcome& outcome) const;
  // "; the viewer acts as ...; ... belongs to .... Give it to ..." for access that was denied.
  std::string RefusalWords(Refused refused) const;
  // The target as it is now, when there is one, in the directory that holds it (past a link).
  bool FindTarget(platform::EntryInfo& previous);

  platform::FileSystem& files_;
  Publisher publisher_;
  std::string path_;  // as given, for messages
  std::unique_ptr<platform::FileSystem> directory_;
  std::string target_name_;   // in directory_
  std::string working_name_;  // in directory_
  // Declared last, so that its working file goes before the directory that holds it.
  std::optional<gamedata::ReplacementProtocol> protocol_;
};

}  // namespace rankwell::view
