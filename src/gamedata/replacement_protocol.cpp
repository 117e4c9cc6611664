#include "gamedata/replacement_protocol.h"

#include <utility>
#include <vector>

#include "gamedata/busy_retry.h"
#include "gamedata/record_file.h"

namespace rankwell::gamedata {
namespace {

using platform::ErrorKind;
using platform::Status;

bool Is(const Status& status, ErrorKind kind) {
  return status.kind() == kind;
}

ReplacementOutcome Failed(ReplacementStep step, Status status) {
  return ReplacementOutcome{step, std::move(status)};
}

constexpr std::size_t kCopyPiece = std::size_t{1} << 16;

// The working file's bytes in a new file of the target's name, where the lost target cannot be
// replaced by a rename either. A copy that cannot be made whole is removed again: half a file is
// worse than none.
Status CopyIntoPlace(platform::FileSystem& directory, platform::BreakWatch* breaks,
                     const std::string& from, const std::string& to,
                     const platform::EntryInfo& previous) {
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
  // Half a file is worse than none; a share may not have let go of the copy just closed.
  if (!copied.ok()) RemoveOnTheWayOut(directory, breaks, to);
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
  // target stands in the way, and the failure is still the caller's to report.
  Status restored = directory.Rename(from, to);
  moved = restored.ok();
  if (!restored.ok()) restored = CopyIntoPlace(directory, breaks, from, to, *previous);
  if (restored.ok()) directory.FlushDirectory(".");
  return renamed;
}

ReplacementProtocol::ReplacementProtocol(platform::FileSystem& directory, std::string target_name,
                                         std::string working_name,
                                         std::optional<platform::EntryInfo> previous,
                                         platform::BreakWatch* breaks, LeftoverCheck leftover_check)
    : directory_(directory),
      target_name_(std::move(target_name)),
      working_name_(std::move(working_name)),
      previous_(previous),
      breaks_(breaks),
      leftover_check_(leftover_check) {}

ReplacementProtocol::~ReplacementProtocol() {
  DiscardWorkingFile();
}

ReplacementOutcome ReplacementProtocol::Begin() {
  if (previous_) {
    if (Status writable = directory_.CheckWritable(target_name_); !writable.ok()) {
      return Failed(ReplacementStep::kCheckWritable, std::move(writable));
    }
  }
  if (ReplacementOutcome created = CreateWorkingFile(); !created.ok()) return created;
  if (Status locked = working_->TryLock(); !locked.ok()) {
    // Another opened it in the moment before the lock and will remove it: it is not ours to
    // remove any more.
    if (Is(locked, ErrorKind::kWouldBlock)) {
      GiveUpWorkingFile();
    } else {
      DiscardWorkingFile();
    }
    return Failed(ReplacementStep::kLock, std::move(locked));
  }
  if (previous_) {
    if (Status adopted = AdoptOwnerAndMode(*working_, *previous_); !adopted.ok()) {
      DiscardWorkingFile();
      return Failed(ReplacementStep::kAdoptOwnerAndMode, std::move(adopted));
    }
  }
  return {};
}

ReplacementOutcome ReplacementProtocol::CreateWorkingFile() {
  Status created = directory_.CreateExclusive(working_name_, kPlainCreationMode, working_);
  if (Is(created, ErrorKind::kAlreadyExists)) {
    if (ReplacementOutcome removed = RemoveLeftover(); !removed.ok()) return removed;
    created = directory_.CreateExclusive(working_name_, kPlainCreationMode, working_);
  }
  if (!created.ok()) return Failed(ReplacementStep::kCreate, std::move(created));
  working_named_ = true;
  return {};
}

ReplacementOutcome ReplacementProtocol::RemoveLeftover() {
  platform::EntryInfo info;
  Status inspected = directory_.Inspect(working_name_, info);
  if (Is(inspected, ErrorKind::kNotFound)) return {};  // put in place or removed meanwhile
  if (!inspected.ok()) return Failed(ReplacementStep::kInspectLeftover, std::move(inspected));
  // Nothing a replacement leaves is a link, so one is somebody's trap: removed as the link it is,
  // and whatever it points at is never opened.
  if (info.is_symlink) return RemoveLeftoverName();
  if (info.kind != platform::EntryKind::kRegular) {
    return Failed(ReplacementStep::kLeftoverNotAFile, Status(ErrorKind::kAccessDenied));
  }
  // A working file nobody holds is a leftover of one that was killed; it holds nothing anybody
  // reads. One that another holds is that one's new file in the making.
  std::unique_ptr<platform::File> leftover;
  Status opened = directory_.OpenNoLink(working_name_, true, leftover);
  if (Is(opened, ErrorKind::kNotFound)) return {};
  if (Is(opened, ErrorKind::kAccessDenied) || Is(opened, ErrorKind::kIsLink)) {
    // Left by another user, whose lock cannot be asked; the directory decides whether it may go,
    // as for any file in it. A link put there since the look goes as a link too.
    return RemoveLeftoverName();
  }
  if (!opened.ok()) return Failed(ReplacementStep::kOpenLeftover, std::move(opened));
  if (Status locked = leftover->TryLock(); !locked.ok()) {
    return Failed(ReplacementStep::kLockLeftover, std::move(locked));
  }
  if (leftover_check_ == LeftoverCheck::kNone) {
    leftover.reset();  // closed before it is removed, as a share refuses to remove an open file
    return RemoveLeftoverName();
  }
  platform::FileIdentity found;
  if (Status identified = leftover->Identify(found); !identified.ok()) {
    return Failed(ReplacementStep::kIdentifyLeftover, std::move(identified));
  }
  if (Status closed = leftover->Close(); !closed.ok()) {
    return Failed(ReplacementStep::kCloseLeftover, std::move(closed));
  }
  platform::EntryInfo now;
  Status inspected_again = directory_.Inspect(working_name_, now);
  if (Is(inspected_again, ErrorKind::kNotFound)) return {};
  if (!inspected_again.ok()) {
    return Failed(ReplacementStep::kInspectLeftover, std::move(inspected_again));
  }
  if (now.is_symlink || !(now.identity == found)) {
    return Failed(ReplacementStep::kLeftoverReplaced, Status(ErrorKind::kAccessDenied));
  }
  return RemoveLeftoverName();
}

ReplacementOutcome ReplacementProtocol::RemoveLeftoverName() {
  // The leftover was closed a moment ago, and a share may not have let go of it yet.
  Status removed = breaks_ != nullptr ? RemoveWhileBusy(directory_, *breaks_, working_name_)
                                      : directory_.Remove(working_name_);
  if (removed.ok() || Is(removed, ErrorKind::kNotFound)) return {};
  return Failed(ReplacementStep::kRemoveLeftover, std::move(removed));
}

void ReplacementProtocol::GiveUpWorkingFile() {
  working_->Close();
  working_.reset();
  working_named_ = false;
}

void ReplacementProtocol::DiscardWorkingFile() {
  if (working_) {
    working_->Close();
    working_.reset();
  }
  if (!working_named_) return;
  working_named_ = false;
  // Closed a moment ago: a share may not have let go of it yet, and a working file left behind
  // is one more leftover for the next run to take apart.
  RemoveOnTheWayOut(directory_, breaks_, working_name_);
}

ReplacementOutcome ReplacementProtocol::Append(const void* bytes, std::size_t length) {
  std::size_t transferred = 0;
  if (Status written = working_->WriteAt(written_, bytes, length, transferred); !written.ok()) {
    return Failed(ReplacementStep::kWrite, std::move(written));
  }
  if (transferred != length) {
    return Failed(ReplacementStep::kShortWrite, Status(ErrorKind::kNoSpace));
  }
  written_ += length;
  return {};
}

ReplacementOutcome ReplacementProtocol::Commit() {
  platform::FileIdentity ours;
  if (Status identified = working_->Identify(ours); !identified.ok()) {
    return Failed(ReplacementStep::kIdentify, std::move(identified));
  }
  if (Status flushed = working_->Flush(); !flushed.ok()) {
    return Failed(ReplacementStep::kFlush, std::move(flushed));
  }
  // Closed before the rename: an SMB client refuses to rename a file that is open, and removes
  // the target before it says so. The lock goes with it, and a rival that started before the lock
  // was taken, or comes since it went, may take the working file for a leftover and put its own in
  // place. That one is not ours to rename: it would put another's unfinished file in place.
  const std::unique_ptr<platform::File> working = std::move(working_);
  if (Status closed = working->Close(); !closed.ok()) {
    return Failed(ReplacementStep::kClose, std::move(closed));
  }
  platform::EntryInfo now;
  if (Status inspected = directory_.Inspect(working_name_, now); !inspected.ok()) {
    return Failed(ReplacementStep::kInspect, std::move(inspected));
  }
  if (now.is_symlink || !(now.identity == ours)) {
    working_named_ = false;
    return Failed(ReplacementStep::kCheckIdentity, Status(ErrorKind::kNotFound));
  }
  bool moved = false;
  Status renamed = RenameIntoPlace(directory_, breaks_, working_name_, target_name_,
                                   previous_ ? &*previous_ : nullptr, moved);
  if (moved) working_named_ = false;
  if (!renamed.ok()) return Failed(ReplacementStep::kRename, std::move(renamed));
  in_place_ = true;
  if (Status flushed = directory_.FlushDirectory("."); !flushed.ok()) {
    return Failed(ReplacementStep::kFlushDirectory, std::move(flushed));
  }
  return {};
}

}  // namespace rankwell::gamedata
