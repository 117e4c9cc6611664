// Test support: the failures that the POSIX and the Windows file systems must report alike. Each
// situation has one kind on every system; each platform's suite names its own codes for the
// situations, and brings about on its real file system those that a test can.
#pragma once

#include <functional>
#include <vector>

#include "platform/file_system.h"
#include "platform/status.h"

namespace rankwell::testing {

enum class Situation {
  kMissingFile,
  kMissingDirectoryOnTheWay,
  kNameTooLong,
  kAccessDenied,
  kReadOnlyHandleWritten,
  kReadOnlyMedium,
  kDeviceFailed,
  kFullDisk,
  kOutOfMemory,
  kTooManyOpenFiles,
  kNameExists,
  kCallNotSupported,
  kHeldByAnotherProgram,
};

struct SituationKind {
  Situation situation;
  const char* description;
  platform::ErrorKind kind;
};

inline constexpr SituationKind kSituationKinds[] = {
    {Situation::kMissingFile, "a missing file", platform::ErrorKind::kNotFound},
    {Situation::kMissingDirectoryOnTheWay, "a missing directory on the way",
     platform::ErrorKind::kPathNotFound},
    {Situation::kNameTooLong, "a name too long", platform::ErrorKind::kPathNotFound},
    {Situation::kAccessDenied, "access denied", platform::ErrorKind::kAccessDenied},
    {Situation::kReadOnlyHandleWritten, "a handle opened for reading written",
     platform::ErrorKind::kAccessDenied},
    {Situation::kReadOnlyMedium, "a read-only medium", platform::ErrorKind::kReadOnlyMedium},
    {Situation::kDeviceFailed, "a failing device", platform::ErrorKind::kDeviceError},
    {Situation::kFullDisk, "a full disk", platform::ErrorKind::kNoSpace},
    {Situation::kOutOfMemory, "no memory left", platform::ErrorKind::kOutOfMemory},
    {Situation::kTooManyOpenFiles, "too many open files", platform::ErrorKind::kTooManyOpenFiles},
    {Situation::kNameExists, "a name that exists", platform::ErrorKind::kAlreadyExists},
    {Situation::kCallNotSupported, "a call the file system does not have",
     platform::ErrorKind::kNotSupported},
    {Situation::kHeldByAnotherProgram, "a file that another program holds",
     platform::ErrorKind::kBusy},
};

// A system's own code for a situation. A situation may have several.
struct SituationCode {
  Situation situation;
  int code;
};

// Checks that the codes map to the kind of their situation, with the system's words kept, and
// that every situation has at least one code. `map` is the platform's mapping.
void ExpectEverySituationMapped(const std::vector<SituationCode>& codes,
                                const std::function<platform::Status(int)>& map);

// Brings about on `files`, rooted at a directory that holds a non-empty file "present.dat" and a
// directory "folder" and nothing else, the situations that a test can cause (and a directory
// opened as a file, which has no code of its own on Windows), and checks their kinds.
void ExpectRealSituationsReported(platform::FileSystem& files);

}  // namespace rankwell::testing
