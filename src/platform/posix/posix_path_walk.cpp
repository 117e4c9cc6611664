#include "platform/posix/posix_path_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "platform/posix/posix_errors.h"

namespace rankwell::platform {
namespace {

constexpr int kMaxLinkHops = 40;

// Directories on the way are opened to walk through only, which asks no right to read them, as a
// path handed to the system whole would not: O_PATH on Linux, O_SEARCH where the system has that
// instead; elsewhere the walk needs the right to read each directory on the way.
#if defined(O_PATH)
constexpr int kWalkThrough = O_PATH;
#elif defined(O_SEARCH)
constexpr int kWalkThrough = O_SEARCH;
#else
constexpr int kWalkThrough = O_RDONLY;
#endif

std::deque<std::string> PartsOf(const std::string& path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

int ReadLinkAt(int directory, const std::string& name, std::string& target) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlinkat(directory, name.c_str(), buffer.data(), buffer.size());
    if (length < 0) return errno;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      target.assign(buffer.data(), static_cast<std::size_t>(length));
      return 0;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The target of the link `name` in `directory`, whose status is `link`, when the link may be
// followed and `hops` links on the way are not too many; an errno value.
int ReadTrustedLink(int directory, const std::string& name, const struct stat& link, int hops,
                    std::string& target) {
  if (!TrustsLink(link)) return EACCES;
  if (hops > kMaxLinkHops) return ELOOP;
  if (const int failure = ReadLinkAt(directory, name, target)) return failure;
  return target.empty() ? ENOENT : 0;
}

}  // namespace

int PathPlace::EnterRoot() {
  const int root = OpenAt(AT_FDCWD, "/", kWalkThrough | O_DIRECTORY, 0);
  const int failure = root < 0 ? errno : 0;
  Enter(root, true);
  return failure;
}

bool TrustsLink(const struct stat& link) {
  // A link that another user made may point wherever that user likes, also at a file this run
  // may read or write and that user may not: it is not followed. The run's own user and root
  // already have every right the link could lead to.
  return link.st_uid == ::geteuid() || link.st_uid == 0;
}

Status DirectoryError(int error) {
  return error == ENOENT ? PosixError(error, ErrorKind::kPathNotFound) : PosixError(error);
}

Status WalkPath(int start, const std::string& path, bool follow_last, PathPlace& place) {
  place.Enter(start, false);
  place.leaf = ".";
  std::deque<std::string> pending = PartsOf(path);
  if (!path.empty() && path.front() == '/') {
    if (const int failure = place.EnterRoot()) return PosixError(failure);
  }
  int hops = 0;
  while (!pending.empty()) {
    const std::string part = pending.front();
    pending.pop_front();
    const bool last = pending.empty();
    struct stat status {};
    if (::fstatat(place.directory, part.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (last && errno == ENOENT) {
        place.leaf = part;  // what is done with a missing name is the caller's matter
        return Status();
      }
      return last ? PosixError(errno) : DirectoryError(errno);
    }
    if (S_ISLNK(status.st_mode) && (follow_last || !last)) {
      std::string target;
      if (const int failure = ReadTrustedLink(place.directory, part, status, ++hops, target)) {
        return last ? PosixError(failure) : DirectoryError(failure);
      }
      if (target.front() == '/') {
        if (const int failure = place.EnterRoot()) return PosixError(failure);
      }
      const std::deque<std::string> parts = PartsOf(target);
      pending.insert(pending.begin(), parts.begin(), parts.end());
      if (pending.empty()) place.leaf = ".";  // a link to "/"
      continue;
    }
    if (last) {
      place.leaf = part;
      return Status();
    }
    // A directory on the way, held open so that no rename or link swapped in meanwhile can send
    // the rest of the way elsewhere.
    const int next = OpenAt(place.directory, part, kWalkThrough | O_DIRECTORY | O_NOFOLLOW, 0);
    if (next < 0) return DirectoryError(errno);
    place.Enter(next, true);
  }
  return Status();
}

}  // namespace rankwell::platform
