#include "support/memory_file_system.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace rankwell::testing {

using platform::ErrorKind;
using platform::Status;

namespace {

using platform::EntryKind;

// Bounds the loop in Follow: it looks at 40 entries at most, so 39 links ending at a file still
// resolve, while 40 links in a row, or a loop of links, give kOther.
constexpr int kMaxLinkHops = 40;
constexpr std::uint64_t kPageSize = 4096;

// The first number is the same for all nodes, so the serial alone tells two files apart.
// AfterPowerCut copies the serial, so a file keeps its identity on the disk it builds.
platform::FileIdentity IdentityOf(const MemoryFileSystem::Node& node) {
  return {1, node.serial};
}

class MemoryFile final : public platform::File {
 public:
  MemoryFile(std::shared_ptr<MemoryFileSystem::Node> node, bool privileged, bool writable,
             MemoryFileSystem& owner)
      : node_(std::move(node)),
        privileged_(privileged),
        writable_(writable),
        attributes_(owner.attributes),
        owner_(owner) {
    ++node_->open_files;
  }
  ~MemoryFile() override { Release(); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  Status TryLock() override {
    if (!node_) return Status(ErrorKind::kOther);
    // Asked before the node's flag, since that flag is also set by this handle's own lock and
    // would make it block itself. Locks do not nest: after two successful tries one Close frees
    // the lock.
    if (holds_lock_) return Status();
    if (node_->locked) return Status(ErrorKind::kWouldBlock);
    node_->locked = holds_lock_ = true;
    return Status();
  }

  Status ReadAt(std::uint64_t offset, void* buffer, std::size_t length,
                std::size_t& transferred) override {
    transferred = 0;
    if (!node_) return Status(ErrorKind::kOther);
    if (direct_) return NotDirect();
    const MemoryBytes& bytes = node_->bytes;
    if (offset >= bytes.size()) return Status();
    transferred = static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes.size() - offset));
    std::memcpy(buffer, bytes.data() + offset, transferred);
    return Status();
  }

  Status WriteAt(std::uint64_t offset, const void* buffer, std::size_t length,
                 std::size_t& transferred) override {
    transferred = 0;
    if (!node_) return Status(ErrorKind::kOther);
    if (!writable_) return Status(ErrorKind::kAccessDenied);  // as both systems refuse it
    if (direct_) {
      constexpr std::size_t kAlign = platform::File::kDirectAlignment;
      if (offset % kAlign != 0 || length % kAlign != 0 ||
          reinterpret_cast<std::uintptr_t>(buffer) % kAlign != 0) {
        return NotDirect();
      }
      ++owner_.direct_writes_made;
      owner_.direct_bytes_written += length;
    }
    MemoryBytes& bytes = node_->bytes;
    if (bytes.size() < offset + length) bytes.resize(static_cast<std::size_t>(offset + length));
    if (length > 0) {
      std::memcpy(bytes.data() + offset, buffer, length);
      const auto* from = static_cast<const std::uint8_t*>(buffer);
      node_->unflushed.push_back({offset, MemoryBytes(from, from + length)});
    }
    transferred = length;
    return Status();
  }

  Status Size(std::uint64_t& size) override {
    if (!node_) return Status(ErrorKind::kOther);
    size = node_->bytes.size();
    return Status();
  }

  Status Identify(platform::FileIdentity& identity) override {
    if (!node_) return Status(ErrorKind::kOther);
    identity = IdentityOf(*node_);
    return Status();
  }

  Status SetMode(std::uint32_t mode) override {
    if (!node_) return Status(ErrorKind::kOther);
    if (!writable_) return Status(ErrorKind::kAccessDenied);  // as both systems refuse it
    if (attributes_ == Attributes::kNotSupported) return Status(ErrorKind::kNotSupported);
    if (attributes_ == Attributes::kIgnored) return Status();
    node_->mode = mode & 07777;
    return Status();
  }

  Status SetOwner(std::uint32_t owner, std::uint32_t group) override {
    if (!node_) return Status(ErrorKind::kOther);
    if (!writable_) return Status(ErrorKind::kAccessDenied);  // as both systems refuse it
    if (attributes_ == Attributes::kNotSupported) return Status(ErrorKind::kNotSupported);
    if (attributes_ == Attributes::kIgnored) {
      const bool changes = (owner != platform::File::kKeepOwner && owner != node_->owner) ||
                           (group != platform::File::kKeepOwner && group != node_->group);
      return changes ? Status(ErrorKind::kAccessDenied) : Status();
    }
    // As on Linux: only a privileged caller gives a file to another owner.
    if (!privileged_ && owner != platform::File::kKeepOwner && owner != node_->owner)
      return Status(ErrorKind::kAccessDenied);
    if (owner != platform::File::kKeepOwner) node_->owner = owner;
    if (group != platform::File::kKeepOwner) node_->group = group;
    return Status();
  }

  Status Flush() override {
    if (!node_) return Status(ErrorKind::kOther);
    // A count of 1 means that no power-cut copy shares the flushed content, so it can be
    // overwritten in place. Otherwise a new vector is made and the other holders keep the content
    // they had.
    if (node_->flushed.use_count() == 1) {
      *node_->flushed = node_->bytes;
    } else {
      node_->flushed = std::make_shared<MemoryBytes>(node_->bytes);
    }
    // These writes are now part of the flushed content. If they stayed listed, a power cut could
    // replay an older write without the newer one over the same sector and bring back data that
    // the flush had replaced.
    node_->unflushed.clear();
    return Status();
  }

  Status Close() override {
    if (!node_) return Status(ErrorKind::kOther);
    Release();
    return Status();
  }

  bool BeginDirectWrites() override {
    if (!node_ || owner_.direct_writes == MemoryFileSystem::DirectWrites::kRefused) return false;
    direct_ = true;
    return true;
  }
  void EndDirectWrites() override { direct_ = false; }

 private:
  using Attributes = MemoryFileSystem::Attributes;

  // What Linux answers to a call that O_DIRECT does not allow.
  static Status NotDirect() {
    return Status(ErrorKind::kOther, 22, "Invalid argument (a call out of direct alignment)");
  }

  void Release() {
    if (!node_) return;
    if (holds_lock_) node_->locked = false;
    holds_lock_ = false;
    if (--node_->open_files == 0) node_->held_after_close = owner_.late_release_tries;
    node_.reset();
  }

  std::shared_ptr<MemoryFileSystem::Node> node_;
  bool privileged_;
  bool writable_;
  Attributes attributes_;
  MemoryFileSystem& owner_;
  bool holds_lock_ = false;
  bool direct_ = false;
};

// A read or write cut short as a kernel cuts one: at a page boundary of the file offset, past the
// middle of the request; nothing at all when the request lies within one page.
std::size_t PartOf(std::uint64_t offset, std::size_t length) {
  // The middle of the request is rounded down to a page boundary. Offset 1000 and length 10000
  // give middle 6000 and boundary 4096, so 3096 bytes move. Offset 100 and length 200 give middle
  // 200 and boundary 0, which is not past the offset, so nothing moves.
  const std::uint64_t middle = offset + length / 2;
  const std::uint64_t boundary = middle / kPageSize * kPageSize;
  return boundary > offset ? static_cast<std::size_t>(boundary - offset) : 0;
}

// What a failing call returns: the chosen kind, else a device error.
Status ErrorOf(const Fault& fault) {
  return Status(fault.error != ErrorKind::kNone ? fault.error : ErrorKind::kDeviceError);
}

// Puts Step in front of the calls of one open file. It keeps a reference to the file system that
// opened it, which must therefore live longer. The name in its log lines is the path it was opened
// with, and a later rename does not change it.
class FaultyFile final : public platform::FileWrapper {
 public:
  FaultyFile(FaultyFileSystem& owner, std::unique_ptr<platform::File> inner, std::string name)
      : FileWrapper(std::move(inner)), owner_(owner), name_(std::move(name)) {}

  Status ReadAt(std::uint64_t offset, void* buffer, std::size_t length,
                std::size_t& transferred) override {
    // Set before Step, so that a call failing without any work reports 0 bytes and not a count
    // left by an earlier call.
    transferred = 0;
    if (!owner_.Step("read " + name_ + " " + std::to_string(offset) + "+" +
                     std::to_string(length))) {
      return target().ReadAt(offset, buffer, length, transferred);
    }
    // Cut decides how much to move and calls back with that smaller length. The buffer and the
    // offset stay the same, so the part moved is the beginning of the request.
    return Cut(offset, length, transferred, [&](std::size_t part, std::size_t& moved) {
      return target().ReadAt(offset, buffer, part, moved);
    });
  }

  Status WriteAt(std::uint64_t offset, const void* buffer, std::size_t length,
                 std::size_t& transferred) override {
    transferred = 0;
    if (!owner_.Step("write " + name_ + " " + std::to_string(offset) + "+" +
                     std::to_string(length))) {
      return target().WriteAt(offset, buffer, length, transferred);
    }
    return Cut(offset, length, transferred, [&](std::size_t part, std::size_t& moved) {
      return target().WriteAt(offset, buffer, part, moved);
    });
  }

  Status Size(std::uint64_t& size) override {
    if (owner_.Step("size " + name_)) return owner_.failure();
    return FileWrapper::Size(size);
  }
  Status Identify(platform::FileIdentity& identity) override {
    if (owner_.Step("identify " + name_)) return owner_.failure();
    return FileWrapper::Identify(identity);
  }
  Status SetMode(std::uint32_t mode) override {
    if (owner_.Step("chmod " + name_)) return owner_.failure();
    return FileWrapper::SetMode(mode);
  }
  Status TryLock() override {
    if (owner_.Step("lock " + name_)) return owner_.failure();
    return FileWrapper::TryLock();
  }
  Status SetOwner(std::uint32_t owner, std::uint32_t group) override {
    if (owner_.Step("chown " + name_)) return owner_.failure();
    return FileWrapper::SetOwner(owner, group);
  }
  Status Flush() override {
    if (owner_.Step("sync " + name_)) return owner_.failure();
    return FileWrapper::Flush();
  }
  Status Close() override {
    // As on Linux, the handle is gone even when closing reports an error.
    const Status closed = FileWrapper::Close();
    // Step runs after the real close here, so the hook sees the file already closed and its lock
    // already free.
    if (owner_.Step("close " + name_)) return owner_.failure();
    return closed;
  }

 private:
  // A failure the test's hook chose moves nothing; the fault's kind says what a fault does.
  template <typename Move>
  Status Cut(std::uint64_t offset, std::size_t length, std::size_t& transferred, Move move) {
    // The fault's kind applies only when the chosen fault is what failed this call. A failure from
    // the hook or from the power cut counts as kFail, even if the fault was set up to move a part.
    const FaultKind kind = owner_.failure_is_the_fault() ? owner_.fault().kind : FaultKind::kFail;
    if (kind == FaultKind::kFail) return owner_.failure();
    const std::size_t part = PartOf(offset, length);
    if (part > 0) {
      // An error from the file below is returned ahead of the planned one, with whatever count
      // that file reported.
      if (const Status moved = move(part, transferred); !moved.ok()) return moved;
    }
    // With a part of 0, kShortWithoutError gives success and 0 bytes moved, which a caller that
    // loops until all is written has to cope with.
    return kind == FaultKind::kPartThenFail ? owner_.failure() : Status();
  }

  FaultyFileSystem& owner_;
  std::string name_;
};

}  // namespace

// --- the directory in memory ---------------------------------------------------------------

void MemoryFileSystem::AddFile(const std::string& name, MemoryBytes content, std::uint32_t mode) {
  auto node = std::make_shared<Node>();
  node->bytes = std::move(content);
  node->flushed = std::make_shared<MemoryBytes>(node->bytes);
  node->mode = attributes == Attributes::kKept ? mode : mount_mode;
  SetOnDisk(name, std::move(node));
}

// Puts one node under the name in both the live and the flushed directory and records no change to
// replay. A node already under that name is replaced, though files open on it keep it.
void MemoryFileSystem::SetOnDisk(const std::string& name, std::shared_ptr<Node> node) {
  // The pointer is copied first and moved afterwards; the other way round the flushed directory
  // would get a null node.
  flushed_entries_[name] = node;
  entries_[name] = std::move(node);
}

void MemoryFileSystem::SaveByRename(const std::string& name, MemoryBytes content) {
  const auto old = entries_.find(name);
  AddFile(name, std::move(content), old != entries_.end() ? old->second->mode : 0644);
}

void MemoryFileSystem::AddDirectory(const std::string& name) {
  auto node = std::make_shared<Node>();
  node->kind = EntryKind::kDirectory;
  node->mode = 0755;
  SetOnDisk(name, std::move(node));
}

void MemoryFileSystem::AddSymlink(const std::string& name, const std::string& target,
                                  std::uint32_t owner) {
  auto node = std::make_shared<Node>();
  node->kind = EntryKind::kOther;
  node->is_symlink = true;
  // Stored as plain text and resolved when the link is followed, so the target may be missing or
  // be added later.
  node->target = target;
  node->mode = 0777;
  node->owner = owner;
  SetOnDisk(name, std::move(node));
}

// Takes the name from both directories and leaves a missing name alone. Files already open on the
// node go on working.
void MemoryFileSystem::Delete(const std::string& name) {
  entries_.erase(name);
  flushed_entries_.erase(name);
}

void MemoryFileSystem::SetMode(const std::string& name, std::uint32_t mode) {
  const auto found = entries_.find(name);
  if (found != entries_.end()) found->second->mode = mode & 07777;
}

void MemoryFileSystem::SetOwner(const std::string& name, std::uint32_t owner,
                                std::uint32_t owners_group) {
  const auto found = entries_.find(name);
  if (found == entries_.end()) return;
  found->second->owner = owner;
  found->second->group = owners_group;
}

std::optional<std::uint32_t> MemoryFileSystem::ModeOf(const std::string& name) const {
  const auto found = entries_.find(name);
  if (found == entries_.end()) return std::nullopt;
  return found->second->mode;
}

std::optional<platform::FileIdentity> MemoryFileSystem::FileIdentityOf(const std::string& name) {
  platform::EntryInfo info;
  if (!Inspect(name, info).ok()) return std::nullopt;
  return info.identity;
}

std::map<std::string, MemoryBytes> MemoryFileSystem::Snapshot() const {
  std::map<std::string, MemoryBytes> snapshot;
  // Shows the live state, with writes and directory changes that no flush has reached. To see what
  // a power cut leaves, take the snapshot of the file system that AfterPowerCut gives.
  for (const auto& [name, node] : entries_) {
    if (node->is_symlink) {
      const std::string text = "->" + node->target;
      snapshot[name] = MemoryBytes(text.begin(), text.end());
    } else if (node->kind == EntryKind::kDirectory) {
      snapshot[name] = MemoryBytes{'<', 'd', 'i', 'r', '>'};
    } else {
      snapshot[name] = node->bytes;
    }
  }
  return snapshot;
}

bool MemoryFileSystem::IsRoot(const std::string& path) {
  return path == "." || path == "./" || path == kRoot || path == std::string(kRoot) + "/";
}

// Works on the text alone, so the name need not exist. "./a" and "/game/a" both become "a";
// "../a", "sub/a" and "/etc/a" still hold a slash after the prefixes are taken off and give
// kNotFound.
Status MemoryFileSystem::NameOf(const std::string& path, std::string& name) {
  name = path;
  while (name.compare(0, 2, "./") == 0) name.erase(0, 2);
  const std::string root_prefix = std::string(kRoot) + "/";
  if (name.compare(0, root_prefix.size(), root_prefix) == 0) name.erase(0, root_prefix.size());
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return Status(ErrorKind::kNotFound);
  }
  return Status();
}

// Success does not mean that the entry exists: a missing name ends the walk too. Callers look the
// final name up again and choose their own answer when it is not there.
Status MemoryFileSystem::Follow(const std::string& name, std::string& final_name) const {
  final_name = name;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    const auto found = entries_.find(final_name);
    if (found == entries_.end() || !found->second->is_symlink) return Status();
    // Checked before the target is read, so a link of another user is refused with kAccessDenied
    // even when it leads nowhere.
    if (!Trusts(*found->second)) return Status(ErrorKind::kAccessDenied);
    std::string next;
    // Each hop goes through NameOf again, so a target outside the directory ends the walk with
    // kNotFound.
    if (!NameOf(found->second->target, next).ok()) return Status(ErrorKind::kNotFound);
    final_name = next;
  }
  return Status(ErrorKind::kOther);
}

Status MemoryFileSystem::FollowPath(const std::string& path, std::string& final_name) const {
  std::string name;
  if (const Status failure = NameOf(path, name); !failure.ok()) return failure;
  return Follow(name, final_name);
}

Status MemoryFileSystem::ListDirectory(const std::string& directory,
                                       std::vector<std::string>& names) {
  // Cleared first, so that a refused directory leaves an empty list. The names come in the map's
  // sorted order, and links are listed under their own names.
  names.clear();
  if (!IsRoot(directory)) return Status(ErrorKind::kNotFound);
  for (const auto& [name, node] : entries_) names.push_back(name);
  return Status();
}

// Fails only when the path leaves the directory or the entry itself is missing. Trouble further
// along a link is not a failure: the call succeeds with is_symlink set and the other fields at
// their defaults, apart from link_refused.
Status MemoryFileSystem::Inspect(const std::string& path, platform::EntryInfo& info) {
  info = platform::EntryInfo{};
  if (IsRoot(path)) {
    info.kind = EntryKind::kDirectory;
    info.mode = directory_mode;
    info.owner = directory_owner;
    info.group = directory_group;
    return Status();
  }
  std::string name;
  if (const Status failure = NameOf(path, name); !failure.ok()) return failure;
  const auto found = entries_.find(name);
  if (found == entries_.end()) return Status(ErrorKind::kNotFound);
  info.is_symlink = found->second->is_symlink;
  std::string final_name;
  if (const Status followed = Follow(name, final_name); !followed.ok()) {
    // Separates a link refused for its owner from one that loops or leads out of the directory;
    // those two look like a dangling link.
    info.link_refused = followed.kind() == ErrorKind::kAccessDenied;
    return Status();  // a loop reads as a dangling link
  }
  const auto target = entries_.find(final_name);
  if (target == entries_.end()) return Status();  // dangling: kOther, size 0
  // From here on the values are those of the link's target, while is_symlink still describes the
  // entry that was asked for.
  info.kind = target->second->kind;
  info.size = target->second->kind == EntryKind::kRegular ? target->second->bytes.size() : 0;
  info.mode = target->second->mode;
  info.owner = target->second->owner;
  info.group = target->second->group;
  info.identity = IdentityOf(*target->second);
  return Status();
}

Status MemoryFileSystem::CheckWritable(const std::string& path) {
  if (IsRoot(path)) return Status();
  std::string final_name;
  if (const Status failure = FollowPath(path, final_name); !failure.ok()) return failure;
  const auto found = entries_.find(final_name);
  if (found == entries_.end()) return Status(ErrorKind::kNotFound);
  // Only the owner's write bit counts, whoever owns the file: mode 0464 is refused to an
  // unprivileged caller although its group may write.
  if (!privileged && (found->second->mode & 0200) == 0) return Status(ErrorKind::kAccessDenied);
  return Status();
}

Status MemoryFileSystem::OpenExisting(const std::string& path,
                                      std::unique_ptr<platform::File>& file) {
  if (IsRoot(path)) return Status(ErrorKind::kIsDirectory);
  std::string final_name;
  if (const Status failure = FollowPath(path, final_name); !failure.ok()) return failure;
  const auto found = entries_.find(final_name);
  if (found == entries_.end()) return Status(ErrorKind::kNotFound);
  if (found->second->kind == EntryKind::kDirectory) return Status(ErrorKind::kIsDirectory);
  if (!privileged && (found->second->mode & 0600) != 0600) return Status(ErrorKind::kAccessDenied);
  if (RefusesAsBusy(final_name)) return Status(ErrorKind::kBusy);
  file = std::make_unique<MemoryFile>(found->second, privileged, true, *this);
  return Status();
}

Status MemoryFileSystem::OpenForReading(const std::string& path,
                                        std::unique_ptr<platform::File>& file) {
  if (IsRoot(path)) return Status(ErrorKind::kIsDirectory);
  std::string final_name;
  if (const Status failure = FollowPath(path, final_name); !failure.ok()) return failure;
  const auto found = entries_.find(final_name);
  if (found == entries_.end()) return Status(ErrorKind::kNotFound);
  if (found->second->kind == EntryKind::kDirectory) return Status(ErrorKind::kIsDirectory);
  if (!privileged && (found->second->mode & 0400) == 0) return Status(ErrorKind::kAccessDenied);
  if (RefusesAsBusy(final_name)) return Status(ErrorKind::kBusy);
  file = std::make_unique<MemoryFile>(found->second, privileged, false, *this);
  return Status();
}

Status MemoryFileSystem::OpenNoLink(const std::string& path, bool writable,
                                    std::unique_ptr<platform::File>& file) {
  if (IsRoot(path)) return Status(ErrorKind::kIsDirectory);
  std::string name;
  if (const Status failure = NameOf(path, name); !failure.ok()) return failure;
  const auto found = entries_.find(name);
  if (found != entries_.end() && found->second->is_symlink) return Status(ErrorKind::kIsLink);
  return writable ? OpenExisting(name, file) : OpenForReading(name, file);
}

Status MemoryFileSystem::CreateExclusive(const std::string& path, std::uint32_t mode,
                                         std::unique_ptr<platform::File>& file) {
  if (IsRoot(path)) return Status(ErrorKind::kAlreadyExists);
  std::string name;
  if (const Status failure = NameOf(path, name); !failure.ok()) return failure;
  if (entries_.count(name) != 0) return Status(ErrorKind::kAlreadyExists);
  auto node = std::make_shared<Node>();
  node->mode = attributes == Attributes::kKept ? mode & ~umask & 07777 : mount_mode;
  entries_[name] = node;
  unflushed_changes_.push_back({DirectoryChange::kCreate, name, "", node});
  file = std::make_unique<MemoryFile>(node, privileged, true, *this);
  return Status();
}

Status MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  std::string from_name;
  std::string to_name;
  if (const Status failure = NameOf(from, from_name); !failure.ok()) return failure;
  if (const Status failure = NameOf(to, to_name); !failure.ok()) return failure;
  const auto source = entries_.find(from_name);
  if (source == entries_.end()) return Status(ErrorKind::kNotFound);
  if (from_name == to_name) return Status();
  if (entries_.count(to_name) != 0 && RefusesAsBusy(to_name)) return Status(ErrorKind::kBusy);
  if (open_files_pinned && source->second->open_files > 0) {
    if (entries_.erase(to_name) != 0) {
      unflushed_changes_.push_back({DirectoryChange::kRemove, to_name, "", nullptr});
    }
    return Status(ErrorKind::kBusy);
  }
  const auto destination = entries_.find(to_name);
  if (destination != entries_.end() && !destination->second->is_symlink &&
      destination->second->kind == EntryKind::kDirectory &&
      source->second->kind != EntryKind::kDirectory) {
    return Status(ErrorKind::kIsDirectory);
  }
  std::shared_ptr<Node> node = source->second;
  entries_.erase(source);
  entries_[to_name] = std::move(node);
  unflushed_changes_.push_back({DirectoryChange::kRename, from_name, to_name, nullptr});
  return Status();
}

Status MemoryFileSystem::Remove(const std::string& path) {
  std::string name;
  if (const Status failure = NameOf(path, name); !failure.ok()) return failure;
  const auto found = entries_.find(name);
  if (found == entries_.end()) return Status(ErrorKind::kNotFound);
  if (!found->second->is_symlink && found->second->kind == EntryKind::kDirectory)
    return Status(ErrorKind::kIsDirectory);
  if (open_files_pinned && found->second->open_files > 0) return Status(ErrorKind::kBusy);
  if (found->second->held_after_close > 0) {
    --found->second->held_after_close;
    return Status(ErrorKind::kBusy);
  }
  entries_.erase(found);
  unflushed_changes_.push_back({DirectoryChange::kRemove, name, "", nullptr});
  return Status();
}

Status MemoryFileSystem::FlushDirectory(const std::string& directory) {
  if (!IsRoot(directory)) return Status(ErrorKind::kNotFound);
  // Copies names and node pointers, not contents. A file whose name is now on the disk can still
  // lose its unflushed writes.
  flushed_entries_ = entries_;
  // Has to go with the copy above, or a power cut would replay changes that the flushed directory
  // already holds.
  unflushed_changes_.clear();
  return Status();
}

std::unique_ptr<MemoryFileSystem> MemoryFileSystem::AfterPowerCut(std::uint64_t seed) const {
  std::mt19937_64 random(seed);
  auto disk = std::make_unique<MemoryFileSystem>();
  disk->privileged = privileged;
  disk->umask = umask;
  disk->user = user;
  disk->directory_owner = directory_owner;
  disk->directory_group = directory_group;
  disk->directory_mode = directory_mode;
  disk->administrator = administrator;
  disk->identity_failure = identity_failure;
  disk->attributes = attributes;
  disk->mount_mode = mount_mode;
  disk->open_files_pinned = open_files_pinned;
  disk->late_release_tries = late_release_tries;
  disk->direct_writes = direct_writes;
  disk->busy = busy;
  disk->kind = kind;

  // The directory: as flushed, then the changes since, as far as the disk got with them.
  std::map<std::string, std::shared_ptr<Node>> names = flushed_entries_;
  const std::size_t changes_kept =
      std::uniform_int_distribution<std::size_t>(0, unflushed_changes_.size())(random);
  for (std::size_t i = 0; i < changes_kept; ++i) {
    const DirectoryChange& change = unflushed_changes_[i];
    if (change.kind == DirectoryChange::kCreate) {
      names[change.name] = change.node;
    } else if (change.kind == DirectoryChange::kRename) {
      const auto source = names.find(change.name);
      if (source == names.end()) continue;
      std::shared_ptr<Node> node = source->second;
      names.erase(source);
      names[change.to] = std::move(node);
    } else {
      names.erase(change.name);
    }
  }

  // Each file: as flushed, with each sector of each later write there or not.
  std::bernoulli_distribution sector_kept(0.5);
  std::map<const Node*, std::shared_ptr<Node>> survivors;
  for (const auto& [name, old_node] : names) {
    std::shared_ptr<Node>& node = survivors[old_node.get()];
    if (!node) {
      node = std::make_shared<Node>();
      node->kind = old_node->kind;
      node->is_symlink = old_node->is_symlink;
      node->target = old_node->target;
      node->mode = old_node->mode;
      node->owner = old_node->owner;
      node->group = old_node->group;
      node->serial = old_node->serial;  // the same inode after the restart
      node->bytes = *old_node->flushed;
      bool written = false;  // a sector of a later write kept
      for (const UnflushedWrite& write : old_node->unflushed) {
        const std::uint64_t end = write.offset + write.bytes.size();
        for (std::uint64_t from = write.offset; from < end;) {
          const std::uint64_t to = std::min(end, (from / kSectorSize + 1) * kSectorSize);
          if (sector_kept(random)) {
            written = true;
            if (node->bytes.size() < to) node->bytes.resize(static_cast<std::size_t>(to));
            std::copy(write.bytes.begin() + static_cast<std::ptrdiff_t>(from - write.offset),
                      write.bytes.begin() + static_cast<std::ptrdiff_t>(to - write.offset),
                      node->bytes.begin() + static_cast<std::ptrdiff_t>(from));
          }
          from = to;
        }
      }
      // What the disk holds is flushed after the restart: the old flushed content itself when no
      // later write was kept.
      node->flushed = written ? std::make_shared<MemoryBytes>(node->bytes) : old_node->flushed;
    }
    disk->SetOnDisk(name, node);
  }
  return disk;
}

bool MemoryFileSystem::RefusesAsBusy(const std::string& name) {
  const auto held = busy.find(name);
  if (held == busy.end() || held->second == 0) return false;
  --held->second;
  return true;
}

Status MemoryFileSystem::TryLockDirectory() {
  // A lock already held succeeds without using up a busy try. With run_lock_busy_tries at 2, the
  // first two calls give kWouldBlock and the third takes the lock.
  if (run_lock_held) return Status();
  if (run_lock_busy_tries > 0) {
    --run_lock_busy_tries;
    return Status(ErrorKind::kWouldBlock);
  }
  run_lock_held = true;
  return Status();
}

void MemoryFileSystem::UnlockDirectory() {
  run_lock_held = false;
}

Status MemoryFileSystem::OpenDirectoryOf(const std::string& path,
                                         std::unique_ptr<platform::FileSystem>& directory,
                                         std::string& leaf) {
  // The leaf is the name after the links, not the one in the path, and it need not exist. The
  // handle made below refers to this object, which must outlive it.
  if (const Status followed = FollowPath(path, leaf); !followed.ok()) return followed;
  // This directory once more, under another handle, as a link into it gives it.
  directory = std::make_unique<platform::FileSystemWrapper>(*this);
  return Status();
}

bool MemoryFileSystem::Trusts(const Node& link) const {
  // The link's own owner decides, not the target's, and privileged makes no difference. For user
  // 1000, links of 1000 and of root are followed and those of 1001 are refused.
  return link.owner == user || link.owner == 0;
}

// --- the failing wrapper -------------------------------------------------------------------

bool FaultyFileSystem::Step(const std::string& call) {
  if (counter_ != this) return counter_->Step(call);
  ++operations_;
  log_.push_back(call);
  failure_ = Status();
  failure_is_the_fault_ = false;
  if (power_cut_.at != 0 && operations_ >= power_cut_.at) {
    // The machine has stopped: nothing more reaches the disk.
    if (!power_went_) after_power_cut_ = power_cut_disk_->AfterPowerCut(power_cut_.seed);
    power_went_ = true;
    failure_ = Status(ErrorKind::kDeviceError);
    return true;
  }
  if (save_by_rename.disk != nullptr && operations_ == save_by_rename.at) {
    save_by_rename.disk->SaveByRename(save_by_rename.name, save_by_rename.content);
  }
  if (before_call) failure_ = before_call(call);
  if (failure_.ok() && fault_.at != 0 && operations_ == fault_.at) {
    fired_ = true;
    failure_is_the_fault_ = true;
    failure_ = ErrorOf(fault_);
  }
  return !failure_.ok();
}

Status FaultyFileSystem::ListDirectory(const std::string& directory,
                                       std::vector<std::string>& names) {
  if (Step("list " + directory)) {
    names.clear();
    return failure();
  }
  return FileSystemWrapper::ListDirectory(directory, names);
}

Status FaultyFileSystem::Inspect(const std::string& path, platform::EntryInfo& info) {
  if (Step("inspect " + path)) return failure();
  return FileSystemWrapper::Inspect(path, info);
}

Status FaultyFileSystem::CheckWritable(const std::string& path) {
  if (Step("writable " + path)) return failure();
  return FileSystemWrapper::CheckWritable(path);
}

Status FaultyFileSystem::OpenExisting(const std::string& path,
                                      std::unique_ptr<platform::File>& file) {
  if (Step("open " + path)) return failure();
  // The file is passed by reference, so Wrap finds the opened file in it whatever order the
  // arguments are evaluated in.
  return Wrap(path, FileSystemWrapper::OpenExisting(path, file), file);
}

Status FaultyFileSystem::OpenForReading(const std::string& path,
                                        std::unique_ptr<platform::File>& file) {
  if (Step("open-to-read " + path)) return failure();
  return Wrap(path, FileSystemWrapper::OpenForReading(path, file), file);
}

// Logged as the open it stands for, so that a table of calls reads the same whichever open the
// run makes.
Status FaultyFileSystem::OpenNoLink(const std::string& path, bool writable,
                                    std::unique_ptr<platform::File>& file) {
  if (Step((writable ? "open " : "open-to-read ") + path)) return failure();
  return Wrap(path, FileSystemWrapper::OpenNoLink(path, writable, file), file);
}

Status FaultyFileSystem::CreateExclusive(const std::string& path, std::uint32_t mode,
                                         std::unique_ptr<platform::File>& file) {
  if (Step("create " + path)) return failure();
  return Wrap(path, FileSystemWrapper::CreateExclusive(path, mode, file), file);
}

Status FaultyFileSystem::Wrap(const std::string& path, Status opened,
                              std::unique_ptr<platform::File>& file) {
  // Wraps only a file that was really opened. On failure the caller's pointer stays as the call
  // below left it.
  if (opened.ok()) file = std::make_unique<FaultyFile>(*this, std::move(file), path);
  return opened;
}

Status FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  if (Step("rename " + from + " " + to)) {
    if (counter_->failed_renames_remove_target && !counter_->power_went_) {
      FileSystemWrapper::Remove(to);
    }
    return failure();
  }
  return FileSystemWrapper::Rename(from, to);
}

Status FaultyFileSystem::Remove(const std::string& path) {
  if (Step("remove " + path)) return failure();
  return FileSystemWrapper::Remove(path);
}

Status FaultyFileSystem::FlushDirectory(const std::string& directory) {
  if (Step("syncdir " + directory)) return failure();
  return FileSystemWrapper::FlushDirectory(directory);
}

Status FaultyFileSystem::TryLockDirectory() {
  if (Step("lockdir .")) return failure();
  return FileSystemWrapper::TryLockDirectory();
}

void FaultyFileSystem::UnlockDirectory() {
  // Logged but not counted, hooked or failed, as unlocking has no result to return. The log can
  // therefore hold more lines than operations() counts.
  counter_->log_.push_back("unlockdir .");
  FileSystemWrapper::UnlockDirectory();
}

Status FaultyFileSystem::OpenDirectoryOf(const std::string& path,
                                         std::unique_ptr<platform::FileSystem>& directory,
                                         std::string& leaf) {
  if (Step("dirof " + path)) return failure();
  // Held in a local, so that a failed call leaves the caller's directory pointer as it was.
  std::unique_ptr<platform::FileSystem> inner_directory;
  if (const Status opened = FileSystemWrapper::OpenDirectoryOf(path, inner_directory, leaf);
      !opened.ok()) {
    return opened;
  }
  // Uses counter_ and not this object, so a directory opened from an opened directory still
  // reports straight to the first one. The constructor is private, which std::make_unique could
  // not call.
  directory.reset(new FaultyFileSystem(*counter_, std::move(inner_directory)));
  return Status();
}

// --- breaks --------------------------------------------------------------------------------

bool FakeBreakWatch::Requested() {
  // The break is noticed when the run asks, not at the operation itself, and once noticed it stays
  // requested. Without files, or with break_at_operation at 0, it can come only from the pauses.
  if (!requested_ && files != nullptr && break_at_operation != 0 &&
      files->operations() >= break_at_operation) {
    requested_ = true;
  }
  return requested_;
}

bool FakeBreakWatch::PauseUnlessBreak(std::chrono::milliseconds /*pause*/) {
  // Counted before the test below, so with 3 pauses allowed the first two return false and the
  // third returns true, unless the operation count brings the break sooner.
  ++pauses;
  if (Requested()) return true;
  if (pauses >= pauses_allowed) requested_ = true;
  return requested_;
}

}  // namespace rankwell::testing
