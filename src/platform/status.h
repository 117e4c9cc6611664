// How a call to the platform went. The kinds are the failures the tool tells apart, the same on
// every system; each implementation maps its own codes to them and keeps the code for messages.
#pragma once

namespace rankwell::platform {

enum class ErrorKind {
  kNone,              // success
  kNotFound,          // no entry of that name
  kPathNotFound,      // a directory on the way is missing or no directory, or the name is too long
  kTooManyOpenFiles,  // for the process or for the whole system
  kAccessDenied,      // a right the caller lacks, such as giving a file to an owner it may not name
  kIsDirectory,       // a directory where a file was asked for
  kReadOnlyMedium,
  kDeviceError,
  kNoSpace,  // the medium, a quota or a file-size limit is full
  kOutOfMemory,
  kWouldBlock,  // a lock that another holds; the call did not wait
  kAlreadyExists,
  kOther,
};

class Status {
 public:
  // Success.
  Status() = default;
  // A failure of `kind`; `system_code` is the system's own number for it (0 when none).
  explicit Status(ErrorKind kind, int system_code = 0) : kind_(kind), system_code_(system_code) {}

  bool ok() const { return kind_ == ErrorKind::kNone; }
  ErrorKind kind() const { return kind_; }
  int system_code() const { return system_code_; }

 private:
  ErrorKind kind_ = ErrorKind::kNone;
  int system_code_ = 0;
};

}  // namespace rankwell::platform
