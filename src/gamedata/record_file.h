// Files of fixed-size records in the game directory, read and written in place, record by record
// or block by block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gamedata/directory_listing.h"
#include "gamedata/file_layouts.h"
#include "gamedata/run_error.h"
#include "platform/break_watch.h"
#include "platform/file_system.h"

namespace rankwell::gamedata {

// A whole file passes through memory in blocks of whole records of about this size: few calls,
// and the same memory however large the file.
inline constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

// Creation mode of a file that had no predecessor; the umask takes its share as for any new file.
inline constexpr std::uint32_t kPlainCreationMode = 0666;

constexpr std::size_t RecordsPerBlock(const GameFile& file) {
  return std::max<std::size_t>(1, kBlockBytes / file.record_size);
}

// What a run stops with at a file that ends before the records it reads: a record cut short.
RunError ShortReadError(const GameFile& file);

// Makes the creation or removal of the game file durable; a failure is the file's flush error.
void FlushGameDirectory(platform::FileSystem& files, const GameFile& file);

class RecordFile {
 public:
  // Opens the file, as the listing spells it, for reading and writing; a missing file is error 2.
  // One of the tool's own files is opened only when it is no link (OwnFileLinkError). With
  // `breaks`, a file that another program holds open is waited for (RetryWhileBusy).
  static RecordFile OpenExisting(platform::FileSystem& files, DirectoryListing& listing,
                                 const GameFile& file, platform::BreakWatch* breaks = nullptr);
  // Opens the entry `name`, the directory's spelling of the file's name as the caller found it,
  // for reading and writing, one of the tool's own only when it is no link; the failure as the
  // system reported it (kIsLink for such a link).
  static platform::Status OpenEntry(platform::FileSystem& files, const GameFile& file,
                                    const std::string& name, std::optional<RecordFile>& opened);
  // Creates the file by its own spelling; one that exists already (a link included) is an error.
  static RecordFile CreateNew(platform::FileSystem& files, const GameFile& file);

  RecordFile(RecordFile&&) noexcept = default;
  RecordFile& operator=(RecordFile&&) noexcept = default;
  ~RecordFile();

  std::uint64_t SizeInBytes();
  // Reads `count` whole records from record `first`; a file that ends sooner is ShortReadError.
  void Read(std::uint64_t first, std::size_t count, std::uint8_t* records);
  // Writes `count` whole records at record `first`; a write that stops short is error 101.
  void Write(std::uint64_t first, std::size_t count, const std::uint8_t* records);
  // Reads and writes `length` bytes at byte `offset`, with the errors of Read and Write: for the
  // parts of records that are all a caller changes.
  void ReadBytes(std::uint64_t offset, std::size_t length, std::uint8_t* bytes);
  void WriteBytes(std::uint64_t offset, std::size_t length, const std::uint8_t* bytes);
  platform::FileIdentity Identify();
  // Starts writing those bytes to the device, without waiting (see File::StartFlush).
  void StartFlush(std::uint64_t offset, std::uint64_t length) {
    handle_->StartFlush(offset, length);
  }
  // Reads the first `count` records block by block and calls `visit(first, records, bytes)` for
  // each block, in file order: its `records` whole records from record `first`. With `breaks`,
  // an operator's break is looked for before each block.
  template <typename Visit>
  void ForEachBlock(std::uint64_t count, Visit&& visit, platform::BreakWatch* breaks = nullptr);
  // The same, calling `visit(index, record)` for each record.
  template <typename Visit>
  void ForEachRecord(std::uint64_t count, Visit&& visit, platform::BreakWatch* breaks = nullptr);
  // See File::BeginDirectWrites.
  bool BeginDirectWrites() { return handle_->BeginDirectWrites(); }
  void EndDirectWrites() { handle_->EndDirectWrites(); }
  void Flush();
  void Close();
  // See File::AllowsConcurrentCalls.
  bool AllowsConcurrentCalls() const { return handle_->AllowsConcurrentCalls(); }
  const GameFile& layout() const { return *file_; }

 private:
  RecordFile(const GameFile& file, std::unique_ptr<platform::File> handle)
      : file_(&file), handle_(std::move(handle)) {}

  const GameFile* file_;
  std::unique_ptr<platform::File> handle_;
};

template <typename Visit>
void RecordFile::ForEachBlock(std::uint64_t count, Visit&& visit, platform::BreakWatch* breaks) {
  const std::size_t per_block = RecordsPerBlock(*file_);
  std::vector<std::uint8_t> block(
      static_cast<std::size_t>(std::min<std::uint64_t>(per_block, count)) * file_->record_size);
  for (std::uint64_t first = 0; first < count; first += per_block) {
    if (breaks != nullptr) StopIfBreakRequested(*breaks);
    const auto in_block =
        static_cast<std::size_t>(std::min<std::uint64_t>(per_block, count - first));
    Read(first, in_block, block.data());
    visit(first, in_block, static_cast<const std::uint8_t*>(block.data()));
  }
}

template <typename Visit>
void RecordFile::ForEachRecord(std::uint64_t count, Visit&& visit, platform::BreakWatch* breaks) {
  const std::size_t record_size = file_->record_size;
  ForEachBlock(
      count,
      [&visit, record_size](std::uint64_t first, std::size_t records, const std::uint8_t* bytes) {
        for (std::size_t i = 0; i < records; ++i) visit(first + i, bytes + i * record_size);
      },
      breaks);
}

}  // namespace rankwell::gamedata
