#include "words/error_words.h"

#include <cstdio>
#include <optional>

#include "gamedata/file_layouts.h"
#include "gamedata/file_lookup.h"
#include "gamedata/file_replacement.h"
#include "gamedata/own_file.h"
#include "toplist/begun_roll.h"
#include "words/size_words.h"

namespace rankwell::words {
namespace {

using gamedata::FileOperation;
using gamedata::GameFileId;
using gamedata::RunError;

// The operator looks for a file under the name that `ls` or `dir` shows, which on a volume that
// DOS wrote is seldom the tool's own spelling.
class Spellings {
 public:
  explicit Spellings(const std::vector<std::string>& entries) : entries_(entries) {}
  // As the directory spells `name`, where it has such an entry; else as the tool names a new one.
  std::string Of(const char* name) const {
    return gamedata::SpellingAmong(entries_, name).value_or(name);
  }

 private:
  const std::vector<std::string>& entries_;
};

std::string FileName(GameFileId file, const std::string& directory, const Spellings& spelled) {
  const gamedata::GameFile* game_file = gamedata::GameFileOf(file);
  switch (file) {
    case GameFileId::kNone:
      return "";
    case GameFileId::kDirectory:
      return "the game directory " + directory;
    case GameFileId::kSettings:
    case GameFileId::kUsers:
    case GameFileId::kWeekly:
    case GameFileId::kCategories:
      return spelled.Of(game_file->name);
    case GameFileId::kLock:
      return "the data lock " + spelled.Of(game_file->name);
    case GameFileId::kJournal:
      return "the roll's journal " + spelled.Of(game_file->name);
    case GameFileId::kRollRecord:
      return "the record of the last roll-over " + spelled.Of(game_file->name);
    case GameFileId::kWitness:
      return "the roll witness " + spelled.Of(game_file->name);
    case GameFileId::kPlaces:
      return "the kept places " + spelled.Of(game_file->name);
  }
  char code[16];
  std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(file));
  return std::string("the file of code ") + code;
}

bool IsAList(GameFileId file) {
  return file == GameFileId::kWeekly || file == GameFileId::kCategories;
}

// The files that a run puts in place whole, by a working file renamed over them.
bool IsReplacedWhole(GameFileId file) {
  switch (file) {
    case GameFileId::kWeekly:
    case GameFileId::kCategories:
    case GameFileId::kRollRecord:
    case GameFileId::kWitness:
    case GameFileId::kPlaces:
      return true;
    default:
      return false;
  }
}

// What the run was doing, for a failure that has no words of its own below.
std::string WhatFailed(FileOperation operation, const std::string& file) {
  switch (operation) {
    case FileOperation::kOpen:
      return "cannot open " + file + " for reading and writing";
    case FileOperation::kCreate:
      return "cannot create " + file;
    case FileOperation::kRead:
      return "cannot read " + file;
    case FileOperation::kWrite:
      return "cannot write " + file;
    case FileOperation::kSize:
      return "cannot find the size of " + file;
    case FileOperation::kClose:
      return "cannot close " + file;
    case FileOperation::kRemove:
      return "cannot remove " + file;
    case FileOperation::kFlush:
      return "cannot flush " + file + " to disk";
    case FileOperation::kRename:
      return "cannot rename the new " + file + " into place";
    case FileOperation::kListDirectory:
      return "cannot list " + file;
    case FileOperation::kInspect:
      return "cannot look at " + file;
    case FileOperation::kSetMode:
      return "cannot give the new " + file + " the permissions, owner and group of the old one";
    case FileOperation::kAllocate:
      return "cannot get the memory it needs";
    case FileOperation::kCheckWritable:
      return file + " may not be replaced by the user the run acts as";
    case FileOperation::kTryLock:
      return "cannot lock " + file;
    case FileOperation::kFinishRoll:
      return "cannot finish the last roll of " + file;
    case FileOperation::kCheckDirectory:
    case FileOperation::kCheckDirectoryGroup:
      return "refuses " + file;
    case FileOperation::kTakeIdentity:
      return "cannot take the identity of the owner of " + file;
    case FileOperation::kFollowLink:
      return "cannot follow the symbolic link " + file;
    case FileOperation::kOwnFileLink:
      return file + " is a symbolic link";
    case FileOperation::kOwnFileNotAFile:
      return file + " is not a regular file";
    case FileOperation::kReadClock:
      return "the system clock is wrong";
    case FileOperation::kJudgeDay:
      return "cannot tell whether the day is rolled from " + file;
    case FileOperation::kUserFileReplaced:
      return "another file took the place of " + file + " while the run rolled it";
  }
  return "cannot use " + file;
}

// A failure at a location of its own: what it means, in place of the failing step and the
// number's words, and what to do where that is more than mending the cause.
struct OwnWords {
  std::string what;
  std::string to_do;    // empty: mend the cause
  bool check_shows_it;  // rankwell-view check reports the cause
  std::string after{};  // what the operator may like to know besides, a sentence of its own
};

// The words of a cause that the tool finds itself at the list or the category file, or at their
// working file.
std::optional<OwnWords> WordsOfACauseAtAList(FileOperation operation, const std::string& file,
                                             const Spellings& spelled) {
  const std::string working = spelled.Of(gamedata::kReplacementName);
  if (operation == FileOperation::kInspect) {
    return OwnWords{file + " is not a regular file (a directory, a device or a dangling link)",
                    "Remove or rename it", true};
  }
  if (operation == FileOperation::kOpen) {
    return OwnWords{"an entry named " + working + " beside " + file +
                        " is neither a file nor a link, so it is nobody's leftover",
                    "Remove or rename it", false};
  }
  if (operation == FileOperation::kTryLock) {
    return OwnWords{"another run of the tool holds the working file " + working + " of " + file,
                    "Let that run end", false};
  }
  if (operation == FileOperation::kRename) {
    return OwnWords{"another run started in the same instant replaced the working file " + working +
                        " of " + file + ", and finishes the job",
                    "Let that run end", false};
  }
  return std::nullopt;
}

// A directory of root's that all may write, on a file system whose mount gives every file the
// same owner and bits: neither chmod nor chown can mend that, only mounting it otherwise. The
// run as root then takes the game user's identity, which a FUSE mount lets in only when told.
OwnWords MountForTheGamesUser(const std::string& file, const platform::FileSystemKind& kind) {
  return OwnWords{
      file + " belongs to root, and its group or others may write it: it is on " +
          platform::FileSystemWords(kind) +
          ", where every file has the owner and permission bits that the mount "
          "gives it",
      "Mount it for the game's user, with the options " + platform::OptionsForOneOwner(kind),
      false};
}

// The words of a failure that the tool finds itself, rather than the system reports.
std::optional<OwnWords> WordsOfACauseItFound(const RunError& error, const std::string& file,
                                             const Spellings& spelled,
                                             const platform::FileSystemKind& kind) {
  const FileOperation operation = error.operation();
  const GameFileId id = error.file();
  if (IsAList(id)) {
    if (std::optional<OwnWords> found = WordsOfACauseAtAList(operation, file, spelled)) {
      return found;
    }
  }
  // A cause whose words carry what the tool knows of it.
  if (!error.found_words().empty()) {
    if (id == GameFileId::kJournal && operation == FileOperation::kFinishRoll) {
      return OwnWords{error.found_words(), toplist::kUnfinishableRollToDo, true};
    }
    return OwnWords{error.found_words(), "", false};
  }
  if (operation == FileOperation::kFollowLink) {
    return OwnWords{file +
                        " is a symbolic link of a user who is neither the one the run acts as "
                        "nor root, so it is not followed",
                    "Replace it by the file, or by a link of the game's user", true};
  }
  if (operation == FileOperation::kCheckDirectory) {
    if (platform::KeepsNoOwners(kind)) return MountForTheGamesUser(file, kind);
    return OwnWords{file + " belongs to root, and its group or others may write it",
                    "Make it 0755, or give it to the game's user", false};
  }
  if (operation == FileOperation::kCheckDirectoryGroup) {
    return OwnWords{file + " belongs to a user the system does not know, and to root's group",
                    "Give it and its files the game's group as well", false};
  }
  if (operation == FileOperation::kUserFileReplaced) {
    return OwnWords{"another file took the place of " + file +
                        " while the run rolled it (the game saves its file whole, by a "
                        "rename); the roll was not recorded, and its journal " +
                        spelled.Of(gamedata::kJournalFile.name) +
                        " was kept to finish it on the file now in place",
                    "Let the game finish saving", false};
  }
  if (operation == FileOperation::kFinishRoll && error.number() == gamedata::kErrorShortRead) {
    return OwnWords{
        "the user file is shorter than the unfinished roll's journal says (an "
        "older copy restored in place?); nothing was changed",
        "If that copy is the one to keep, remove " + spelled.Of(gamedata::kJournalFile.name), true};
  }
  const gamedata::GameFile* own = gamedata::GameFileOf(id);
  if (own != nullptr && own->tools_own) {
    const std::string name = spelled.Of(own->name);
    if (operation == FileOperation::kOwnFileLink) {
      return OwnWords{"an entry named " + name +
                          " is a symbolic link; the tool never reads or writes its own files "
                          "through one, whoever made it, and nothing it leads to was touched",
                      "Remove the link (a file of the tool's that it leads to goes back in its "
                      "place)",
                      true};
    }
    if (operation == FileOperation::kOwnFileNotAFile) {
      return OwnWords{"an entry named " + name +
                          " that is not a regular file (a directory, a pipe, a device) is in "
                          "the way",
                      "Remove it", true};
    }
  }
  if (id == GameFileId::kLock && operation == FileOperation::kCreate) {
    return OwnWords{"an entry named " + spelled.Of(gamedata::kLockFile.name) +
                        " that is not a regular file is in the way",
                    "Remove it", true};
  }
  return std::nullopt;
}

std::optional<OwnWords> WordsOfItsOwn(const RunError& error, const std::string& file,
                                      const Spellings& spelled,
                                      const platform::FileSystemKind& kind) {
  const FileOperation operation = error.operation();
  const GameFileId id = error.file();
  if (operation == FileOperation::kReadClock) {
    return OwnWords{
        "the system clock is wrong: it shows a moment that the tool's records cannot hold (a "
        "year past 9999, or no date at all), so the run did not begin; nothing was changed",
        "Set the system clock right", false};
  }
  // The failures that the tool finds itself; the system's are told as the system tells them.
  if (!error.reported_by_system()) {
    if (std::optional<OwnWords> found = WordsOfACauseItFound(error, file, spelled, kind)) {
      return found;
    }
  }
  if (IsAList(id) && operation == FileOperation::kCreate) {
    return OwnWords{"cannot create the working file " + spelled.Of(gamedata::kReplacementName) +
                        " beside " + file + ": " + gamedata::ErrorNumberWords(error.number()),
                    "", error.number() == gamedata::kErrorAccessDenied};
  }
  // The one removal in a replacement is of a stopped run's working file in the way: its location
  // names the file being replaced, and the words the file that would not go.
  if (IsReplacedWhole(id) && operation == FileOperation::kRemove) {
    return OwnWords{"cannot remove " + spelled.Of(gamedata::kReplacementName) +
                        ", the working file that a stopped run left beside " + file + ": " +
                        gamedata::ErrorNumberWords(error.number()),
                    "", false};
  }
  if (id == GameFileId::kLock && operation == FileOperation::kRemove &&
      error.number() == gamedata::kErrorFileNotFound) {
    return OwnWords{std::string("another program removed the data lock ") +
                        gamedata::kLockFile.name + " while the run held it",
                    "", false};
  }
  return std::nullopt;
}

// Whether `rankwell-view check` reports the cause of a failure that has no words of its own: a
// game file that is cut short, or that the run may not open or replace.
bool CheckShowsIt(const RunError& error) {
  switch (error.file()) {
    case GameFileId::kSettings:
    case GameFileId::kUsers:
    case GameFileId::kWeekly:
    case GameFileId::kCategories:
      return error.number() == gamedata::kErrorAccessDenied ||
             error.number() == gamedata::kErrorShortRead;
    default:
      return false;
  }
}

// A game file that a run read whole records of and found to end inside one.
bool CutShort(const RunError& error) {
  if (error.reported_by_system() || error.number() != gamedata::kErrorShortRead ||
      error.operation() != FileOperation::kRead) {
    return false;
  }
  return error.file() == GameFileId::kSettings || error.file() == GameFileId::kUsers ||
         error.file() == GameFileId::kCategories;
}

// A file cut short, with its sizes as the file has them now: the way on is a whole copy, and
// without the settings a run has the defaults. Nothing where the file no longer shows the cut
// (the game has written it whole since) or could not be looked at.
std::optional<OwnWords> WordsOfACutShortFile(const RunError& error, const std::string& file,
                                             const FailureScene& scene) {
  if (!CutShort(error) || !scene.entry || scene.entry->kind != platform::EntryKind::kRegular) {
    return std::nullopt;
  }
  const std::uint64_t size = scene.entry->size;
  const std::uint64_t record_size = gamedata::GameFileOf(error.file())->record_size;
  std::string sizes;
  if (error.file() != GameFileId::kUsers && size < record_size) {
    sizes = ShorterThanItsRecordWords(size, record_size);
  } else if (size % record_size != 0) {
    sizes = CutShortWords(size, record_size);
  } else {
    return std::nullopt;
  }
  OwnWords words{WhatFailed(error.operation(), file) + ": " +
                     gamedata::ErrorNumberWords(error.number()) + " (" + sizes + ")",
                 "Restore it from a copy", true};
  if (error.file() == GameFileId::kSettings) {
    words.after = "Without " + file + ", " + WithoutSettingsWords() + ".";
  }
  return words;
}

bool AccessDeniedBySystem(const RunError& error) {
  return error.reported_by_system() && error.number() == gamedata::kErrorAccessDenied;
}

// The refusal's words for the entry that the rights were wanting on.
RightsWords RefusalWords(const RunError& error, const FailureScene& scene) {
  std::optional<RefusedEntry> entry;
  if (scene.refused_entry) {
    entry = RefusedEntry{};
    if (RefusalIsOfTheDirectory(error)) {
      entry->words_name = "the game directory " + scene.directory;
      entry->command_name = scene.directory;
      entry->needs = error.operation() == FileOperation::kListDirectory ? 0500U : 0300U;
    } else {
      const Spellings spelled(scene.entries);
      const gamedata::GameFile* file = gamedata::GameFileOf(error.file());
      entry->words_name = file == nullptr ? "the file" : spelled.Of(file->name);
      entry->command_name = entry->words_name;
      // Opened for reading and writing, or for reading; looked at, it needs nothing of its own.
      entry->needs = error.operation() == FileOperation::kInspect ? 0U : 0600U;
    }
    entry->info = *scene.refused_entry;
    entry->owner = scene.refused_owner;
    entry->group = scene.refused_group;
  }
  return WordsOfARefusal("the run", scene.refused, entry, scene.file_system);
}

// Who was refused, and the entry, where a run as root took another's identity, and why a FUSE
// mount refuses: for access that the system denied.
std::string WhoWasDenied(const RunError& error, const FailureScene& scene) {
  if (!AccessDeniedBySystem(error)) return "";
  std::string words;
  if (WordsTellWhoWasRefused(error)) words = RefusalWords(error, scene).facts;
  if (scene.file_system.family == platform::FileSystemFamily::kFuse) {
    words += "; " + platform::FileSystemWords(scene.file_system) +
             " lets in no user but the one who mounted it, unless it is mounted with the option "
             "allow_other";
  }
  return words;
}

OwnWords WordsFor(const RunError& error, const FailureScene& scene) {
  const Spellings spelled(scene.entries);
  const std::string file = FileName(error.file(), scene.directory, spelled);
  if (std::optional<OwnWords> own = WordsOfItsOwn(error, file, spelled, scene.file_system)) {
    return *own;
  }
  if (std::optional<OwnWords> cut = WordsOfACutShortFile(error, file, scene)) return *cut;
  return OwnWords{
      error.file() == GameFileId::kNone
          ? "out of memory"
          : WhatFailed(error.operation(), file) + ": " + gamedata::ErrorNumberWords(error.number()),
      "", CheckShowsIt(error)};
}

}  // namespace

bool WordsDependOnTheFileSystem(const RunError& error) {
  return error.operation() == FileOperation::kCheckDirectory || AccessDeniedBySystem(error);
}

bool WordsTellWhoWasRefused(const RunError& error) {
  // Taking the identity is refused to the run as a whole, not for rights on an entry.
  return AccessDeniedBySystem(error) && error.operation() != FileOperation::kTakeIdentity;
}

bool RefusalIsOfTheDirectory(const RunError& error) {
  switch (error.operation()) {
    case FileOperation::kCreate:
    case FileOperation::kRename:
    case FileOperation::kRemove:
    case FileOperation::kListDirectory:
      return true;
    default:
      return error.file() == GameFileId::kDirectory;
  }
}

bool WordsDependOnTheEntry(const RunError& error) {
  return CutShort(error);
}

std::string RunErrorWords(const RunError& error, const FailureScene& scene) {
  const OwnWords words = WordsFor(error, scene);
  std::string what = words.what;
  if (!error.system_message().empty()) what += " (the system says: " + error.system_message() + ")";
  what += WhoWasDenied(error, scene);
  std::string to_do = words.to_do;
  if (to_do.empty() && WordsTellWhoWasRefused(error)) to_do = RefusalWords(error, scene).mend;
  std::string line = "rankwell: " + what + ". ";
  line += to_do.empty() ? "Mend the cause" : to_do;
  line += ", then run the same command again";
  if (words.check_shows_it) line += "; rankwell-view check shows what a run would stumble on";
  line += ".";
  if (!words.after.empty()) line += " " + words.after;
  return line + "\n";
}

std::string RunErrorCause(const RunError& error, const std::string& directory,
                          const std::vector<std::string>& entries) {
  FailureScene scene;
  scene.directory = directory;
  scene.entries = entries;
  const OwnWords words = WordsFor(error, scene);
  return words.to_do.empty() ? words.what : words.what + ". " + words.to_do;
}

}  // namespace rankwell::words
