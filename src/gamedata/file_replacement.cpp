#include "gamedata/file_replacement.h"

#include "gamedata/file_lookup.h"
#include "gamedata/own_file.h"

namespace rankwell::gamedata {
namespace {

using platform::ErrorKind;
using platform::Status;

bool Is(const Status& status, ErrorKind kind) {
  return status.kind() == kind;
}

}  // namespace

RunError NotReplaceableError(const GameFile& file) {
  return RunError(kErrorAccessDenied, FileOperation::kInspect, file.id);
}

FileReplacement::FileReplacement(platform::FileSystem& files, DirectoryListing& listing,
                                 const GameFile& file, platform::BreakWatch& breaks)
    : files_(files), listing_(listing), file_(file), breaks_(breaks), directory_(&files) {
  const std::optional<platform::EntryInfo> previous = FindTarget();
  protocol_.emplace(*directory_, target_name_, kReplacementName, previous, &breaks_,
                    LeftoverCheck::kSameFile);
  Check(protocol_->Begin());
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
  // The protocol's first step checks that it may be written.
  return info;
}

FileReplacement::~FileReplacement() = default;

void FileReplacement::Check(const ReplacementOutcome& failed) const {
  if (failed.ok()) return;
  using Step = ReplacementStep;
  const Status& status = failed.status;
  const bool busy = Is(status, ErrorKind::kWouldBlock);
  switch (failed.step) {
    case Step::kNone:
      return;
    case Step::kCheckWritable:
      throw RunError(status, FileOperation::kCheckWritable, file_.id);
    case Step::kCreate:
      throw RunError(status, FileOperation::kCreate, file_.id);
    case Step::kInspectLeftover:
    case Step::kIdentifyLeftover:
    case Step::kIdentify:
    case Step::kInspect:
      throw RunError(status, FileOperation::kInspect, file_.id);
    // A directory or a device under the working file's name stays for whoever put it there.
    case Step::kLeftoverNotAFile:
      throw RunError(kErrorAccessDenied, FileOperation::kOpen, file_.id);
    case Step::kOpenLeftover:
      throw RunError(status, FileOperation::kOpen, file_.id);
    // Another run holds the working file, or took its name: that run's list in the making.
    case Step::kLockLeftover:
    case Step::kLock:
      if (busy) throw RunError(kErrorAccessDenied, FileOperation::kTryLock, file_.id);
      throw RunError(status, FileOperation::kTryLock, file_.id);
    case Step::kLeftoverReplaced:
      throw RunError(kErrorAccessDenied, FileOperation::kTryLock, file_.id);
    case Step::kCloseLeftover:
    case Step::kClose:
      throw RunError(status, FileOperation::kClose, file_.id);
    case Step::kRemoveLeftover:
      throw RunError(status, FileOperation::kRemove, file_.id);
    case Step::kAdoptOwnerAndMode:
      throw RunError(status, FileOperation::kSetMode, file_.id);
    case Step::kWrite:
      throw RunError(status, FileOperation::kWrite, file_.id);
    case Step::kShortWrite:
      throw RunError(kErrorShortWrite, FileOperation::kWrite, file_.id);
    case Step::kFlush:
    case Step::kFlushDirectory:
      throw RunError(status, FileOperation::kFlush, file_.id);
    // Another run of a game directory whose links lead here replaced the working file.
    case Step::kCheckIdentity:
      throw RunError(kErrorFileNotFound, FileOperation::kRename, file_.id);
    case Step::kRename:
      throw RunError(status, FileOperation::kRename, file_.id);
  }
}

void FileReplacement::Append(const std::uint8_t* bytes, std::size_t length) {
  Check(protocol_->Append(bytes, length));
}

void FileReplacement::Commit() {
  const ReplacementOutcome committed = protocol_->Commit();
  if (protocol_->in_place() && makes_name_) listing_.Add(target_name_);
  Check(committed);
}

}  // namespace rankwell::gamedata
