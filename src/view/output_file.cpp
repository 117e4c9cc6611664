#include "view/output_file.h"

#include <optional>

#include "gamedata/run_error.h"
#include "view/game_directory.h"
#include "words/rights_words.h"

namespace rankwell::view {
namespace {

using platform::EntryKind;
using platform::ErrorKind;
using platform::Status;

constexpr const char* kWorkingSuffix = ".rankwell-tmp";

bool Is(const Status& status, ErrorKind kind) {
  return status.kind() == kind;
}

}  // namespace

OutputFile::OutputFile(platform::FileSystem& files, const std::string& path,
                       const platform::FileIdentity& game_directory, const Publisher& publisher)
    : files_(files), publisher_(publisher), path_(path) {
  platform::EntryInfo previous;
  const bool replaces = FindTarget(previous);
  platform::EntryInfo directory;
  Check(directory_->Inspect(".", directory), "cannot look at the directory of " + path_);
  if (directory.identity == game_directory) {
    throw ViewError(path_ + " is in the game directory, in which the viewer writes nothing");
  }
  // As for the game's list: the replaced file's owner and group where the system allows it, and
  // its permission bits. No viewer holds a lock that keeps another away, so a rival's working
  // file removed in the moment after a leftover's close stops that rival, not this one.
  protocol_.emplace(*directory_, target_name_, working_name_,
                    replaces ? std::optional<platform::EntryInfo>(previous) : std::nullopt, nullptr,
                    gamedata::LeftoverCheck::kNone);
  Check(protocol_->Begin());
}

OutputFile::~OutputFile() = default;

void OutputFile::Fail(const std::string& what, const Status& status, Refused refused) const {
  std::string words = what + ": " + ReasonFor(status);
  if (refused != Refused::kUntold &&
      gamedata::ErrorNumberFor(status.kind()) == gamedata::kErrorAccessDenied) {
    words += RefusalWords(refused);
  }
  throw ViewError(words);
}

std::optional<words::Refused> ActingIdentity(const Publisher& publisher) {
  if (publisher.process == nullptr) return std::nullopt;
  platform::Process& process = *publisher.process;
  words::Refused acting;
  if (!process.ActsAs(acting.user.id, acting.group.id)) return std::nullopt;
  acting.user.name = process.UserName(acting.user.id);
  acting.group.name = process.GroupName(acting.group.id);
  acting.taken_from_directory_owner = publisher.took_directory_owners_identity;
  return acting;
}

void OutputFile::Check(const Status& status, const std::string& what, Refused refused) const {
  if (!status.ok()) Fail(what, status, refused);
}

std::string OutputFile::RefusalWords(Refused refused) const {
  if (publisher_.process == nullptr || directory_ == nullptr) return "";
  const std::optional<words::Refused> who = ActingIdentity(publisher_);
  std::optional<words::RefusedEntry> entry;
  words::RefusedEntry seen;
  const bool directory = refused == Refused::kDirectory;
  if (directory_->Inspect(directory ? "." : target_name_, seen.info).ok()) {
    if (directory) {
      // Where the system cannot name the directory it holds open, as the path given names it.
      std::string name = directory_->DirectoryName();
      if (name == ".") {
        const std::size_t slash = path_.find_last_of("/\\");
        const std::string parent = slash == std::string::npos ? ""
                                   : slash == 0               ? "/"
                                                              : path_.substr(0, slash);
        const std::string working = files_.DirectoryName();
        if (!parent.empty() && (parent[0] == '/' || working == ".")) {
          name = parent;
        } else {
          name = parent.empty() ? working : working + "/" + parent;
        }
      }
      seen.words_name = "the directory " + name;
      seen.command_name = name;
      seen.needs = 0300U;
    } else {
      seen.words_name = path_;
      seen.command_name = path_;
      seen.needs = 0200U;
    }
    seen.owner = {seen.info.owner, who ? publisher_.process->UserName(seen.info.owner) : ""};
    seen.group = {seen.info.group, who ? publisher_.process->GroupName(seen.info.group) : ""};
    entry = seen;
  }
  const words::RightsWords words =
      words::WordsOfARefusal("the viewer", who, entry, directory_->Kind());
  return words.facts + (words.mend.empty() ? "" : ". " + words.mend);
}

bool OutputFile::FindTarget(platform::EntryInfo& previous) {
  platform::EntryInfo info;
  const Status inspected = files_.Inspect(path_, info);
  // Neither the file nor a directory on the way to it yet: the directory's own open says which.
  const bool exists =
      !Is(inspected, ErrorKind::kNotFound) && !Is(inspected, ErrorKind::kPathNotFound);
  if (exists) Check(inspected, "cannot look at " + path_);
  if (exists && info.link_refused) {
    throw ViewError(path_ +
                    " is a symbolic link that belongs to neither this user nor root; it is not "
                    "followed");
  }
  if (exists && info.kind != EntryKind::kRegular) {
    throw ViewError(path_ + " is not a regular file; it is left as it is");
  }
  // From here on everything is done in the directory that holds the file (past a link to it),
  // opened once: a link or directory changed meanwhile cannot send the new file, or the owner
  // and bits it takes, anywhere else.
  Check(files_.OpenDirectoryOf(path_, directory_, target_name_),
        "cannot open the directory of " + path_);
  if (target_name_.empty() || target_name_ == "." || target_name_ == "..") {
    throw ViewError(path_ + " names a directory, not a file");
  }
  working_name_ = "." + target_name_ + kWorkingSuffix;
  const Status found = directory_->Inspect(target_name_, previous);
  if (Is(found, ErrorKind::kNotFound)) return false;
  Check(found, "cannot look at " + path_);
  if (previous.is_symlink || previous.kind != EntryKind::kRegular) {
    throw ViewError(path_ + " is not a regular file; it is left as it is");
  }
  return true;
}

void OutputFile::Check(const gamedata::ReplacementOutcome& outcome) const {
  using Step = gamedata::ReplacementStep;
  const Status& status = outcome.status;
  const std::string another = "another rankwell-view is writing " + path_;
  const std::string beside = " beside " + path_;
  const std::string removing = "cannot remove the working file " + working_name_ + beside;
  const std::string writing = "cannot write " + path_;
  switch (outcome.step) {
    case Step::kNone:
      return;
    case Step::kCheckWritable:
      Fail("cannot replace " + path_, status, Refused::kTarget);
    case Step::kCreate:
      Fail("cannot create the working file " + working_name_ + beside, status, Refused::kDirectory);
    case Step::kLeftoverNotAFile:
      throw ViewError(working_name_ + beside +
                      " is not a regular file; it is nobody's leftover and stays");
    // Another viewer's page in the making.
    case Step::kLockLeftover:
      if (Is(status, ErrorKind::kWouldBlock)) throw ViewError(another);
      Fail(removing, status);
    case Step::kInspectLeftover:
    case Step::kOpenLeftover:
    case Step::kIdentifyLeftover:
    case Step::kCloseLeftover:
      Fail(removing, status);
    case Step::kRemoveLeftover:
      Fail(removing, status, Refused::kDirectory);
    case Step::kLeftoverReplaced:
    case Step::kCheckIdentity:
      throw ViewError(another);
    case Step::kLock:
      if (Is(status, ErrorKind::kWouldBlock)) throw ViewError(another);
      Fail("cannot lock the working file" + beside, status);
    case Step::kAdoptOwnerAndMode:
      Fail("cannot give the new " + path_ + " the owner and mode of the old", status);
    case Step::kRename:
      Fail(writing, status, Refused::kDirectory);
    case Step::kWrite:
    case Step::kShortWrite:
    case Step::kIdentify:
    case Step::kFlush:
    case Step::kClose:
    case Step::kInspect:
    case Step::kFlushDirectory:
      Fail(writing, status);
  }
}

void OutputFile::Publish(std::string_view content) {
  Check(protocol_->Append(content.data(), content.size()));
  Check(protocol_->Commit());
}

}  // namespace rankwell::view
