#include "gamedata/run_error.h"

#include <cstdio>

namespace rankwell::gamedata {

RunError::RunError(const platform::Status& failure, FileOperation operation, GameFileId file)
    : number_(ErrorNumberFor(failure.kind())),
      operation_(operation),
      file_(file),
      reported_by_system_(true),
      system_message_(failure.message()) {}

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
    case ErrorKind::kIsLink:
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
    case ErrorKind::kNotSupported:
    case ErrorKind::kBusy:
    case ErrorKind::kOther:
      return kErrorOtherSystemError;
  }
  return kErrorOtherSystemError;
}

void StopOnFailure(const platform::Status& status, FileOperation operation, GameFileId file) {
  // A good status must not reach the constructor, which would give it number 0.
  if (!status.ok()) throw RunError(status, operation, file);
}

std::string ErrorKindWords(platform::ErrorKind kind) {
  return ErrorNumberWords(ErrorNumberFor(kind));
}

std::string ErrorNumberWords(int number) {
  switch (number) {
    case kErrorFileNotFound:
      return "not found";
    case kErrorPathNotFound:
      return "path not found";
    case kErrorTooManyOpenFiles:
      return "too many open files";
    case kErrorAccessDenied:
      return "access denied";
    // No platform kind maps to this number; it comes from ShortReadError, when a read succeeds but
    // delivers too little.
    case kErrorShortRead:
      return "it ends in the middle of a record";
    case kErrorShortWrite:
      return "no space left (a full disk, a quota or the file-size limit)";
    case kErrorReadOnlyMedium:
      return "read-only file system";
    case kErrorDeviceError:
      return "input/output error";
    case kErrorOutOfMemory:
      return "out of memory";
    default:
      return "system error";
  }
}

std::string ErrorNumberText(int number) {
  char text[16];
  // Pads to three digits: 5 becomes "005", while 203 stays as it is.
  std::snprintf(text, sizeof text, "%03d", number);
  return text;
}

std::string RunErrorLine(const RunError& error) {
  char location[16];
  // Both enumerations are 16 bits wide, so four hex digits each always suffice: kRead on kUsers
  // gives "0003:0002".
  std::snprintf(location, sizeof location, "%04X:%04X", static_cast<unsigned>(error.operation()),
                static_cast<unsigned>(error.file()));
  return "Runtime error " + ErrorNumberText(error.number()) + " at " + location + ".\n";
}

void StopIfBreakRequested(platform::BreakWatch& breaks) {
  if (breaks.Requested()) throw OperatorBreak();
}

}  // namespace rankwell::gamedata
