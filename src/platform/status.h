// How a call to the platform went. The kinds are the failures the tool tells apart, the same on
// every system; each implementation maps its own codes to them and keeps the code, and the
// system's own words for it, for messages.
#pragma once

#include <string>
#include <utility>

namespace rankwell::platform {

enum class ErrorKind {
  kNone,              // success
  kNotFound,          // no entry of that name
  kPathNotFound,      // a directory on the way is missing or no directory, or the name is too long
  kTooManyOpenFiles,  // for the process or for the whole system
  kAccessDenied,      // a right the caller lacks, such as giving a file to an owner it may not name
  kIsDirectory,       // a directory where a file was asked for
  kIsLink,            // a symbolic link where none may be (see FileSystem::OpenNoLink)
  kReadOnlyMedium,
  kDeviceError,
  kNoSpace,  // the medium, a quota or a file-size limit is full
  kOutOfMemory,
  kWouldBlock,  // a lock that another holds; the call did not wait
  kAlreadyExists,
  // A call that this file system does not have, such as owners or permission bits on FAT.
  kNotSupported,
  // A file that another program holds open refuses what was asked for now, and may let it
  // through once that program lets go of it: the game on another machine, on a share.
  kBusy,
  kOther,
};

class Status {
 public:
  // Success.
  Status() = default;
  // A failure of `kind`; `system_code` is the system's own number for it (0 when none) and
  // `message` the system's own description of it, in UTF-8 (empty when none).
  explicit Status(ErrorKind kind, int system_code = 0, std::string message = {})
      : kind_(kind), system_code_(system_code), message_(std::move(message)) {}

  bool ok() const { return kind_ == ErrorKind::kNone; }
  ErrorKind kind() const { return kind_; }
  int system_code() const { return system_code_; }
  const std::string& message() const { return message_; }

 private:
  ErrorKind kind_ = ErrorKind::kNone;
  int system_code_ = 0;
  std::string message_;
};

}  // namespace rankwell::platform
