// Test support: a one-directory file system in memory, small enough to drive the data lock step by
// step. A hook runs before every call, so that a test can play the other program at the exact
// moment a race needs; every call is logged, so that a test can see what the tool did and in which
// order. Only what the lock and the presence test use is there; the rest fails.
#pragma once

#include <algorithm>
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
  platform::Status close_error;

  platform::Status ListDirectory(const std::string& directory,
                                 std::vector<std::string>& names) override {
    Note("list " + directory);
    names.clear();
    for (const auto& [name, entry] : entries) names.push_back(name);
    return platform::Status();
  }

  platform::Status Inspect(const std::string& path, platform::EntryInfo& info) override {
    Note("inspect " + path);
    const auto found = entries.find(path);
    if (found == entries.end()) return platform::Status(platform::ErrorKind::kNotFound);
    info = platform::EntryInfo{};
    info.is_symlink = found->second.is_symlink;
    info.kind = found->second.kind;
    info.size = found->second.bytes.size();
    info.mode = found->second.mode;
    return platform::Status();
  }

  platform::Status CheckWritable(const std::string& path) override {
    return Unsupported("writable " + path);
  }
  platform::Status ResolveLinks(const std::string& path, std::string&) override {
    return Unsupported("resolve " + path);
  }

  platform::Status OpenExisting(const std::string& path,
                                std::unique_ptr<platform::File>& file) override {
    Note("open " + path);
    const auto found = entries.find(path);
    if (found == entries.end()) return platform::Status(platform::ErrorKind::kNotFound);
    if (found->second.kind == platform::EntryKind::kDirectory)
      return platform::Status(platform::ErrorKind::kIsDirectory);
    file = std::make_unique<ScriptedFile>(*this, path);
    return platform::Status();
  }

  platform::Status CreateExclusive(const std::string& path, std::uint32_t mode,
                                   std::unique_ptr<platform::File>& file) override {
    Note("create " + path);
    if (entries.count(path) != 0) return platform::Status(platform::ErrorKind::kAlreadyExists);
    Entry entry;
    entry.mode = mode;
    entries[path] = entry;
    file = std::make_unique<ScriptedFile>(*this, path);
    return platform::Status();
  }

  platform::Status Rename(const std::string& from, const std::string& to) override {
    return Unsupported("rename " + from + " " + to);
  }

  platform::Status Remove(const std::string& path) override {
    Note("remove " + path);
    if (entries.erase(path) == 0) return platform::Status(platform::ErrorKind::kNotFound);
    return platform::Status();
  }

  platform::Status FlushDirectory(const std::string& directory) override {
    return Unsupported("flush " + directory);
  }
  platform::Status TryLockDirectory() override { return Unsupported("lockdir"); }
  void UnlockDirectory() override { Note("unlockdir"); }

 private:
  class ScriptedFile final : public platform::File {
   public:
    ScriptedFile(ScriptedFileSystem& files, std::string name)
        : files_(files), name_(std::move(name)) {}

    platform::Status ReadAt(std::uint64_t offset, void* buffer, std::size_t length,
                            std::size_t& transferred) override {
      files_.Note("read " + name_);
      transferred = 0;
      const auto found = files_.entries.find(name_);
      if (found == files_.entries.end() || offset >= found->second.bytes.size())
        return platform::Status();
      transferred = std::min<std::size_t>(length, found->second.bytes.size() - offset);
      std::memcpy(buffer, found->second.bytes.data() + offset, transferred);
      return platform::Status();
    }
    platform::Status WriteAt(std::uint64_t, const void*, std::size_t,
                             std::size_t& transferred) override {
      transferred = 0;
      return files_.Unsupported("write " + name_);
    }
    platform::Status Size(std::uint64_t& size) override {
      const auto found = files_.entries.find(name_);
      size = found == files_.entries.end() ? 0 : found->second.bytes.size();
      return platform::Status();
    }
    platform::Status Identify(platform::FileIdentity&) override {
      return files_.Unsupported("identify " + name_);
    }
    platform::Status SetMode(std::uint32_t) override {
      return files_.Unsupported("chmod " + name_);
    }
    platform::Status TryLock() override { return files_.Unsupported("lock " + name_); }
    platform::Status SetOwner(std::uint32_t, std::uint32_t) override {
      return files_.Unsupported("chown " + name_);
    }
    platform::Status Flush() override { return files_.Unsupported("sync " + name_); }
    platform::Status Close() override {
      files_.Note("close " + name_);
      return name_ == files_.failing_close ? files_.close_error : platform::Status();
    }

   private:
    ScriptedFileSystem& files_;
    std::string name_;
  };

  void Note(const std::string& call) {
    calls.push_back(call);
    if (before_call) before_call(call);
  }
  platform::Status Unsupported(const std::string& call) {
    Note(call);
    return platform::Status(platform::ErrorKind::kOther);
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
