// Test support: a one-directory file system in memory, small enough to drive the data lock step by
// step. A hook runs before every call, so that a test can play the other program at the exact
// moment a race needs; every call is logged, so that a test can see what the tool did and in which
// order. Only what the lock and the presence test use is there; the rest fails with ENOSYS.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace rankwell::testing {

class ScriptedFileSystem final : public platform::FileSystem {
 public:
  struct Entry {
    platform::EntryKind kind = platform::EntryKind::kRegular;
    bool is_symlink = false;
    std::string bytes;
    std::uint32_t mode = 0644;
  };

  // The directory's entries by name; tests put entries here and look at them afterwards.
  std::map<std::string, Entry> entries;
  // One line per call: "list", "inspect NAME", "create NAME", "close NAME", "remove NAME", ...
  std::vector<std::string> calls;
  // Runs before a call does anything, with the call's log line.
  std::function<void(const std::string& call)> before_call;
  // Closing a file of this name fails with `close_error`.
  std::string failing_close;
  int close_error = 0;

  int ListDirectory(const std::string& directory, std::vector<std::string>& names) override {
    Note("list " + directory);
    names.clear();
    for (const auto& [name, entry] : entries) names.push_back(name);
    return 0;
  }

  int Inspect(const std::string& path, platform::EntryInfo& info) override {
    Note("inspect " + path);
    const auto found = entries.find(path);
    if (found == entries.end()) return ENOENT;
    info = platform::EntryInfo{};
    info.is_symlink = found->second.is_symlink;
    info.kind = found->second.kind;
    info.size = found->second.bytes.size();
    info.mode = found->second.mode;
    return 0;
  }

  int CheckWritable(const std::string& path) override { return Unsupported("writable " + path); }
  int ResolveLinks(const std::string& path, std::string&) override {
    return Unsupported("resolve " + path);
  }

  int OpenExisting(const std::string& path, std::unique_ptr<platform::File>& file) override {
    Note("open " + path);
    const auto found = entries.find(path);
    if (found == entries.end()) return ENOENT;
    if (found->second.kind == platform::EntryKind::kDirectory) return EISDIR;
    file = std::make_unique<ScriptedFile>(*this, path);
    return 0;
  }

  int CreateExclusive(const std::string& path, std::uint32_t mode,
                      std::unique_ptr<platform::File>& file) override {
    Note("create " + path);
    if (entries.count(path) != 0) return EEXIST;
    Entry entry;
    entry.mode = mode;
    entries[path] = entry;
    file = std::make_unique<ScriptedFile>(*this, path);
    return 0;
  }

  int Rename(const std::string& from, const std::string& to) override {
    return Unsupported("rename " + from + " " + to);
  }

  int Remove(const std::string& path) override {
    Note("remove " + path);
    if (entries.erase(path) == 0) return ENOENT;
    return 0;
  }

  int FlushDirectory(const std::string& directory) override {
    return Unsupported("flush " + directory);
  }
  int TryLockDirectory() override { return Unsupported("lockdir"); }
  void UnlockDirectory() override { Note("unlockdir"); }

 private:
  class ScriptedFile final : public platform::File {
   public:
    ScriptedFile(ScriptedFileSystem& files, std::string name)
        : files_(files), name_(std::move(name)) {}

    int ReadAt(std::uint64_t offset, void* buffer, std::size_t length,
               std::size_t& transferred) override {
      files_.Note("read " + name_);
      transferred = 0;
      const auto found = files_.entries.find(name_);
      if (found == files_.entries.end() || offset >= found->second.bytes.size()) return 0;
      transferred = std::min<std::size_t>(length, found->second.bytes.size() - offset);
      std::memcpy(buffer, found->second.bytes.data() + offset, transferred);
      return 0;
    }
    int WriteAt(std::uint64_t, const void*, std::size_t, std::size_t& transferred) override {
      transferred = 0;
      return files_.Unsupported("write " + name_);
    }
    int Size(std::uint64_t& size) override {
      const auto found = files_.entries.find(name_);
      size = found == files_.entries.end() ? 0 : found->second.bytes.size();
      return 0;
    }
    int Identify(platform::FileIdentity&) override {
      return files_.Unsupported("identify " + name_);
    }
    int SetMode(std::uint32_t) override { return files_.Unsupported("chmod " + name_); }
    int TryLock() override { return files_.Unsupported("lock " + name_); }
    int SetOwner(std::uint32_t, std::uint32_t) override {
      return files_.Unsupported("chown " + name_);
    }
    int Flush() override { return files_.Unsupported("sync " + name_); }
    int Close() override {
      files_.Note("close " + name_);
      return name_ == files_.failing_close ? files_.close_error : 0;
    }

   private:
    ScriptedFileSystem& files_;
    std::string name_;
  };

  void Note(const std::string& call) {
    calls.push_back(call);
    if (before_call) before_call(call);
  }
  int Unsupported(const std::string& call) {
    Note(call);
    return ENOSYS;
  }
};

// Breaks that come when the script says so; pauses take no time, they are only counted.
class ScriptedBreaks final : public platform::BreakWatch {
 public:
  std::vector<std::chrono::milliseconds> pauses;
  // Runs at every pause with the number of pauses before it; a true result is a break.
  std::function<bool(std::size_t pause_number)> at_pause;

  bool Requested() override { return requested_; }
  bool PauseUnlessBreak(std::chrono::milliseconds pause) override {
    const std::size_t number = pauses.size();
    pauses.push_back(pause);
    if (at_pause && at_pause(number)) requested_ = true;
    return requested_;
  }

 private:
  bool requested_ = false;
};

class SilentConsole final : public platform::Console {
 public:
  std::string written;
  void Clear() override {}
  void Write(std::string_view text) override { written += text; }
};

}  // namespace rankwell::testing
