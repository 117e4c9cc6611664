// Files of fixed-size records in the game directory (the current directory), found by name
// without regard to letter case, as the game's own platform does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gamedata/file_layouts.h"
#include "gamedata/run_error.h"
#include "platform/break_watch.h"
#include "platform/file_system.h"

namespace rankwell::gamedata {

// A whole file passes through memory in blocks of whole records of about this size: few calls,
// and the same memory however large the file.
inline constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

constexpr std::size_t RecordsPerBlock(const GameFile& file) {
  return std::max<std::size_t>(1, kBlockBytes / file.record_size);
}

// The working file in which a replacement is built before it is renamed into place.
inline constexpr const char* kReplacementName = "RANKWELL.TMP";

// Only the letters a to z have two cases; every other byte stands for itself.
char ToUpperAscii(char c);

// Letter case does not count (in the sense of ToUpperAscii).
bool SameNameIgnoringCase(std::string_view left, std::string_view right);

// How the current directory spells `name`: exactly so when it has such an entry, else the first
// case-insensitive match in byte order. Nothing when there is none or the directory cannot be
// read.
std::optional<std::string> DirectorySpelling(platform::FileSystem& files, std::string_view name);

// DirectorySpelling of a game file's name, where a directory that cannot be read ends the run: to
// take a file that is there for missing would put defaults in place of the game's data.
std::optional<std::string> GameFileSpelling(platform::FileSystem& files, const GameFile& file);

// True for a regular file (or a link to one) of one byte or more. A search that fails for any
// reason but the file's absence ends the run, for the reason above.
bool FilePresent(platform::FileSystem& files, const GameFile& file);

// Makes the creation or removal of the game file durable; a failure is the file's flush error.
void FlushGameDirectory(platform::FileSystem& files, const GameFile& file);

class RecordFile {
 public:
  // Opens the file for reading and writing; a missing file is error 2.
  static RecordFile OpenExisting(platform::FileSystem& files, const GameFile& file);
  // Creates the file by its own spelling; one that exists already (a link included) is an error.
  static RecordFile CreateNew(platform::FileSystem& files, const GameFile& file);

  RecordFile(RecordFile&&) noexcept = default;
  RecordFile& operator=(RecordFile&&) noexcept = default;
  ~RecordFile();

  std::uint64_t SizeInBytes();
  // Reads `count` whole records from record `first`; a file that ends sooner is error 100.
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
  // Reads the first `count` records block by block and calls `visit(index, record)` for each, in
  // file order. With `breaks`, an operator's break is looked for before each block.
  template <typename Visit>
  void ForEachRecord(std::uint64_t count, Visit&& visit, platform::BreakWatch* breaks = nullptr);
  void Flush();
  void Close();
  // See File::AllowsConcurrentCalls.
  bool AllowsConcurrentCalls() const { return handle_->AllowsConcurrentCalls(); }

 private:
  RecordFile(const GameFile& file, std::unique_ptr<platform::File> handle)
      : file_(&file), handle_(std::move(handle)) {}

  const GameFile* file_;
  std::unique_ptr<platform::File> handle_;
};

template <typename Visit>
void RecordFile::ForEachRecord(std::uint64_t count, Visit&& visit, platform::BreakWatch* breaks) {
  const std::size_t per_block = RecordsPerBlock(*file_);
  std::vector<std::uint8_t> block(
      static_cast<std::size_t>(std::min<std::uint64_t>(per_block, count)) * file_->record_size);
  for (std::uint64_t first = 0; first < count; first += per_block) {
    if (breaks != nullptr) StopIfBreakRequested(*breaks);
    const auto in_block =
        static_cast<std::size_t>(std::min<std::uint64_t>(per_block, count - first));
    Read(first, in_block, block.data());
    for (std::size_t i = 0; i < in_block; ++i) {
      visit(first + i, static_cast<const std::uint8_t*>(block.data() + i * file_->record_size));
    }
  }
}

// Builds a new version of a game file beside it and renames it into place, so that a reader sees
// either the previous file or the complete new one, and a failed run leaves the previous one.
// An existing file keeps its name, its permission bits and, when it is reached through a symbolic
// link, the link. The working file is removed again on every failure the tool survives.
class FileReplacement {
 public:
  // Fails with 5 when the existing file is not a regular file or may not be written.
  FileReplacement(platform::FileSystem& files, const GameFile& file);
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement();

  void Append(const std::uint8_t* bytes, std::size_t length);
  // Flushes the new content to disk and puts it in place of the old.
  void Commit();

 private:
  // The file to replace, when there is one: a regular file (or a link to one, that the link rule
  // lets the run follow) that the caller may write. Sets directory_ and target_name_ to where the
  // new file goes, past any links.
  std::optional<platform::EntryInfo> FindTarget();
  // Creates the working file, removing a leftover of a killed run that stands in the way.
  void CreateWorkingFile();
  // Held until the new file is in place, so that another run never takes it for a leftover.
  void LockWorkingFile();
  void TakeOwnerAndModeOf(const platform::EntryInfo& previous);
  void RemoveLeftover();
  // Closes and removes a working file that will not be put in place.
  void DiscardWorkingFile();

  platform::FileSystem& files_;
  const GameFile& file_;
  // The directory that holds the file to replace: the game directory, or the one a link leads
  // into, opened once and held.
  platform::FileSystem* directory_;
  std::unique_ptr<platform::FileSystem> linked_directory_;
  std::string target_name_;  // in directory_; the working file is kReplacementName beside it
  std::unique_ptr<platform::File> working_;
  std::uint64_t written_ = 0;
};

}  // namespace rankwell::gamedata
