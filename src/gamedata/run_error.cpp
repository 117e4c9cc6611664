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

std::string ErrorNumberText(int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", number);
  return text;
}

std::string RunErrorLine(const RunError& error) {
  char location[16];
  std::snprintf(location, sizeof location, "%04X:%04X", static_cast<unsigned>(error.operation()),
                static_cast<unsigned>(error.file()));
  return "Runtime error " + ErrorNumberText(error.number()) + " at " + location + ".\n";
}

void StopIfBreakRequested(platform::BreakWatch& breaks) {
  if (breaks.Requested()) throw OperatorBreak();
}

}  // namespace rankwell::gamedata
