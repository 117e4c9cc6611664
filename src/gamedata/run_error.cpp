#include "gamedata/run_error.h"

#include <cerrno>
#include <cstdio>

namespace rankwell::gamedata {

int ErrorNumberForErrno(int error) {
  switch (error) {
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kErrorAccessDenied;
    case EROFS:
      return 150;
    case EIO:
      return 162;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
      return kErrorShortWrite;
    case ENOMEM:
      return kErrorOutOfMemory;
    default:
      return kErrorOtherSystemError;
  }
}

void RunErrorStop(int error, FileOperation operation, GameFileId file) {
  throw RunError(ErrorNumberForErrno(error), operation, file);
}

std::string RunErrorLine(const RunError& error) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.\n", error.number(),
                static_cast<unsigned>(error.operation()), static_cast<unsigned>(error.file()));
  return line;
}

void StopIfBreakRequested(platform::BreakWatch& breaks) {
  if (breaks.Requested()) throw OperatorBreak();
}

}  // namespace rankwell::gamedata
