// The walk along a path on a POSIX system, from an open directory, with its links: every
// directory on the way is held open, so that no rename or link swapped in meanwhile can send the
// rest of the way elsewhere, and a symbolic link is followed only when it belongs to the user the
// process runs as, or to root.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/posix/posix_descriptor.h"
#include "platform/status.h"

namespace rankwell::platform {

// Where a name leads: a directory (the one the walk began in or one that links lead into) and
// the last part of the name in it.
struct PathPlace {
  int directory = -1;
  std::string leaf;
  Descriptor owned;  // `directory` when it is not the one the walk began in

  // Goes on from `descriptor`, closed on the way out when `owning`.
  void Enter(int descriptor, bool owning) {
    owned.Reset(owning ? descriptor : -1);
    directory = descriptor;
  }
  // Goes on from the root directory; an errno value.
  int EnterRoot();
};

// Follows `path` from the directory `start`, every link on the way by the rule above, and the
// last one too when `follow_last`. A missing last part is no failure: what is done with a
// missing name is the caller's matter.
Status WalkPath(int start, const std::string& path, bool follow_last, PathPlace& place);

// Whether a symbolic link, whose status is `link`, may be followed.
bool TrustsLink(const struct stat& link);

// A directory that is missing, on the way to a name or asked for itself: Windows calls that a
// path not found, and so does the tool.
Status DirectoryError(int error);

}  // namespace rankwell::platform
