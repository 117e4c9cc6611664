#include "gamedata/data_lock.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gamedata/busy_retry.h"
#include "gamedata/file_layouts.h"
#include "gamedata/file_lookup.h"
#include "gamedata/lock_wait.h"
#include "gamedata/run_error.h"

namespace rankwell::gamedata {
namespace {

using platform::ErrorKind;
using platform::Status;

// The lock we created. A file system that keeps no letter case of its own (a share whose server
// preserves none, DOS's FAT) lists it in another spelling than ours, and may give each spelling a
// number of its own (smbnetfs does), so the listing alone tells it: where no entry is spelled as
// ours and yet our name leads to our file, the names are one, and since our creation succeeded no
// other entry of the lock's name can stand beside it there.
struct OurLock {
  const char* name;
  bool found_by_name = false;  // our name leads to a regular file that is no link
};

// Looks at every entry named like the lock, and gives the name of one that another program
// holds, as the directory spells it; none when the lock is free. `ours` is passed over.
std::optional<std::string> InspectLock(platform::FileSystem& files, const OurLock* ours) {
  std::vector<std::string> names;
  StopOnFailure(files.ListDirectory(".", names), FileOperation::kListDirectory, kLockFile.id);
  const bool respelled = ours != nullptr && ours->found_by_name &&
                         std::find(names.begin(), names.end(), ours->name) == names.end();
  std::optional<std::string> held;
  for (const std::string& name : names) {
    if (!SameNameIgnoringCase(name, kLockFile.name)) continue;
    if (ours != nullptr && name == ours->name) continue;
    platform::EntryInfo info;
    const Status inspected = files.Inspect(name, info);
    if (inspected.kind() == ErrorKind::kNotFound) continue;  // released between listing and look
    StopOnFailure(inspected, FileOperation::kInspect, kLockFile.id);
    if (info.is_symlink || info.kind != platform::EntryKind::kRegular) {
      throw LockNotAFileError();
    }
    if (respelled) continue;
    held = name;
  }
  return held;
}

// On the way out of a failure, where nothing can be reported: a removal that fails is tried once
// more, since a lock left behind blocks every later run and the game. The lock was made a moment
// ago, so a share may not have let go of it yet: that is waited for as Release waits, unless the
// way out is the operator's break.
void RemoveLockOnTheWayOut(platform::FileSystem& files, platform::BreakWatch& breaks) {
  const Status removed = RemoveOnTheWayOut(files, &breaks, kLockFile.name);
  if (!removed.ok() && removed.kind() != ErrorKind::kNotFound) files.Remove(kLockFile.name);
}

}  // namespace

RunError LockNotAFileError() {
  return RunError(kErrorAccessDenied, FileOperation::kCreate, kLockFile.id);
}

DataLock::DataLock(const platform::Platform& platform)
    : files_(platform.files), breaks_(platform.breaks) {
  LockWait wait(platform,
                "the run goes on once it is gone (a game that stopped short leaves it "
                "behind: see man rankwell)");
  std::string held;
  while (!TryToTake(held)) {
    if (wait.PauseUnlessBreak(kLockPollInterval, "the game's lock " + held)) {
      throw wait.BreakOff();
    }
  }
}

bool DataLock::TryToTake(std::string& held) {
  if (const std::optional<std::string> other = InspectLock(files_, nullptr)) {
    held = *other;
    return false;
  }
  std::unique_ptr<platform::File> lock_file;
  const Status created = files_.CreateExclusive(kLockFile.name, 0666, lock_file);
  if (created.kind() == ErrorKind::kAlreadyExists) {
    // Made by another program between the look and the creation, in our spelling or, on a
    // system that ignores case, in one the next look tells.
    held = kLockFile.name;
    return false;
  }
  StopOnFailure(created, FileOperation::kCreate, kLockFile.id);
  held_ = true;
  try {
    const std::unique_ptr<platform::File> lock = std::move(lock_file);
    StopOnFailure(lock->Close(), FileOperation::kClose, kLockFile.id);
    // Another program may have taken the lock under another spelling at the same moment; on a
    // file system that tells case apart both creations succeed. Then we step back.
    OurLock ours{kLockFile.name};
    platform::EntryInfo mine;
    const Status looked = files_.Inspect(kLockFile.name, mine);
    if (looked.kind() != ErrorKind::kNotFound) {
      StopOnFailure(looked, FileOperation::kInspect, kLockFile.id);
      // A link in its place is nobody's lock.
      ours.found_by_name = !mine.is_symlink && mine.kind == platform::EntryKind::kRegular;
    }
    const std::optional<std::string> other = InspectLock(files_, &ours);
    if (!other) return true;
    held = *other;
    Release();
    return false;
  } catch (...) {
    // A constructor that throws gets no destructor call, so the lock file goes here.
    if (held_) {
      held_ = false;
      RemoveLockOnTheWayOut(files_, breaks_);
    }
    throw;
  }
}

DataLock::~DataLock() {
  if (held_) RemoveLockOnTheWayOut(files_, breaks_);
}

void DataLock::Release() {
  // Made and closed at the start; a short run may come here before a share has let go of it.
  const Status removed = RemoveWhileBusy(files_, breaks_, kLockFile.name);
  // A removal that failed is tried once more on the way out, since a lock left behind blocks
  // every later run; one that found the file gone has nothing left to remove.
  if (removed.ok() || removed.kind() == ErrorKind::kNotFound) held_ = false;
  StopOnFailure(removed, FileOperation::kRemove, kLockFile.id);
}

}  // namespace rankwell::gamedata
