#include "gamedata/record_file.h"

#include <vector>

namespace rankwell::gamedata {
namespace {

using platform::ErrorKind;
using platform::Status;

bool Is(const Status& status, ErrorKind kind) {
  return status.kind() == kind;
}

// Creation mode of a file that had no predecessor; the umask takes its share as for any new file.
constexpr std::uint32_t kPlainCreationMode = 0666;

// The game may read the file as another user than the one the tool runs as. The new file gets the
// old one's owner and group where the system allows it (as root it always does), else the group
// alone, else it stays the caller's like any file the caller creates; and the permission bits in
// every case.
Status AdoptOwnerAndMode(platform::File& file, const platform::EntryInfo& previous) {
  Status owned = file.SetOwner(previous.owner, previous.group);
  if (Is(owned, ErrorKind::kAccessDenied)) {
    owned = file.SetOwner(platform::File::kKeepOwner, previous.group);
  }
  if (!owned.ok() && !Is(owned, ErrorKind::kAccessDenied)) return owned;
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

// The exact spelling, else the first case-insensitive match in byte order; the failure of a
// directory that cannot be read.
Status SearchDirectory(platform::FileSystem& files, std::string_view name,
                       std::optional<std::string>& entry) {
  entry.reset();
  std::vector<std::string> names;
  if (const Status listed = files.ListDirectory(".", names); !listed.ok()) return listed;
  for (const std::string& candidate : names) {
    if (candidate == name) {
      entry = candidate;
      return Status();
    }
    if (SameNameIgnoringCase(candidate, name) && (!entry || candidate < *entry)) entry = candidate;
  }
  return Status();
}

}  // namespace

std::optional<std::string> DirectorySpelling(platform::FileSystem& files, std::string_view name) {
  std::optional<std::string> entry;
  if (!SearchDirectory(files, name, entry).ok()) return std::nullopt;
  return entry;
}

std::optional<std::string> GameFileSpelling(platform::FileSystem& files, const GameFile& file) {
  std::optional<std::string> entry;
  StopOnFailure(SearchDirectory(files, file.name, entry), FileOperation::kListDirectory, file.id);
  return entry;
}

bool FilePresent(platform::FileSystem& files, const GameFile& file) {
  const auto entry = GameFileSpelling(files, file);
  if (!entry) return false;
  platform::EntryInfo info;
  const Status inspected = files.Inspect(*entry, info);
  if (Is(inspected, ErrorKind::kNotFound)) return false;  // removed since the listing
  StopOnFailure(inspected, FileOperation::kInspect, file.id);
  // Taken for missing, a link of another user's would put the defaults in place of the game's
  // data; it is refused for reading as for writing.
  if (info.link_refused) throw RunError(kErrorAccessDenied, FileOperation::kFollowLink, file.id);
  return info.kind == platform::EntryKind::kRegular && info.size > 0;
}

void FlushGameDirectory(platform::FileSystem& files, const GameFile& file) {
  StopOnFailure(files.FlushDirectory("."), FileOperation::kFlush, file.id);
}

RecordFile RecordFile::OpenExisting(platform::FileSystem& files, const GameFile& file) {
  const auto entry = GameFileSpelling(files, file);
  std::unique_ptr<platform::File> handle;
  StopOnFailure(files.OpenExisting(entry.value_or(file.name), handle), FileOperation::kOpen,
                file.id);
  return RecordFile(file, std::move(handle));
}

RecordFile RecordFile::CreateNew(platform::FileSystem& files, const GameFile& file) {
  std::unique_ptr<platform::File> handle;
  StopOnFailure(files.CreateExclusive(file.name, kPlainCreationMode, handle),
                FileOperation::kCreate, file.id);
  return RecordFile(file, std::move(handle));
}

RecordFile::~RecordFile() {
  if (handle_) handle_->Close();
}

std::uint64_t RecordFile::SizeInBytes() {
  std::uint64_t size = 0;
  StopOnFailure(handle_->Size(size), FileOperation::kSize, file_->id);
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
  StopOnFailure(handle_->ReadAt(offset, bytes, length, transferred), FileOperation::kRead,
                file_->id);
  if (transferred != length) throw RunError(kErrorShortRead, FileOperation::kRead, file_->id);
}

void RecordFile::WriteBytes(std::uint64_t offset, std::size_t length, const std::uint8_t* bytes) {
  std::size_t transferred = 0;
  StopOnFailure(handle_->WriteAt(offset, bytes, length, transferred), FileOperation::kWrite,
                file_->id);
  if (transferred != length) throw RunError(kErrorShortWrite, FileOperation::kWrite, file_->id);
}

platform::FileIdentity RecordFile::Identify() {
  platform::FileIdentity identity;
  StopOnFailure(handle_->Identify(identity), FileOperation::kInspect, file_->id);
  return identity;
}

void RecordFile::Flush() {
  StopOnFailure(handle_->Flush(), FileOperation::kFlush, file_->id);
}

void RecordFile::Close() {
  const std::unique_ptr<platform::File> handle = std::move(handle_);
  StopOnFailure(handle->Close(), FileOperation::kClose, file_->id);
}

FileReplacement::FileReplacement(platform::FileSystem& files, const GameFile& file)
    : files_(files), file_(file), directory_(&files) {
  const std::optional<platform::EntryInfo> previous = FindTarget();
  CreateWorkingFile();
  LockWorkingFile();
  if (previous) TakeOwnerAndModeOf(*previous);
}

std::optional<platform::EntryInfo> FileReplacement::FindTarget() {
  const auto entry = GameFileSpelling(files_, file_);
  if (!entry) {
    target_name_ = file_.name;
    return std::nullopt;
  }
  platform::EntryInfo info;
  StopOnFailure(files_.Inspect(*entry, info), FileOperation::kInspect, file_.id);
  if (info.link_refused) throw RunError(kErrorAccessDenied, FileOperation::kFollowLink, file_.id);
  if (info.kind != platform::EntryKind::kRegular) {
    throw RunError(kErrorAccessDenied, FileOperation::kInspect, file_.id);
  }
  target_name_ = *entry;
  if (info.is_symlink) {
    // The file the link leads to is replaced and the link stays. From here on everything is done
    // in the directory that holds that file, opened once: a link changed meanwhile cannot send
    // the new file, or the owner and bits it takes, anywhere else.
    StopOnFailure(files_.OpenDirectoryOf(*entry, linked_directory_, target_name_),
                  FileOperation::kFollowLink, file_.id);
    directory_ = linked_directory_.get();
    StopOnFailure(directory_->Inspect(target_name_, info), FileOperation::kInspect, file_.id);
    if (info.is_symlink || info.kind != platform::EntryKind::kRegular) {
      throw RunError(kErrorAccessDenied, FileOperation::kInspect, file_.id);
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
}

void FileReplacement::LockWorkingFile() {
  const Status locked = working_->TryLock();
  if (locked.ok()) return;
  // Another run opened it in the moment before the lock and will remove it: it is not ours to
  // remove any more.
  if (Is(locked, ErrorKind::kWouldBlock)) {
    working_->Close();
    working_.reset();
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
  const Status opened = directory_->OpenExisting(kReplacementName, leftover);
  if (Is(opened, ErrorKind::kNotFound)) return;
  if (Is(opened, ErrorKind::kAccessDenied)) {
    // Left by a run of another user, whose lock cannot be asked; the directory decides whether
    // it may go, as for any file in it.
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
  const Status removed = directory_->Remove(kReplacementName);
  const Status closed = leftover->Close();
  if (!Is(removed, ErrorKind::kNotFound)) StopOnFailure(removed, FileOperation::kRemove, file_.id);
  StopOnFailure(closed, FileOperation::kClose, file_.id);
}

FileReplacement::~FileReplacement() {
  DiscardWorkingFile();
}

void FileReplacement::DiscardWorkingFile() {
  if (!working_) return;
  working_->Close();
  working_.reset();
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
  // Another run that started before our lock was taken may have taken the working file for a
  // leftover and replaced it with its own. Renaming that one would put another run's unfinished
  // file in place, so the run stops instead and leaves the other's file alone.
  platform::EntryInfo now;
  StopOnFailure(directory_->Inspect(kReplacementName, now), FileOperation::kInspect, file_.id);
  if (now.is_symlink || !(now.identity == ours)) {
    working_->Close();
    working_.reset();
    throw RunError(kErrorFileNotFound, FileOperation::kRename, file_.id);
  }
  // Renamed while still open, so that the lock covers it until it is in place.
  StopOnFailure(directory_->Rename(kReplacementName, target_name_), FileOperation::kRename,
                file_.id);
  const std::unique_ptr<platform::File> working = std::move(working_);
  StopOnFailure(working->Close(), FileOperation::kClose, file_.id);
  StopOnFailure(directory_->FlushDirectory("."), FileOperation::kFlush, file_.id);
}

}  // namespace rankwell::gamedata
