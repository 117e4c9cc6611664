#include "gamedata/file_replacement.h"

#include <vector>

#include "gamedata/busy_retry.h"
#include "gamedata/file_lookup.h"
#include "gamedata/own_file.h"
#include "gamedata/record_file.h"

namespace rankwell::gamedata {
namespace {

using platform::ErrorKind;
using platform::Status;

bool Is(const Status& status, ErrorKind kind) {
  return status.kind() == kind;
}

constexpr std::size_t kCopyPiece = std::size_t{1} << 16;

// The working file's bytes in a new file of the target's name, where the lost target cannot be
// replaced by a rename either. A copy that cannot be made whole is removed again: half a file is
// worse than none.
Status CopyIntoPlace(platform::FileSystem& directory, const std::string& from,
                     const std::string& to, const platform::EntryInfo& previous) {
  std::unique_ptr<platform::File> source;
  // The working file is the tool's own: a link put in its place is not followed into the copy.
  if (Status opened = directory.OpenNoLink(from, false, source); !opened.ok()) return opened;
  std::unique_ptr<platform::File> copy;
  if (Status created = directory.CreateExclusive(to, kPlainCreationMode, copy); !created.ok()) {
    source->Close();
    return created;
  }
  // As the lost file had them where the system allows it; the copy stays the caller's, as any
  // file it creates, where it does not.
  static_cast<void>(AdoptOwnerAndMode(*copy, previous));
  std::vector<std::uint8_t> piece(kCopyPiece);
  Status copied;
  for (std::uint64_t offset = 0; copied.ok();) {
    std::size_t read = 0;
    copied = source->ReadAt(offset, piece.data(), piece.size(), read);
    if (!copied.ok() || read == 0) break;
    std::size_t written = 0;
    copied = copy->WriteAt(offset, piece.data(), read, written);
    if (copied.ok() && written != read) copied = Status(ErrorKind::kNoSpace);
    offset += read;
  }
  if (copied.ok()) copied = copy->Flush();
  const Status closed = copy->Close();
  if (copied.ok()) copied = closed;
  source->Close();
  if (!copied.ok()) directory.Remove(to);
  return copied;
}

}  // namespace

Status AdoptOwnerAndMode(platform::File& file, const platform::EntryInfo& previous) {
  Status owned = file.SetOwner(previous.owner, previous.group);
  if (Is(owned, ErrorKind::kAccessDenied)) {
    owned = file.SetOwner(platform::File::kKeepOwner, previous.group);
  }
  if (!owned.ok() && !Is(owned, ErrorKind::kAccessDenied) && !Is(owned, ErrorKind::kNotSupported)) {
    return owned;
  }
  const Status moded = file.SetMode(previous.mode);
  return Is(moded, ErrorKind::kNotSupported) ? Status() : moded;
}

Status RenameIntoPlace(platform::FileSystem& directory, platform::BreakWatch* breaks,
                       const std::string& from, const std::string& to,
                       const platform::EntryInfo* previous, bool& moved) {
  const auto rename = [&] { return directory.Rename(from, to); };
  Status renamed = breaks != nullptr ? RetryWhileBusy(*breaks, rename) : rename();
  moved = renamed.ok();
  if (renamed.ok() || previous == nullptr) return renamed;
  platform::EntryInfo left;
  if (!Is(directory.Inspect(to, left), ErrorKind::kNotFound)) return renamed;
  // The target is gone and the new file is complete: it goes in the target's place, now that no
  // target stands in the way, and the failure is still the run's to report.
  Status restored = directory.Rename(from, to);
  moved = restored.ok();
  if (!restored.ok()) restored = CopyIntoPlace(directory, from, to, *previous);
  if (restored.ok()) directory.FlushDirectory(".");
  return renamed;
}

RunError NotReplaceableError(const GameFile& file) {
  return RunError(kErrorAccessDenied, FileOperation::kInspect, file.id);
}

FileReplacement::FileReplacement(platform::FileSystem& files, DirectoryListing& listing,
                                 const GameFile& file, platform::BreakWatch& breaks)
    : files_(files), listing_(listing), file_(file), breaks_(breaks), directory_(&files) {
  previous_ = FindTarget();
  CreateWorkingFile();
  LockWorkingFile();
  if (previous_) TakeOwnerAndModeOf(*previous_);
}

std::optional<platform::EntryInfo> FileReplacement::FindTarget() {
  // One of the tool's own files is replaced only where its name is, never past a link; the
  // rename puts the new file in place of the entry itself, so a link put there after this look
  // is replaced, not followed.
  const std::optional<GameEntry> entry = file_.tools_own ? FindOwnFile(files_, listing_, file_)
                                                         : FindGameEntry(files_, listing_, file_);
  const Presence presence = PresenceOf(entry);
  if (presence == Presence::kMissing) {
    target_name_ = file_.name;
    makes_name_ = true;
    return std::nullopt;
  }
  if (presence == Presence::kRefusedLink) throw RefusedLinkError(file_);
  if (presence == Presence::kNotAFile) throw NotReplaceableError(file_);
  platform::EntryInfo info = entry->info;
  target_name_ = entry->name;
  if (info.is_symlink) {
    // The file the link leads to is replaced and the link stays. From here on everything is done
    // in the directory that holds that file, opened once: a link changed meanwhile cannot send
    // the new file, or the owner and bits it takes, anywhere else.
    StopOnFailure(files_.OpenDirectoryOf(entry->name, linked_directory_, target_name_),
                  FileOperation::kFollowLink, file_.id);
    directory_ = linked_directory_.get();
    StopOnFailure(directory_->Inspect(target_name_, info), FileOperation::kInspect, file_.id);
    if (info.is_symlink || info.kind != platform::EntryKind::kRegular) {
      throw NotReplaceableError(file_);
    }
  }
  StopOnFailure(directory_->CheckWritable(target_name_), FileOperation::kCheckWritable, file_.id);
  return info;
}

void FileReplacement::CreateWorkingFile() {
  Status created = directory_->CreateExclusive(kReplacementName, kPlainCreationMode, working_);
  if (Is(created, ErrorKind::kAlreadyExists)) {
    RemoveLeftover();
    created = directory_->CreateExclusive(kReplacementName, kPlainCreationMode, working_);
  }
  StopOnFailure(created, FileOperation::kCreate, file_.id);
  working_named_ = true;
}

void FileReplacement::LockWorkingFile() {
  const Status locked = working_->TryLock();
  if (locked.ok()) return;
  // Another run opened it in the moment before the lock and will remove it: it is not ours to
  // remove any more.
  if (Is(locked, ErrorKind::kWouldBlock)) {
    working_->Close();
    working_.reset();
    working_named_ = false;
    throw RunError(kErrorAccessDenied, FileOperation::kTryLock, file_.id);
  }
  DiscardWorkingFile();
  StopOnFailure(locked, FileOperation::kTryLock, file_.id);
}

void FileReplacement::TakeOwnerAndModeOf(const platform::EntryInfo& previous) {
  if (const Status adopted = AdoptOwnerAndMode(*working_, previous); !adopted.ok()) {
    DiscardWorkingFile();
    StopOnFailure(adopted, FileOperation::kSetMode, file_.id);
  }
}

void FileReplacement::RemoveLeftover() {
  platform::EntryInfo info;
  const Status inspected = directory_->Inspect(kReplacementName, info);
  if (Is(inspected, ErrorKind::kNotFound)) return;  // renamed into place or removed meanwhile
  StopOnFailure(inspected, FileOperation::kInspect, file_.id);
  if (info.is_symlink) {
    // Nothing a run leaves is a link, so one is somebody's trap: removed as the link it is, and
    // whatever it points at is never opened.
    const Status removed = directory_->Remove(kReplacementName);
    if (!Is(removed, ErrorKind::kNotFound)) {
      StopOnFailure(removed, FileOperation::kRemove, file_.id);
    }
    return;
  }
  if (info.kind != platform::EntryKind::kRegular) {
    // A directory or a device is nobody's leftover; it stays for whoever put it there.
    throw RunError(kErrorAccessDenied, FileOperation::kOpen, file_.id);
  }
  // A working file nobody holds is a leftover of a run that was killed; it holds nothing anybody
  // reads. One that another run holds is that run's list in the making.
  std::unique_ptr<platform::File> leftover;
  const Status opened = directory_->OpenNoLink(kReplacementName, true, leftover);
  if (Is(opened, ErrorKind::kNotFound)) return;
  if (Is(opened, ErrorKind::kAccessDenied) || Is(opened, ErrorKind::kIsLink)) {
    // Left by a run of another user, whose lock cannot be asked; the directory decides whether
    // it may go, as for any file in it. A link put there since the look goes as a link too.
    const Status removed = directory_->Remove(kReplacementName);
    if (!Is(removed, ErrorKind::kNotFound)) {
      StopOnFailure(removed, FileOperation::kRemove, file_.id);
    }
    return;
  }
  StopOnFailure(opened, FileOperation::kOpen, file_.id);
  const Status locked = leftover->TryLock();
  if (Is(locked, ErrorKind::kWouldBlock)) {
    throw RunError(kErrorAccessDenied, FileOperation::kTryLock, file_.id);
  }
  StopOnFailure(locked, FileOperation::kTryLock, file_.id);
  // Closed before it is removed, as a share refuses to remove an open file. A run of another game
  // directory whose links lead here may take the name in that moment; what is removed is the
  // leftover or nothing.
  platform::FileIdentity found;
  StopOnFailure(leftover->Identify(found), FileOperation::kInspect, file_.id);
  StopOnFailure(leftover->Close(), FileOperation::kClose, file_.id);
  platform::EntryInfo now;
  const Status inspected_again = directory_->Inspect(kReplacementName, now);
  if (Is(inspected_again, ErrorKind::kNotFound)) return;
  StopOnFailure(inspected_again, FileOperation::kInspect, file_.id);
  if (now.is_symlink || !(now.identity == found)) {
    throw RunError(kErrorAccessDenied, FileOperation::kTryLock, file_.id);
  }
  const Status removed = directory_->Remove(kReplacementName);
  if (!Is(removed, ErrorKind::kNotFound)) StopOnFailure(removed, FileOperation::kRemove, file_.id);
}

FileReplacement::~FileReplacement() {
  DiscardWorkingFile();
}

void FileReplacement::DiscardWorkingFile() {
  if (working_) {
    working_->Close();
    working_.reset();
  }
  if (!working_named_) return;
  working_named_ = false;
  directory_->Remove(kReplacementName);
}

void FileReplacement::Append(const std::uint8_t* bytes, std::size_t length) {
  std::size_t transferred = 0;
  StopOnFailure(working_->WriteAt(written_, bytes, length, transferred), FileOperation::kWrite,
                file_.id);
  if (transferred != length) throw RunError(kErrorShortWrite, FileOperation::kWrite, file_.id);
  written_ += length;
}

void FileReplacement::Commit() {
  platform::FileIdentity ours;
  StopOnFailure(working_->Identify(ours), FileOperation::kInspect, file_.id);
  StopOnFailure(working_->Flush(), FileOperation::kFlush, file_.id);
  // Closed before the rename: an SMB client refuses to rename a file that is open, and removes
  // the target before it says so. The lock goes with it. The run lock keeps every other run of
  // this directory away from here on; a run of another game directory whose links lead here may
  // have taken the working file for a leftover, in the moment before our lock was taken or since
  // it went, and replaced it with its own. Renaming that one would put another run's unfinished
  // file in place, so the run stops instead and leaves the other's file alone.
  const std::unique_ptr<platform::File> working = std::move(working_);
  StopOnFailure(working->Close(), FileOperation::kClose, file_.id);
  platform::EntryInfo now;
  StopOnFailure(directory_->Inspect(kReplacementName, now), FileOperation::kInspect, file_.id);
  if (now.is_symlink || !(now.identity == ours)) {
    working_named_ = false;
    throw RunError(kErrorFileNotFound, FileOperation::kRename, file_.id);
  }
  bool moved = false;
  const Status renamed = RenameIntoPlace(*directory_, &breaks_, kReplacementName, target_name_,
                                         previous_ ? &*previous_ : nullptr, moved);
  if (moved) working_named_ = false;
  StopOnFailure(renamed, FileOperation::kRename, file_.id);
  if (makes_name_) listing_.Add(target_name_);
  StopOnFailure(directory_->FlushDirectory("."), FileOperation::kFlush, file_.id);
}

}  // namespace rankwell::gamedata
