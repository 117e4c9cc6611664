#include "platform/posix/posix_errors.h"

#include <cerrno>
#include <system_error>

#include "platform/error_mapping.h"

namespace rankwell::platform {
namespace {

// Every errno value that the tool tells apart; any other is kOther. Windows maps its own codes
// in a table of the same shape (windows_errors.cpp), and a test holds the two to the same kind
// for the same situation.
constexpr ErrorMapping<int> kErrorKinds[] = {
    {ENOENT, ErrorKind::kNotFound},
    {ENOTDIR, ErrorKind::kPathNotFound},
    {ENAMETOOLONG, ErrorKind::kPathNotFound},
    {EMFILE, ErrorKind::kTooManyOpenFiles},
    {ENFILE, ErrorKind::kTooManyOpenFiles},
    {EACCES, ErrorKind::kAccessDenied},
    {EPERM, ErrorKind::kAccessDenied},
    // The tool's descriptors are always open, so this is one used for what it was not opened
    // for: a write through a file opened for reading, which Windows refuses as access denied.
    {EBADF, ErrorKind::kAccessDenied},
    {EISDIR, ErrorKind::kIsDirectory},
    {EROFS, ErrorKind::kReadOnlyMedium},
    {EIO, ErrorKind::kDeviceError},
    {ENOSPC, ErrorKind::kNoSpace},
    {EDQUOT, ErrorKind::kNoSpace},
    {EFBIG, ErrorKind::kNoSpace},  // beyond the process's file-size limit
    {ENOMEM, ErrorKind::kOutOfMemory},
    {EAGAIN, ErrorKind::kWouldBlock},
    {EWOULDBLOCK, ErrorKind::kWouldBlock},  // the same value as EAGAIN on most systems
    {EEXIST, ErrorKind::kAlreadyExists},
    {ENOSYS, ErrorKind::kNotSupported},  // fchmod and fchown through fusefat
    {EOPNOTSUPP, ErrorKind::kNotSupported},
    {ENOTSUP, ErrorKind::kNotSupported},  // the same value as EOPNOTSUPP on Linux
    // What an SMB client gives for a sharing violation.
    {EBUSY, ErrorKind::kBusy},
    {ETXTBSY, ErrorKind::kBusy},
};

}  // namespace

Status PosixError(int error) {
  if (error == 0) return Status();
  return PosixError(error, KindIn(kErrorKinds, error));
}

Status PosixError(int error, ErrorKind kind) {
  return Status(kind, error, PosixMessage(error));
}

std::string PosixMessage(int error) {
  return std::generic_category().message(error);
}

}  // namespace rankwell::platform
