#include "gamedata/record_file.h"

#include "gamedata/busy_retry.h"
#include "gamedata/own_file.h"

namespace rankwell::gamedata {

RunError ShortReadError(const GameFile& file) {
  return RunError(kErrorShortRead, FileOperation::kRead, file.id);
}

void FlushGameDirectory(platform::FileSystem& files, const GameFile& file) {
  StopOnFailure(files.FlushDirectory("."), FileOperation::kFlush, file.id);
}

RecordFile RecordFile::OpenExisting(platform::FileSystem& files, DirectoryListing& listing,
                                    const GameFile& file, platform::BreakWatch* breaks) {
  const auto entry = listing.Spelling(files, file);
  std::optional<RecordFile> opened;
  const auto open = [&] { return OpenEntry(files, file, entry.value_or(file.name), opened); };
  const platform::Status status = breaks != nullptr ? RetryWhileBusy(*breaks, open) : open();
  // A link put in place of one of the tool's own files since the run looked at it.
  if (status.kind() == platform::ErrorKind::kIsLink) throw OwnFileLinkError(file);
  StopOnFailure(status, FileOperation::kOpen, file.id);
  return std::move(*opened);
}

platform::Status RecordFile::OpenEntry(platform::FileSystem& files, const GameFile& file,
                                       const std::string& name, std::optional<RecordFile>& opened) {
  opened.reset();
  std::unique_ptr<platform::File> handle;
  platform::Status status =
      file.tools_own ? files.OpenNoLink(name, true, handle) : files.OpenExisting(name, handle);
  if (status.ok()) opened.emplace(RecordFile(file, std::move(handle)));
  return status;
}

RecordFile RecordFile::CreateNew(platform::FileSystem& files, const GameFile& file) {
  std::unique_ptr<platform::File> handle;
  StopOnFailure(files.CreateExclusive(file.name, kPlainCreationMode, handle),
                FileOperation::kCreate, file.id);
  // The object keeps a pointer to `file`, not a copy, so the layout must outlive it.
  return RecordFile(file, std::move(handle));
}

RecordFile::~RecordFile() {
  // The handle is null after Close or a move. A failure here is dropped, so a caller that must
  // know calls Close itself.
  if (handle_) handle_->Close();
}

std::uint64_t RecordFile::SizeInBytes() {
  std::uint64_t size = 0;
  StopOnFailure(handle_->Size(size), FileOperation::kSize, file_->id);
  return size;
}

void RecordFile::Read(std::uint64_t first, std::size_t count, std::uint8_t* records) {
  // With 100-byte records, first 3 and count 2 read 200 bytes from offset 300.
  ReadBytes(first * file_->record_size, count * file_->record_size, records);
}

void RecordFile::Write(std::uint64_t first, std::size_t count, const std::uint8_t* records) {
  WriteBytes(first * file_->record_size, count * file_->record_size, records);
}

void RecordFile::ReadBytes(std::uint64_t offset, std::size_t length, std::uint8_t* bytes) {
  std::size_t transferred = 0;
  StopOnFailure(handle_->ReadAt(offset, bytes, length, transferred), FileOperation::kRead,
                file_->id);
  // Reaching the end of the file is a successful ReadAt with a smaller count, so the status alone
  // would not reveal it.
  if (transferred != length) throw ShortReadError(*file_);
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
  // Emptying the member first keeps the destructor from closing the handle a second time when this
  // close fails and throws.
  const std::unique_ptr<platform::File> handle = std::move(handle_);
  StopOnFailure(handle->Close(), FileOperation::kClose, file_->id);
}
}  // namespace rankwell::gamedata
