#include "gamedata/record_file.h"

#include <cerrno>
#include <vector>

namespace rankwell::gamedata {
namespace {

// Creation mode of a file that had no predecessor; the umask takes its share as for any new file.
constexpr std::uint32_t kPlainCreationMode = 0666;

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Join(const std::string& directory, const std::string& name) {
  if (directory == ".") return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// A refusal to give a file away: not permitted (EPERM), or an owner that this process's user
// namespace cannot name (EINVAL).
bool OwnershipRefused(int failure) {
  return failure == EPERM || failure == EINVAL;
}

// The game may read the file as another user than the one the tool runs as. The new file gets the
// old one's owner and group where the system allows it (as root it always does), else the group
// alone, else it stays the caller's like any file the caller creates; and the permission bits in
// every case.
int AdoptOwnerAndMode(platform::File& file, const platform::EntryInfo& previous) {
  int failure = file.SetOwner(previous.owner, previous.group);
  if (OwnershipRefused(failure)) {
    failure = file.SetOwner(platform::File::kKeepOwner, previous.group);
  }
  if (failure != 0 && !OwnershipRefused(failure)) return failure;
  return file.SetMode(previous.mode);
}

}  // namespace

char ToUpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameNameIgnoringCase(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (ToUpperAscii(left[i]) != ToUpperAscii(right[i])) return false;
  }
  return true;
}

namespace {

// The exact spelling, else the first case-insensitive match in byte order; the errno of a
// directory that cannot be read.
int SearchDirectory(platform::FileSystem& files, std::string_view name,
                    std::optional<std::string>& entry) {
  entry.reset();
  std::vector<std::string> names;
  if (const int failure = files.ListDirectory(".", names)) return failure;
  for (const std::string& candidate : names) {
    if (candidate == name) {
      entry = candidate;
      return 0;
    }
    if (SameNameIgnoringCase(candidate, name) && (!entry || candidate < *entry)) entry = candidate;
  }
  return 0;
}

}  // namespace

std::optional<std::string> DirectorySpelling(platform::FileSystem& files, std::string_view name) {
  std::optional<std::string> entry;
  if (SearchDirectory(files, name, entry) != 0) return std::nullopt;
  return entry;
}

std::optional<std::string> GameFileSpelling(platform::FileSystem& files, const GameFile& file) {
  std::optional<std::string> entry;
  if (const int failure = SearchDirectory(files, file.name, entry)) {
    RunErrorStop(failure, FileOperation::kListDirectory, file.id);
  }
  return entry;
}

bool FilePresent(platform::FileSystem& files, const GameFile& file) {
  const auto entry = GameFileSpelling(files, file);
  if (!entry) return false;
  platform::EntryInfo info;
  const int failure = files.Inspect(*entry, info);
  if (failure == ENOENT) return false;  // removed since the listing
  if (failure != 0) RunErrorStop(failure, FileOperation::kInspect, file.id);
  return info.kind == platform::EntryKind::kRegular && info.size > 0;
}

void FlushGameDirectory(platform::FileSystem& files, const GameFile& file) {
  if (const int failure = files.FlushDirectory(".")) {
    RunErrorStop(failure, FileOperation::kFlush, file.id);
  }
}

RecordFile RecordFile::OpenExisting(platform::FileSystem& files, const GameFile& file) {
  const auto entry = GameFileSpelling(files, file);
  std::unique_ptr<platform::File> handle;
  const int failure = files.OpenExisting(entry.value_or(file.name), handle);
  if (failure != 0) RunErrorStop(failure, FileOperation::kOpen, file.id);
  return RecordFile(file, std::move(handle));
}

RecordFile RecordFile::CreateNew(platform::FileSystem& files, const GameFile& file) {
  std::unique_ptr<platform::File> handle;
  const int failure = files.CreateExclusive(file.name, kPlainCreationMode, handle);
  if (failure != 0) RunErrorStop(failure, FileOperation::kCreate, file.id);
  return RecordFile(file, std::move(handle));
}

RecordFile::~RecordFile() {
  if (handle_) handle_->Close();
}

std::uint64_t RecordFile::SizeInBytes() {
  std::uint64_t size = 0;
  if (const int failure = handle_->Size(size))
    RunErrorStop(failure, FileOperation::kSize, file_->id);
  return size;
}

void RecordFile::Read(std::uint64_t first, std::size_t count, std::uint8_t* records) {
  ReadBytes(first * file_->record_size, count * file_->record_size, records);
}

void RecordFile::Write(std::uint64_t first, std::size_t count, const std::uint8_t* records) {
  WriteBytes(first * file_->record_size, count * file_->record_size, records);
}

void RecordFile::ReadBytes(std::uint64_t offset, std::size_t length, std::uint8_t* bytes) {
  std::size_t transferred = 0;
  const int failure = handle_->ReadAt(offset, bytes, length, transferred);
  if (failure != 0) RunErrorStop(failure, FileOperation::kRead, file_->id);
  if (transferred != length) throw RunError(kErrorShortRead, FileOperation::kRead, file_->id);
}

void RecordFile::WriteBytes(std::uint64_t offset, std::size_t length, const std::uint8_t* bytes) {
  std::size_t transferred = 0;
  const int failure = handle_->WriteAt(offset, bytes, length, transferred);
  if (failure != 0) RunErrorStop(failure, FileOperation::kWrite, file_->id);
  if (transferred != length) throw RunError(kErrorShortWrite, FileOperation::kWrite, file_->id);
}

platform::FileIdentity RecordFile::Identify() {
  platform::FileIdentity identity;
  if (const int failure = handle_->Identify(identity)) {
    RunErrorStop(failure, FileOperation::kInspect, file_->id);
  }
  return identity;
}

void RecordFile::Flush() {
  if (const int failure = handle_->Flush()) RunErrorStop(failure, FileOperation::kFlush, file_->id);
}

void RecordFile::Close() {
  const std::unique_ptr<platform::File> handle = std::move(handle_);
  if (const int failure = handle->Close()) RunErrorStop(failure, FileOperation::kClose, file_->id);
}

FileReplacement::FileReplacement(platform::FileSystem& files, const GameFile& file)
    : files_(files), file_(file) {
  const std::optional<platform::EntryInfo> previous = FindTarget();
  directory_ = DirectoryOf(target_path_);
  working_path_ = Join(directory_, kReplacementName);
  CreateWorkingFile();
  LockWorkingFile();
  if (previous) TakeOwnerAndModeOf(*previous);
}

std::optional<platform::EntryInfo> FileReplacement::FindTarget() {
  const auto entry = GameFileSpelling(files_, file_);
  if (!entry) {
    target_path_ = file_.name;
    return std::nullopt;
  }
  platform::EntryInfo info;
  if (const int failure = files_.Inspect(*entry, info)) {
    RunErrorStop(failure, FileOperation::kInspect, file_.id);
  }
  if (info.kind != platform::EntryKind::kRegular) {
    throw RunError(kErrorAccessDenied, FileOperation::kInspect, file_.id);
  }
  if (const int failure = files_.CheckWritable(*entry)) {
    RunErrorStop(failure, FileOperation::kCheckWritable, file_.id);
  }
  target_path_ = *entry;
  if (info.is_symlink) {
    if (const int failure = files_.ResolveLinks(*entry, target_path_)) {
      RunErrorStop(failure, FileOperation::kInspect, file_.id);
    }
  }
  return info;
}

void FileReplacement::CreateWorkingFile() {
  int failure = files_.CreateExclusive(working_path_, kPlainCreationMode, working_);
  if (failure == EEXIST) {
    RemoveLeftover();
    failure = files_.CreateExclusive(working_path_, kPlainCreationMode, working_);
  }
  if (failure != 0) RunErrorStop(failure, FileOperation::kCreate, file_.id);
}

void FileReplacement::LockWorkingFile() {
  const int failure = working_->TryLock();
  if (failure == 0) return;
  // Another run opened it in the moment before the lock and will remove it: it is not ours to
  // remove any more.
  if (failure == EWOULDBLOCK) {
    working_->Close();
    working_.reset();
    throw RunError(kErrorAccessDenied, FileOperation::kTryLock, file_.id);
  }
  DiscardWorkingFile();
  RunErrorStop(failure, FileOperation::kTryLock, file_.id);
}

void FileReplacement::TakeOwnerAndModeOf(const platform::EntryInfo& previous) {
  if (const int failure = AdoptOwnerAndMode(*working_, previous)) {
    DiscardWorkingFile();
    RunErrorStop(failure, FileOperation::kSetMode, file_.id);
  }
}

void FileReplacement::RemoveLeftover() {
  // A working file nobody holds is a leftover of a run that was killed; it holds nothing anybody
  // reads. One that another run holds is that run's list in the making.
  std::unique_ptr<platform::File> leftover;
  const int failure = files_.OpenExisting(working_path_, leftover);
  if (failure == ENOENT) return;  // renamed into place or removed meanwhile
  if (failure == EACCES || failure == EPERM) {
    // Left by a run of another user, whose lock cannot be asked; the directory decides whether
    // it may go, as for any file in it.
    if (const int removal = files_.Remove(working_path_)) {
      if (removal != ENOENT) RunErrorStop(removal, FileOperation::kRemove, file_.id);
    }
    return;
  }
  if (failure != 0) RunErrorStop(failure, FileOperation::kOpen, file_.id);
  const int lock_failure = leftover->TryLock();
  if (lock_failure == EWOULDBLOCK) {
    throw RunError(kErrorAccessDenied, FileOperation::kTryLock, file_.id);
  }
  if (lock_failure != 0) RunErrorStop(lock_failure, FileOperation::kTryLock, file_.id);
  const int removal = files_.Remove(working_path_);
  const int close_failure = leftover->Close();
  if (removal != 0 && removal != ENOENT) RunErrorStop(removal, FileOperation::kRemove, file_.id);
  if (close_failure != 0) RunErrorStop(close_failure, FileOperation::kClose, file_.id);
}

FileReplacement::~FileReplacement() {
  DiscardWorkingFile();
}

void FileReplacement::DiscardWorkingFile() {
  if (!working_) return;
  working_->Close();
  working_.reset();
  files_.Remove(working_path_);
}

void FileReplacement::Append(const std::uint8_t* bytes, std::size_t length) {
  std::size_t transferred = 0;
  const int failure = working_->WriteAt(written_, bytes, length, transferred);
  if (failure != 0) RunErrorStop(failure, FileOperation::kWrite, file_.id);
  if (transferred != length) throw RunError(kErrorShortWrite, FileOperation::kWrite, file_.id);
  written_ += length;
}

void FileReplacement::Commit() {
  platform::FileIdentity ours;
  if (const int failure = working_->Identify(ours)) {
    RunErrorStop(failure, FileOperation::kInspect, file_.id);
  }
  if (const int failure = working_->Flush()) RunErrorStop(failure, FileOperation::kFlush, file_.id);
  // Another run that started before our lock was taken may have taken the working file for a
  // leftover and replaced it with its own. Renaming that one would put another run's unfinished
  // file in place, so the run stops instead and leaves the other's file alone.
  platform::EntryInfo now;
  const int inspect_failure = files_.Inspect(working_path_, now);
  if (inspect_failure != 0) RunErrorStop(inspect_failure, FileOperation::kInspect, file_.id);
  if (now.is_symlink || !(now.identity == ours)) {
    working_->Close();
    working_.reset();
    throw RunError(kErrorFileNotFound, FileOperation::kRename, file_.id);
  }
  // Renamed while still open, so that the lock covers it until it is in place.
  if (const int failure = files_.Rename(working_path_, target_path_)) {
    RunErrorStop(failure, FileOperation::kRename, file_.id);
  }
  const std::unique_ptr<platform::File> working = std::move(working_);
  if (const int failure = working->Close()) RunErrorStop(failure, FileOperation::kClose, file_.id);
  if (const int failure = files_.FlushDirectory(directory_)) {
    RunErrorStop(failure, FileOperation::kFlush, file_.id);
  }
}

}  // namespace rankwell::gamedata
