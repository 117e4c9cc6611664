#include "view/output_file.h"

#include <optional>

#include "gamedata/file_replacement.h"
#include "gamedata/record_file.h"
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

// As for the game's list: the replaced file's owner and group where the system allows it, and its
// permission bits.
using gamedata::AdoptOwnerAndMode;
using gamedata::kPlainCreationMode;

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
  if (replaces) {
    Check(directory_->CheckWritable(target_name_), "cannot replace " + path_, Refused::kTarget);
  }
  CreateWorkingFile();
  if (replaces) {
    previous_ = previous;
    if (const Status adopted = AdoptOwnerAndMode(*working_, previous); !adopted.ok()) {
      DiscardWorkingFile();
      Fail("cannot give the new " + path_ + " the owner and mode of the old", adopted);
    }
  }
}

OutputFile::~OutputFile() {
  DiscardWorkingFile();
}

void OutputFile::Fail(const std::string& what, const Status& status, Refused refused) const {
  std::string words = what + ": " + ReasonFor(status);
  if (refused != Refused::kUntold &&
      gamedata::ErrorNumberFor(status.kind()) == gamedata::kErrorAccessDenied) {
    words += RefusalWords(refused);
  }
  throw ViewError(words);
}

std::optional<app::Refused> ActingIdentity(const Publisher& publisher) {
  if (publisher.process == nullptr) return std::nullopt;
  platform::Process& process = *publisher.process;
  app::Refused acting;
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
  const std::optional<app::Refused> who = ActingIdentity(publisher_);
  std::optional<app::RefusedEntry> entry;
  app::RefusedEntry seen;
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
  const app::RightsWords words = app::WordsOfARefusal("the viewer", who, entry, directory_->Kind());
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

void OutputFile::CreateWorkingFile() {
  Status created = directory_->CreateExclusive(working_name_, kPlainCreationMode, working_);
  if (Is(created, ErrorKind::kAlreadyExists)) {
    RemoveLeftover();
    created = directory_->CreateExclusive(working_name_, kPlainCreationMode, working_);
  }
  Check(created, "cannot create the working file " + working_name_ + " beside " + path_,
        Refused::kDirectory);
  working_named_ = true;
  // Held until the file is written and flushed, so that another viewer never takes it for a
  // leftover meanwhile.
  if (const Status locked = working_->TryLock(); !locked.ok()) {
    if (Is(locked, ErrorKind::kWouldBlock)) {
      // Another viewer opened it in the moment before the lock and will remove it.
      working_->Close();
      working_.reset();
      working_named_ = false;
      throw ViewError("another rankwell-view is writing " + path_);
    }
    DiscardWorkingFile();
    Fail("cannot lock the working file beside " + path_, locked);
  }
}

void OutputFile::RemoveLeftover() {
  const std::string what = "cannot remove the working file " + working_name_ + " beside " + path_;
  platform::EntryInfo info;
  const Status inspected = directory_->Inspect(working_name_, info);
  if (Is(inspected, ErrorKind::kNotFound)) return;
  Check(inspected, what);
  if (!info.is_symlink && info.kind != EntryKind::kRegular) {
    throw ViewError(working_name_ + " beside " + path_ +
                    " is not a regular file; it is nobody's leftover and stays");
  }
  if (!info.is_symlink) {
    // A link is removed as the link it is, and whatever it points at is never opened. A working
    // file that another viewer holds is that viewer's page in the making.
    std::unique_ptr<platform::File> leftover;
    const Status opened = directory_->OpenNoLink(working_name_, true, leftover);
    if (Is(opened, ErrorKind::kNotFound)) return;
    // One of another user's, whose lock cannot be asked, goes if the directory lets it go; so
    // does a link put in its place since the look, as the link it is.
    if (!Is(opened, ErrorKind::kAccessDenied) && !Is(opened, ErrorKind::kIsLink)) {
      Check(opened, what);
      const Status locked = leftover->TryLock();
      if (Is(locked, ErrorKind::kWouldBlock)) {
        throw ViewError("another rankwell-view is writing " + path_);
      }
      Check(locked, what);
    }
  }
  const Status removed = directory_->Remove(working_name_);
  if (!Is(removed, ErrorKind::kNotFound)) Check(removed, what, Refused::kDirectory);
}

void OutputFile::DiscardWorkingFile() {
  if (working_) {
    working_->Close();
    working_.reset();
  }
  if (!working_named_) return;
  working_named_ = false;
  directory_->Remove(working_name_);
}

void OutputFile::Publish(std::string_view content) {
  const std::string what = "cannot write " + path_;
  std::size_t transferred = 0;
  Check(working_->WriteAt(0, content.data(), content.size(), transferred), what);
  if (transferred != content.size()) Fail(what, Status(ErrorKind::kNoSpace));
  platform::FileIdentity ours;
  Check(working_->Identify(ours), what);
  Check(working_->Flush(), what);
  // Closed before the rename, which a share refuses for an open file. A viewer that started
  // before our lock was taken, or came since it went with the close, may have taken the working
  // file for a leftover and put its own in place; that one is not ours to rename.
  const std::unique_ptr<platform::File> working = std::move(working_);
  Check(working->Close(), what);
  platform::EntryInfo now;
  Check(directory_->Inspect(working_name_, now), what);
  if (now.is_symlink || !(now.identity == ours)) {
    working_named_ = false;
    throw ViewError("another rankwell-view is writing " + path_);
  }
  bool moved = false;
  const Status renamed = gamedata::RenameIntoPlace(
      *directory_, nullptr, working_name_, target_name_, previous_ ? &*previous_ : nullptr, moved);
  if (moved) working_named_ = false;
  Check(renamed, what, Refused::kDirectory);
  Check(directory_->FlushDirectory("."), what);
}

}  // namespace rankwell::view
