#include "gamedata/data_lock.h"

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "gamedata/record_file.h"

namespace rankwell::gamedata {
namespace {

enum class LockState { kFree, kHeldByOther };

// Looks at every entry named like the lock. `ours` is passed over: it is the one we created.
LockState InspectLock(platform::FileSystem& files, const char* ours) {
  std::vector<std::string> names;
  if (const int failure = files.ListDirectory(".", names)) {
    RunErrorStop(failure, FileOperation::kListDirectory, kLockFile.id);
  }
  LockState state = LockState::kFree;
  for (const std::string& name : names) {
    if (!SameNameIgnoringCase(name, kLockFile.name)) continue;
    if (ours != nullptr && name == ours) continue;
    platform::EntryInfo info;
    const int failure = files.Inspect(name, info);
    if (failure == ENOENT) continue;  // released between the listing and the look
    if (failure != 0) RunErrorStop(failure, FileOperation::kInspect, kLockFile.id);
    if (info.is_symlink || info.kind != platform::EntryKind::kRegular) {
      throw RunError(kErrorAccessDenied, FileOperation::kCreate, kLockFile.id);
    }
    state = LockState::kHeldByOther;
  }
  return state;
}

}  // namespace

RunLock::RunLock(const platform::Platform& platform) : files_(platform.files) {
  for (;;) {
    const int failure = files_.TryLockDirectory();
    if (failure == 0) return;
    if (failure != EWOULDBLOCK) {
      files_.UnlockDirectory();
      RunErrorStop(failure, FileOperation::kTryLock, GameFileId::kDirectory);
    }
    if (platform.breaks.PauseUnlessBreak(kLockPollInterval)) {
      files_.UnlockDirectory();
      throw OperatorBreak();
    }
  }
}

RunLock::~RunLock() {
  files_.UnlockDirectory();
}

DataLock::DataLock(const platform::Platform& platform) : files_(platform.files) {
  while (!TryToTake()) {
    if (platform.breaks.PauseUnlessBreak(kLockPollInterval)) throw OperatorBreak();
  }
}

bool DataLock::TryToTake() {
  if (InspectLock(files_, nullptr) != LockState::kFree) return false;
  std::unique_ptr<platform::File> lock_file;
  const int failure = files_.CreateExclusive(kLockFile.name, 0666, lock_file);
  if (failure == EEXIST) return false;
  if (failure != 0) RunErrorStop(failure, FileOperation::kCreate, kLockFile.id);
  held_ = true;
  try {
    const std::unique_ptr<platform::File> created = std::move(lock_file);
    if (const int close_failure = created->Close()) {
      RunErrorStop(close_failure, FileOperation::kClose, kLockFile.id);
    }
    // Another program may have taken the lock under another spelling at the same moment; on a
    // file system that tells case apart both creations succeed. Then we step back.
    if (InspectLock(files_, kLockFile.name) == LockState::kFree) return true;
    Release();
    return false;
  } catch (...) {
    // A constructor that throws gets no destructor call, so the lock file goes here.
    if (held_) {
      held_ = false;
      files_.Remove(kLockFile.name);
    }
    throw;
  }
}

DataLock::~DataLock() {
  if (held_) files_.Remove(kLockFile.name);
}

void DataLock::Release() {
  const int failure = files_.Remove(kLockFile.name);
  // A removal that failed is tried once more on the way out, since a lock left behind blocks
  // every later run; one that found the file gone has nothing left to remove.
  if (failure == 0 || failure == ENOENT) held_ = false;
  if (failure != 0) RunErrorStop(failure, FileOperation::kRemove, kLockFile.id);
}

}  // namespace rankwell::gamedata
