// Test support: a game directory held in memory, a file system over it that logs every call, lets
// a test act before any of them and fails one chosen call, and a console and break watches that a
// test controls, so that the whole tool can run in-process, fast and deterministically, under
// every fault and race a test wants to try.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system_wrapper.h"
#include "platform/platform.h"

namespace rankwell::testing {

using MemoryBytes = std::vector<std::uint8_t>;

// One flat directory, the current one, which is "." and also "/game" once links are resolved.
// Holds regular files, directories (always empty) and symbolic links to names in the directory.
// An open file keeps its content alive through renames and removals, as an inode does.
//
// It also knows what is on the disk, for power cuts: a file's content as its last flush left it,
// and the directory as its last flush left it, followed by the creations, renames and removals
// made since, in order. What the test itself does (Add..., Delete, SetMode) is on the disk at
// once, as are permission bits and owners.
class MemoryFileSystem final : public platform::FileSystem {
 public:
  static constexpr const char* kRoot = "/game";

  // Permission bits stop writes only when the caller is not privileged (as for root on Linux).
  bool privileged = true;
  std::uint32_t umask = 022;
  // The user the run acts as: a link is followed only when it belongs to this user or to root.
  std::uint32_t user = 0;
  std::uint32_t group = 0;  // and the group it acts as, for the words of a refusal
  // The directory itself: its path, and what Inspect(".") gives.
  std::string directory_name = "/srv/quizet";
  std::uint32_t directory_owner = 0;
  std::uint32_t directory_group = 0;
  std::uint32_t directory_mode = 0755;
  // What Kind() tells of the file system; only the words of a failure depend on it.
  platform::FileSystemKind kind;
  // Whether the run has the administrator's rights; a MemoryProcess of this file system gives
  // them up in TakeIdentity (unless `identity_failure` says how it fails) and notes the identity
  // taken.
  bool administrator = false;
  platform::Status identity_failure;
  // The users the system's user database knows.
  std::set<std::uint32_t> known_users = {0};
  // The names it gives them, where it gives one.
  std::map<std::uint32_t, std::string> user_names = {{0, "root"}};
  std::map<std::uint32_t, std::string> group_names = {{0, "root"}};
  std::optional<std::pair<std::uint32_t, std::uint32_t>> identity_taken;

  void AddFile(const std::string& name, MemoryBytes content, std::uint32_t mode = 0644);
  void AddDirectory(const std::string& name);
  void AddSymlink(const std::string& name, const std::string& target, std::uint32_t owner = 0);
  // Takes the entry away, whatever it is, as another program would.
  void Delete(const std::string& name);
  // Another program's save of a whole file, as the game saves its user file: a new file with
  // `content`, made under a name of its own and renamed over `name` (which keeps its permission
  // bits). A file that the run holds open stays the one it has.
  void SaveByRename(const std::string& name, MemoryBytes content);
  void SetMode(const std::string& name, std::uint32_t mode);
  // As root's chown would; the rights it gives are not judged by owner, only shown.
  void SetOwner(const std::string& name, std::uint32_t owner, std::uint32_t owners_group);
  // The mode of the entry (links not followed); nothing when it does not exist.
  std::optional<std::uint32_t> ModeOf(const std::string& name) const;

  // The kind of file system the directory plays, where it differs from a local Linux one.
  // Owners and permission bits: kept, as on ext4; calls that the system does not have (FAT
  // through fusefat: both fail with ENOSYS); or calls that change nothing (exFAT as it mounts by
  // default: a mode is taken and ignored, and another owner or group is refused, to root too).
  enum class Attributes { kKept, kNotSupported, kIgnored };
  Attributes attributes = Attributes::kKept;
  // Where they are not kept, the mode that every file has, whatever was asked for (AddFile too).
  std::uint32_t mount_mode = 0755;
  // An SMB client: a file that is open is neither renamed (refused as busy, once the target has
  // been removed) nor removed (refused as busy).
  bool open_files_pinned = false;
  // An SMB client through FUSE (smbnetfs) lets go of a file on the server a moment after its last
  // close has returned: the first so many removals of a file after its last close are refused as
  // busy, with nothing changed.
  std::uint64_t late_release_tries = 0;
  // Writes past the cache (File::BeginDirectWrites): taken, as on ext4, or refused, as tmpfs
  // before Linux 6.6 and some FUSE drivers refuse them. Once taken, a write out of alignment, or a
  // read before EndDirectWrites, fails as the kernel fails it (EINVAL), so that a caller that
  // breaks the rules shows. A power cut treats a direct write as any other write not yet flushed:
  // each of its sectors kept or lost on its own, so a page can tear.
  enum class DirectWrites { kTaken, kRefused };
  DirectWrites direct_writes = DirectWrites::kTaken;
  // The writes that went past the cache, and their bytes.
  std::uint64_t direct_writes_made = 0;
  std::uint64_t direct_bytes_written = 0;
  // The game on another machine holding files open: for each name here, the next so many opens
  // of that entry, and renames over it, are refused as busy, with nothing changed.
  std::map<std::string, std::uint64_t> busy;

  // The directory's run lock, as another run would hold it: while `run_lock_busy_tries` is above
  // 0, each try fails with EWOULDBLOCK and counts it down. `run_lock_held` is this run's hold.
  std::uint64_t run_lock_busy_tries = 0;
  bool run_lock_held = false;

  // Every entry, as TempDir::Snapshot shows a real directory: a regular file's bytes, "<dir>"
  // for a directory and "->" followed by the target for a symbolic link.
  std::map<std::string, MemoryBytes> Snapshot() const;
  // The identity an open file of the entry `name` gives (File::Identify); nothing when it is not
  // there.
  std::optional<platform::FileIdentity> FileIdentityOf(const std::string& name);

  // What the disk holds once the power has been cut now and the machine started again, as
  // SQLite's crash-test file system models it, with the choices drawn from `seed`:
  // - whatever was flushed (a file's content by its Flush, the directory by FlushDirectory) is
  //   kept;
  // - of the directory's changes since its last flush, a prefix of random length is kept, in
  //   order (a later change never without the earlier ones);
  // - of each write since its file's last flush, each 512-byte sector of the file that it touched
  //   is kept or lost at random, on its own; a file ends where its last kept byte ends, or where
  //   its last flush left it if that is further.
  // The directory given holds the same settings (rights, users, umask) and no lock is held.
  std::unique_ptr<MemoryFileSystem> AfterPowerCut(std::uint64_t seed) const;
  static constexpr std::size_t kSectorSize = 512;

  platform::Status ListDirectory(const std::string& directory,
                                 std::vector<std::string>& names) override;
  platform::Status Inspect(const std::string& path, platform::EntryInfo& info) override;
  platform::Status CheckWritable(const std::string& path) override;
  platform::Status OpenExisting(const std::string& path,
                                std::unique_ptr<platform::File>& file) override;
  platform::Status OpenForReading(const std::string& path,
                                  std::unique_ptr<platform::File>& file) override;
  platform::Status OpenNoLink(const std::string& path, bool writable,
                              std::unique_ptr<platform::File>& file) override;
  platform::Status CreateExclusive(const std::string& path, std::uint32_t mode,
                                   std::unique_ptr<platform::File>& file) override;
  platform::Status Rename(const std::string& from, const std::string& to) override;
  platform::Status Remove(const std::string& path) override;
  platform::Status FlushDirectory(const std::string& directory) override;
  platform::Status TryLockDirectory() override;
  void UnlockDirectory() override;
  // Links lead to names of this one directory, so the directory is this one again.
  platform::Status OpenDirectoryOf(const std::string& path,
                                   std::unique_ptr<platform::FileSystem>& directory,
                                   std::string& leaf) override;
  std::string DirectoryName() override { return directory_name; }
  platform::FileSystemKind Kind() override { return kind; }

  // A write that no flush has reached yet.
  struct UnflushedWrite {
    std::uint64_t offset = 0;
    MemoryBytes bytes;
  };

  struct Node {
    platform::EntryKind kind = platform::EntryKind::kRegular;
    bool is_symlink = false;
    std::string target;  // of a link
    MemoryBytes bytes;
    // The content as the last flush left it; shared with the copies that a power cut made of the
    // node until one of them flushes, as it is never changed in place while shared.
    std::shared_ptr<MemoryBytes> flushed = std::make_shared<MemoryBytes>();
    std::vector<UnflushedWrite> unflushed;  // the writes since, in order
    std::uint32_t mode = 0644;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    bool locked = false;                  // an advisory lock held through one open file
    int open_files = 0;                   // how many open files are of this node
    std::uint64_t held_after_close = 0;   // removals refused until the share lets go of it
    std::uint64_t serial = NextSerial();  // the node's identity; never given twice

   private:
    static std::uint64_t NextSerial() {
      static std::uint64_t last = 0;
      return ++last;
    }
  };

 private:
  // The name inside the directory that `path` means; kNotFound when it leaves the directory.
  static platform::Status NameOf(const std::string& path, std::string& name);
  static bool IsRoot(const std::string& path);
  // Follows links from `name`; the final name is given even when it does not exist.
  platform::Status Follow(const std::string& name, std::string& final_name) const;
  bool Trusts(const Node& link) const;
  // Follow for a path: the final name inside the directory that `path` comes to.
  platform::Status FollowPath(const std::string& path, std::string& final_name) const;

  // A change of the directory that no directory flush has reached yet.
  struct DirectoryChange {
    enum Kind { kCreate, kRename, kRemove } kind;
    std::string name;            // created, renamed or removed
    std::string to;              // of a rename
    std::shared_ptr<Node> node;  // of a creation
  };

  // Whether the entry `name` is still held open by another program (and counts the try).
  bool RefusesAsBusy(const std::string& name);

  // Sets a name on the disk as the test sets it, at once.
  void SetOnDisk(const std::string& name, std::shared_ptr<Node> node);

  std::map<std::string, std::shared_ptr<Node>> entries_;
  // The directory as its last flush left it, and the changes made since.
  std::map<std::string, std::shared_ptr<Node>> flushed_entries_;
  std::vector<DirectoryChange> unflushed_changes_;
};

// What the chosen call does instead of its work.
enum class FaultKind {
  kFail,              // nothing done; the failure is returned
  kPartThenFail,      // a read or write moves part of its bytes (up to a 4096-byte file offset
                      // boundary past the middle, as a kernel stops), then the failure is returned
  kShortWithoutError  // a read or write moves part of its bytes and reports no error
};

struct Fault {
  std::uint64_t at = 0;  // 1-based number of the call that fails; 0 means none does
  platform::ErrorKind error = platform::ErrorKind::kNone;  // kNone: a device error
  FaultKind kind = FaultKind::kFail;
};

// The power goes just before operation `at` (1-based; 0 means never): that call never happens.
struct PowerCut {
  std::uint64_t at = 0;
  std::uint64_t seed = 0;  // for MemoryFileSystem::AfterPowerCut
};

// Passes every call on to `inner`, counting each FileSystem and File call as one operation and
// logging it, runs the test's hook before it, and makes operation `fault.at` fail.
class FaultyFileSystem final : public platform::FileSystemWrapper {
 public:
  explicit FaultyFileSystem(platform::FileSystem& inner, Fault fault = {})
      : FileSystemWrapper(inner), fault_(fault) {}

  // A rename that this fails (a fault, or the hook's failure) removes its target first, as an
  // SMB client does.
  bool failed_renames_remove_target = false;

  // Cuts the power of `disk` (the file system under this one) as `cut` says: what the disk then
  // holds is kept for disk_after_power_cut(), and from that operation on every call fails as on
  // a machine that has stopped, so that the run ends at once and nothing it does on its way out
  // reaches the disk that is kept.
  void CutPower(const MemoryFileSystem& disk, PowerCut cut) {
    power_cut_disk_ = &disk;
    power_cut_ = cut;
  }
  // The disk as the power cut left it; empty when the cut never came.
  std::unique_ptr<MemoryFileSystem> disk_after_power_cut() { return std::move(after_power_cut_); }
  bool power_cut() const { return counter_->power_went_; }

  // Runs before each call with its log line, so that a test can play another program at the
  // exact moment a race needs. A failure it gives is the call's result instead (a file being
  // closed is closed all the same, as on Linux).
  std::function<platform::Status(const std::string& call)> before_call;

  // Just before operation `at` (1-based; 0 means never), another program saves `content` whole
  // over `name` of `disk` (the file system under this one) by a rename, as the game saves its
  // user file while a run goes on.
  struct Save {
    MemoryFileSystem* disk = nullptr;
    std::uint64_t at = 0;
    std::string name;
    MemoryBytes content;
  };
  Save save_by_rename;

  std::uint64_t operations() const { return operations_; }
  bool fault_fired() const { return fired_; }
  // The calls in order, e.g. "list .", "open Quizet.usr", "write RANKWELL.TMP 0+239" (a read or
  // a write with its offset and length).
  const std::vector<std::string>& log() const { return log_; }

  platform::Status ListDirectory(const std::string& directory,
                                 std::vector<std::string>& names) override;
  platform::Status Inspect(const std::string& path, platform::EntryInfo& info) override;
  platform::Status CheckWritable(const std::string& path) override;
  platform::Status OpenExisting(const std::string& path,
                                std::unique_ptr<platform::File>& file) override;
  platform::Status OpenForReading(const std::string& path,
                                  std::unique_ptr<platform::File>& file) override;
  platform::Status OpenNoLink(const std::string& path, bool writable,
                              std::unique_ptr<platform::File>& file) override;
  platform::Status CreateExclusive(const std::string& path, std::uint32_t mode,
                                   std::unique_ptr<platform::File>& file) override;
  platform::Status Rename(const std::string& from, const std::string& to) override;
  platform::Status Remove(const std::string& path) override;
  platform::Status FlushDirectory(const std::string& directory) override;
  platform::Status TryLockDirectory() override;
  void UnlockDirectory() override;
  // The directory given is counted, logged and failed like this one, in the same count.
  platform::Status OpenDirectoryOf(const std::string& path,
                                   std::unique_ptr<platform::FileSystem>& directory,
                                   std::string& leaf) override;

  // Counts and logs one operation and runs the hook; true when it is to fail with failure().
  bool Step(const std::string& call);
  const platform::Status& failure() const { return counter_->failure_; }
  // Whether that failure is the chosen fault (rather than the hook's).
  bool failure_is_the_fault() const { return counter_->failure_is_the_fault_; }
  const Fault& fault() const { return counter_->fault_; }

 private:
  // A directory opened through `counter`, counted with it.
  FaultyFileSystem(FaultyFileSystem& counter, std::unique_ptr<platform::FileSystem> inner)
      : FileSystemWrapper(*inner), owned_inner_(std::move(inner)), counter_(&counter) {}

  std::unique_ptr<platform::FileSystem> owned_inner_;
  FaultyFileSystem* counter_ = this;

  // Wraps a file that was opened, so that its calls are counted too.
  platform::Status Wrap(const std::string& path, platform::Status opened,
                        std::unique_ptr<platform::File>& file);

  Fault fault_;
  const MemoryFileSystem* power_cut_disk_ = nullptr;
  PowerCut power_cut_;
  bool power_went_ = false;
  std::unique_ptr<MemoryFileSystem> after_power_cut_;
  std::uint64_t operations_ = 0;
  bool fired_ = false;
  platform::Status failure_;
  bool failure_is_the_fault_ = false;
  std::vector<std::string> log_;
};

// Keeps what the run writes; clearing the screen is noted as nothing. Standard error goes to a
// log unless the test says it is a terminal.
class RecordingConsole final : public platform::Console {
 public:
  std::string text;
  std::string error_text;
  bool error_is_terminal = false;
  void Clear() override {}
  void Write(std::string_view part) override { text += part; }
  void WriteError(std::string_view part) override { error_text += part; }
  bool ErrorIsTerminal() override { return error_is_terminal; }
};

// Breaks on the test's terms. A pause never sleeps: it only counts, and after `pauses_allowed`
// pauses the break comes, so that a run waiting on a lock that nobody will free still ends.
class FakeBreakWatch final : public platform::BreakWatch {
 public:
  // The break is requested once `files` has counted this many operations (0: never).
  const FaultyFileSystem* files = nullptr;
  std::uint64_t break_at_operation = 0;
  std::uint64_t pauses_allowed = 3;
  std::uint64_t pauses = 0;

  bool Requested() override;
  bool PauseUnlessBreak(std::chrono::milliseconds pause) override;

 private:
  bool requested_ = false;
};

// Breaks when the script says so; pauses take no time, they are only recorded.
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

}  // namespace rankwell::testing
