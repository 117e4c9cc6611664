#include "gamedata/run_error.h"

#include <cstdio>

namespace rankwell::gamedata {

int ErrorNumberFor(platform::ErrorKind kind) {
  using platform::ErrorKind;
  switch (kind) {
    case ErrorKind::kNone:
      return 0;
    case ErrorKind::kNotFound:
      return kErrorFileNotFound;
    case ErrorKind::kPathNotFound:
      return kErrorPathNotFound;
    case ErrorKind::kTooManyOpenFiles:
      return kErrorTooManyOpenFiles;
    case ErrorKind::kAccessDenied:
    case ErrorKind::kIsDirectory:
      return kErrorAccessDenied;
    case ErrorKind::kReadOnlyMedium:
      return kErrorReadOnlyMedium;
    case ErrorKind::kDeviceError:
      return kErrorDeviceError;
    case ErrorKind::kNoSpace:
      return kErrorShortWrite;
    case ErrorKind::kOutOfMemory:
      return kErrorOutOfMemory;
    case ErrorKind::kWouldBlock:
    case ErrorKind::kAlreadyExists:
    case ErrorKind::kOther:
      return kErrorOtherSystemError;
  }
  return kErrorOtherSystemError;
}

void StopOnFailure(const platform::Status& status, FileOperation operation, GameFileId file) {
  if (!status.ok()) throw RunError(ErrorNumberFor(status.kind()), operation, file);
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
