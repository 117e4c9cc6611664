#include "support/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace rankwell::testing {
namespace {

using platform::EntryKind;

constexpr int kMaxLinkHops = 40;
constexpr std::uint64_t kPageSize = 4096;

platform::FileIdentity IdentityOf(const MemoryFileSystem::Node& node) {
  return {1, node.serial};
}

class MemoryFile final : public platform::File {
 public:
  MemoryFile(std::shared_ptr<MemoryFileSystem::Node> node, bool privileged)
      : node_(std::move(node)), privileged_(privileged) {}
  ~MemoryFile() override { Unlock(); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  int TryLock() override {
    if (!node_) return EBADF;
    if (holds_lock_) return 0;
    if (node_->locked) return EWOULDBLOCK;
    node_->locked = holds_lock_ = true;
    return 0;
  }

  int ReadAt(std::uint64_t offset, void* buffer, std::size_t length,
             std::size_t& transferred) override {
    transferred = 0;
    if (!node_) return EBADF;
    const MemoryBytes& bytes = node_->bytes;
    if (offset >= bytes.size()) return 0;
    transferred = static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes.size() - offset));
    std::memcpy(buffer, bytes.data() + offset, transferred);
    return 0;
  }

  int WriteAt(std::uint64_t offset, const void* buffer, std::size_t length,
              std::size_t& transferred) override {
    transferred = 0;
    if (!node_) return EBADF;
    MemoryBytes& bytes = node_->bytes;
    if (bytes.size() < offset + length) bytes.resize(static_cast<std::size_t>(offset + length));
    if (length > 0) std::memcpy(bytes.data() + offset, buffer, length);
    transferred = length;
    return 0;
  }

  int Size(std::uint64_t& size) override {
    if (!node_) return EBADF;
    size = node_->bytes.size();
    return 0;
  }

  int Identify(platform::FileIdentity& identity) override {
    if (!node_) return EBADF;
    identity = IdentityOf(*node_);
    return 0;
  }

  int SetMode(std::uint32_t mode) override {
    if (!node_) return EBADF;
    node_->mode = mode & 07777;
    return 0;
  }

  int SetOwner(std::uint32_t owner, std::uint32_t group) override {
    if (!node_) return EBADF;
    // As on Linux: only a privileged caller gives a file to another owner.
    if (!privileged_ && owner != platform::File::kKeepOwner && owner != node_->owner) return EPERM;
    if (owner != platform::File::kKeepOwner) node_->owner = owner;
    if (group != platform::File::kKeepOwner) node_->group = group;
    return 0;
  }

  int Flush() override { return node_ ? 0 : EBADF; }

  int Close() override {
    if (!node_) return EBADF;
    Unlock();
    node_.reset();
    return 0;
  }

 private:
  void Unlock() {
    if (holds_lock_ && node_) node_->locked = false;
    holds_lock_ = false;
  }

  std::shared_ptr<MemoryFileSystem::Node> node_;
  bool privileged_;
  bool holds_lock_ = false;
};

// A read or write cut short as a kernel cuts one: at a page boundary of the file offset, past the
// middle of the request; nothing at all when the request lies within one page.
std::size_t PartOf(std::uint64_t offset, std::size_t length) {
  const std::uint64_t middle = offset + length / 2;
  const std::uint64_t boundary = middle / kPageSize * kPageSize;
  return boundary > offset ? static_cast<std::size_t>(boundary - offset) : 0;
}

// What a failing call returns: the chosen errno, else EIO.
int ErrorOf(const Fault& fault) {
  return fault.error != 0 ? fault.error : EIO;
}

class FaultyFile final : public platform::File {
 public:
  FaultyFile(FaultyFileSystem& owner, std::unique_ptr<platform::File> inner, std::string name)
      : owner_(owner), inner_(std::move(inner)), name_(std::move(name)) {}

  int ReadAt(std::uint64_t offset, void* buffer, std::size_t length,
             std::size_t& transferred) override {
    transferred = 0;
    if (!owner_.Step("read " + name_)) return inner_->ReadAt(offset, buffer, length, transferred);
    return Cut(offset, length, transferred, [&](std::size_t part, std::size_t& moved) {
      return inner_->ReadAt(offset, buffer, part, moved);
    });
  }

  int WriteAt(std::uint64_t offset, const void* buffer, std::size_t length,
              std::size_t& transferred) override {
    transferred = 0;
    if (!owner_.Step("write " + name_ + " " + std::to_string(offset) + "+" +
                     std::to_string(length))) {
      return inner_->WriteAt(offset, buffer, length, transferred);
    }
    return Cut(offset, length, transferred, [&](std::size_t part, std::size_t& moved) {
      return inner_->WriteAt(offset, buffer, part, moved);
    });
  }

  int Size(std::uint64_t& size) override {
    if (owner_.Step("size " + name_)) return Error();
    return inner_->Size(size);
  }
  int Identify(platform::FileIdentity& identity) override {
    if (owner_.Step("identify " + name_)) return Error();
    return inner_->Identify(identity);
  }
  int SetMode(std::uint32_t mode) override {
    if (owner_.Step("chmod " + name_)) return Error();
    return inner_->SetMode(mode);
  }
  int TryLock() override {
    if (owner_.Step("lock " + name_)) return Error();
    return inner_->TryLock();
  }
  int SetOwner(std::uint32_t owner, std::uint32_t group) override {
    if (owner_.Step("chown " + name_)) return Error();
    return inner_->SetOwner(owner, group);
  }
  int Flush() override {
    if (owner_.Step("sync " + name_)) return Error();
    return inner_->Flush();
  }
  int Close() override {
    // As on Linux, the handle is gone even when closing reports an error.
    const int failure = inner_->Close();
    if (owner_.Step("close " + name_)) return Error();
    return failure;
  }

 private:
  int Error() const { return ErrorOf(owner_.fault()); }

  template <typename Move>
  int Cut(std::uint64_t offset, std::size_t length, std::size_t& transferred, Move move) {
    const FaultKind kind = owner_.fault().kind;
    if (kind == FaultKind::kFail) return Error();
    const std::size_t part = PartOf(offset, length);
    if (part > 0) {
      if (const int failure = move(part, transferred)) return failure;
    }
    return kind == FaultKind::kPartThenFail ? Error() : 0;
  }

  FaultyFileSystem& owner_;
  std::unique_ptr<platform::File> inner_;
  std::string name_;
};

}  // namespace

// --- the directory in memory ---------------------------------------------------------------

void MemoryFileSystem::AddFile(const std::string& name, MemoryBytes content, std::uint32_t mode) {
  auto node = std::make_shared<Node>();
  node->bytes = std::move(content);
  node->mode = mode;
  entries_[name] = std::move(node);
}

void MemoryFileSystem::AddDirectory(const std::string& name) {
  auto node = std::make_shared<Node>();
  node->kind = EntryKind::kDirectory;
  node->mode = 0755;
  entries_[name] = std::move(node);
}

void MemoryFileSystem::AddSymlink(const std::string& name, const std::string& target) {
  auto node = std::make_shared<Node>();
  node->kind = EntryKind::kOther;
  node->is_symlink = true;
  node->target = target;
  node->mode = 0777;
  entries_[name] = std::move(node);
}

void MemoryFileSystem::SetMode(const std::string& name, std::uint32_t mode) {
  const auto found = entries_.find(name);
  if (found != entries_.end()) found->second->mode = mode & 07777;
}

std::optional<std::uint32_t> MemoryFileSystem::ModeOf(const std::string& name) const {
  const auto found = entries_.find(name);
  if (found == entries_.end()) return std::nullopt;
  return found->second->mode;
}

std::map<std::string, MemoryBytes> MemoryFileSystem::Snapshot() const {
  std::map<std::string, MemoryBytes> snapshot;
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

int MemoryFileSystem::NameOf(const std::string& path, std::string& name) {
  name = path;
  while (name.compare(0, 2, "./") == 0) name.erase(0, 2);
  const std::string root_prefix = std::string(kRoot) + "/";
  if (name.compare(0, root_prefix.size(), root_prefix) == 0) name.erase(0, root_prefix.size());
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return ENOENT;
  }
  return 0;
}

int MemoryFileSystem::Follow(const std::string& name, std::string& final_name) const {
  final_name = name;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    const auto found = entries_.find(final_name);
    if (found == entries_.end() || !found->second->is_symlink) return 0;
    std::string next;
    if (NameOf(found->second->target, next) != 0) return ENOENT;
    final_name = next;
  }
  return ELOOP;
}

int MemoryFileSystem::FollowPath(const std::string& path, std::string& final_name) const {
  std::string name;
  if (const int failure = NameOf(path, name)) return failure;
  return Follow(name, final_name);
}

int MemoryFileSystem::ListDirectory(const std::string& directory, std::vector<std::string>& names) {
  names.clear();
  if (!IsRoot(directory)) return ENOENT;
  for (const auto& [name, node] : entries_) names.push_back(name);
  return 0;
}

int MemoryFileSystem::Inspect(const std::string& path, platform::EntryInfo& info) {
  info = platform::EntryInfo{};
  if (IsRoot(path)) {
    info.kind = EntryKind::kDirectory;
    info.mode = 0755;
    return 0;
  }
  std::string name;
  if (const int failure = NameOf(path, name)) return failure;
  const auto found = entries_.find(name);
  if (found == entries_.end()) return ENOENT;
  info.is_symlink = found->second->is_symlink;
  std::string final_name;
  if (Follow(name, final_name) != 0) return 0;  // a loop reads as a dangling link
  const auto target = entries_.find(final_name);
  if (target == entries_.end()) return 0;  // dangling: kOther, size 0
  info.kind = target->second->kind;
  info.size = target->second->kind == EntryKind::kRegular ? target->second->bytes.size() : 0;
  info.mode = target->second->mode;
  info.owner = target->second->owner;
  info.group = target->second->group;
  info.identity = IdentityOf(*target->second);
  return 0;
}

int MemoryFileSystem::CheckWritable(const std::string& path) {
  if (IsRoot(path)) return 0;
  std::string final_name;
  if (const int failure = FollowPath(path, final_name)) return failure;
  const auto found = entries_.find(final_name);
  if (found == entries_.end()) return ENOENT;
  if (!privileged && (found->second->mode & 0200) == 0) return EACCES;
  return 0;
}

int MemoryFileSystem::ResolveLinks(const std::string& path, std::string& resolved) {
  if (IsRoot(path)) {
    resolved = kRoot;
    return 0;
  }
  std::string final_name;
  if (const int failure = FollowPath(path, final_name)) return failure;
  if (entries_.count(final_name) == 0) return ENOENT;
  resolved = std::string(kRoot) + "/" + final_name;
  return 0;
}

int MemoryFileSystem::OpenExisting(const std::string& path, std::unique_ptr<platform::File>& file) {
  if (IsRoot(path)) return EISDIR;
  std::string final_name;
  if (const int failure = FollowPath(path, final_name)) return failure;
  const auto found = entries_.find(final_name);
  if (found == entries_.end()) return ENOENT;
  if (found->second->kind == EntryKind::kDirectory) return EISDIR;
  if (!privileged && (found->second->mode & 0600) != 0600) return EACCES;
  file = std::make_unique<MemoryFile>(found->second, privileged);
  return 0;
}

int MemoryFileSystem::CreateExclusive(const std::string& path, std::uint32_t mode,
                                      std::unique_ptr<platform::File>& file) {
  if (IsRoot(path)) return EEXIST;
  std::string name;
  if (const int failure = NameOf(path, name)) return failure;
  if (entries_.count(name) != 0) return EEXIST;
  auto node = std::make_shared<Node>();
  node->mode = mode & ~umask & 07777;
  entries_[name] = node;
  file = std::make_unique<MemoryFile>(node, privileged);
  return 0;
}

int MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  std::string from_name;
  std::string to_name;
  if (const int failure = NameOf(from, from_name)) return failure;
  if (const int failure = NameOf(to, to_name)) return failure;
  const auto source = entries_.find(from_name);
  if (source == entries_.end()) return ENOENT;
  if (from_name == to_name) return 0;
  const auto destination = entries_.find(to_name);
  if (destination != entries_.end() && !destination->second->is_symlink &&
      destination->second->kind == EntryKind::kDirectory &&
      source->second->kind != EntryKind::kDirectory) {
    return EISDIR;
  }
  std::shared_ptr<Node> node = source->second;
  entries_.erase(source);
  entries_[to_name] = std::move(node);
  return 0;
}

int MemoryFileSystem::Remove(const std::string& path) {
  std::string name;
  if (const int failure = NameOf(path, name)) return failure;
  const auto found = entries_.find(name);
  if (found == entries_.end()) return ENOENT;
  if (!found->second->is_symlink && found->second->kind == EntryKind::kDirectory) return EISDIR;
  entries_.erase(found);
  return 0;
}

int MemoryFileSystem::FlushDirectory(const std::string& directory) {
  return IsRoot(directory) ? 0 : ENOENT;
}

int MemoryFileSystem::TryLockDirectory() {
  if (run_lock_held) return 0;
  if (run_lock_busy_tries > 0) {
    --run_lock_busy_tries;
    return EWOULDBLOCK;
  }
  run_lock_held = true;
  return 0;
}

void MemoryFileSystem::UnlockDirectory() {
  run_lock_held = false;
}

// --- the failing wrapper -------------------------------------------------------------------

bool FaultyFileSystem::Step(const std::string& call) {
  ++operations_;
  log_.push_back(call);
  if (fault_.at != 0 && operations_ == fault_.at) {
    fired_ = true;
    return true;
  }
  return false;
}

int FaultyFileSystem::ListDirectory(const std::string& directory, std::vector<std::string>& names) {
  if (Step("list " + directory)) {
    names.clear();
    return ErrorOf(fault_);
  }
  return inner_.ListDirectory(directory, names);
}

int FaultyFileSystem::Inspect(const std::string& path, platform::EntryInfo& info) {
  if (Step("inspect " + path)) return ErrorOf(fault_);
  return inner_.Inspect(path, info);
}

int FaultyFileSystem::CheckWritable(const std::string& path) {
  if (Step("writable " + path)) return ErrorOf(fault_);
  return inner_.CheckWritable(path);
}

int FaultyFileSystem::ResolveLinks(const std::string& path, std::string& resolved) {
  if (Step("resolve " + path)) return ErrorOf(fault_);
  return inner_.ResolveLinks(path, resolved);
}

int FaultyFileSystem::OpenExisting(const std::string& path, std::unique_ptr<platform::File>& file) {
  if (Step("open " + path)) return ErrorOf(fault_);
  std::unique_ptr<platform::File> inner_file;
  if (const int failure = inner_.OpenExisting(path, inner_file)) return failure;
  file = std::make_unique<FaultyFile>(*this, std::move(inner_file), path);
  return 0;
}

int FaultyFileSystem::CreateExclusive(const std::string& path, std::uint32_t mode,
                                      std::unique_ptr<platform::File>& file) {
  if (Step("create " + path)) return ErrorOf(fault_);
  std::unique_ptr<platform::File> inner_file;
  if (const int failure = inner_.CreateExclusive(path, mode, inner_file)) return failure;
  file = std::make_unique<FaultyFile>(*this, std::move(inner_file), path);
  return 0;
}

int FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  if (Step("rename " + from + " " + to)) return ErrorOf(fault_);
  return inner_.Rename(from, to);
}

int FaultyFileSystem::Remove(const std::string& path) {
  if (Step("remove " + path)) return ErrorOf(fault_);
  return inner_.Remove(path);
}

int FaultyFileSystem::FlushDirectory(const std::string& directory) {
  if (Step("syncdir " + directory)) return ErrorOf(fault_);
  return inner_.FlushDirectory(directory);
}

int FaultyFileSystem::TryLockDirectory() {
  if (Step("lockdir .")) return ErrorOf(fault_);
  return inner_.TryLockDirectory();
}

void FaultyFileSystem::UnlockDirectory() {
  log_.push_back("unlockdir .");
  inner_.UnlockDirectory();
}

// --- breaks --------------------------------------------------------------------------------

bool FakeBreakWatch::Requested() {
  if (!requested_ && files != nullptr && break_at_operation != 0 &&
      files->operations() >= break_at_operation) {
    requested_ = true;
  }
  return requested_;
}

bool FakeBreakWatch::PauseUnlessBreak(std::chrono::milliseconds /*pause*/) {
  ++pauses;
  if (Requested()) return true;
  if (pauses >= pauses_allowed) requested_ = true;
  return requested_;
}

}  // namespace rankwell::testing
