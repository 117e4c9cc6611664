// The one way a run fails: an operation that cannot go on throws a RunError, and the entry point
// turns it into the run-time error line and the exit status. The number doubles as the exit
// status, so every number stays below 256.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "platform/break_watch.h"
#include "platform/status.h"

namespace rankwell::gamedata {

// The numbers a run may end with; a platform failure gets its number from ErrorNumberFor.
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorPathNotFound = 3;
inline constexpr int kErrorTooManyOpenFiles = 4;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorShortRead = 100;
inline constexpr int kErrorShortWrite = 101;
inline constexpr int kErrorReadOnlyMedium = 150;
inline constexpr int kErrorDeviceError = 162;
inline constexpr int kErrorOtherSystemError = 199;
inline constexpr int kErrorOutOfMemory = 203;
inline constexpr int kExitOperatorBreak = 255;

// The first half of an error location: what was being done.
enum class FileOperation : std::uint16_t {
  kOpen = 0x0001,
  kCreate = 0x0002,
  kRead = 0x0003,
  kWrite = 0x0004,
  kSize = 0x0005,
  kClose = 0x0006,
  kRemove = 0x0007,
  kFlush = 0x0008,
  kRename = 0x0009,
  kListDirectory = 0x000A,
  kInspect = 0x000B,
  kSetMode = 0x000C,
  kAllocate = 0x000D,
  kCheckWritable = 0x000E,  // may an existing file be replaced by this user
  kTryLock = 0x000F,        // another run holds the file
  // Finishing a roll that an earlier run left unfinished, where no single call failed.
  kFinishRoll = 0x0010,
  kCheckDirectory = 0x0011,  // a run as root in a directory of root's that others may write
  kTakeIdentity = 0x0012,    // a run as root taking the directory owner's identity
  kFollowLink = 0x0013,      // a symbolic link that the run may not follow
  // A run as root in a directory of a user the system does not know, and of root's group.
  kCheckDirectoryGroup = 0x0014,
  // One of the tool's own files is a symbolic link (whoever made it), or not a regular file.
  kOwnFileLink = 0x0015,
  kOwnFileNotAFile = 0x0016,
  // The system clock shows a moment that no file of the tool's can hold (file kNone).
  kReadClock = 0x0017,
  // Telling whether the run's day is rolled, where no single call failed.
  kJudgeDay = 0x0018,
  // The name of the user file leads to another file than the one the run rolled: the game saved
  // its own by a rename meanwhile.
  kUserFileReplaced = 0x0019,
};

// The second half: on which of the game's files.
enum class GameFileId : std::uint16_t {
  kNone = 0x0000,
  kSettings = 0x0001,
  kUsers = 0x0002,
  kWeekly = 0x0003,
  kCategories = 0x0004,
  kLock = 0x0005,
  kDirectory = 0x0006,   // the game directory itself
  kJournal = 0x0007,     // RANKWELL.JNL, the roll's journal
  kRollRecord = 0x0008,  // RANKWELL.DAY, the record of the last completed roll
  kWitness = 0x0009,     // RANKWELL.WIT, the second witness of the rolls
  kPlaces = 0x000A,      // RANKWELL.PLC, the places of the last lists
};

class RunError : public std::exception {
 public:
  // A failure that the tool found itself, such as a file cut short.
  RunError(int number, FileOperation operation, GameFileId file)
      : number_(number), operation_(operation), file_(file) {}
  // A failure that the system reported, with its own words for it.
  RunError(const platform::Status& failure, FileOperation operation, GameFileId file);
  // A cause that the tool found, with what it knows of it in `found_words`, which the operator's
  // words then use in place of the location's fixed ones.
  RunError(int number, FileOperation operation, GameFileId file, std::string found_words)
      : number_(number), operation_(operation), file_(file), found_words_(std::move(found_words)) {}

  int number() const { return number_; }
  FileOperation operation() const { return operation_; }
  GameFileId file() const { return file_; }
  bool reported_by_system() const { return reported_by_system_; }
  // Empty where the system gave no words.
  const std::string& system_message() const { return system_message_; }
  // Empty for most causes.
  const std::string& found_words() const { return found_words_; }
  const char* what() const noexcept override { return "run-time error"; }

 private:
  int number_;
  FileOperation operation_;
  GameFileId file_;
  bool reported_by_system_ = false;
  std::string system_message_;
  std::string found_words_;
};

// Thrown at a safe point after the operator asked the run to stop.
class OperatorBreak : public std::exception {
 public:
  OperatorBreak() = default;
  // Of a break that ended a wait on a lock: what was waited on and since when, for the log.
  explicit OperatorBreak(std::string waiting) : waiting_(std::move(waiting)) {}
  const char* what() const noexcept override { return "operator break"; }
  const std::string& waiting() const { return waiting_; }

 private:
  std::string waiting_;
};

// The tool's error number for a failure of this kind (0 for none).
int ErrorNumberFor(platform::ErrorKind kind);

// Ends the run with the failure's number at this location, unless the call went well.
void StopOnFailure(const platform::Status& status, FileOperation operation, GameFileId file);

// What went wrong, in a few words, for one of the numbers a run may end with: the one table from
// a failure's kind to words, for the run's messages and the viewer's alike.
std::string ErrorNumberWords(int number);

// ErrorNumberWords for the number that a failure of this kind ends a run with.
std::string ErrorKindWords(platform::ErrorKind kind);

// "002" for 2: the number as the error line shows it.
std::string ErrorNumberText(int number);

// "Runtime error 002 at 0001:0002." and a line end.
std::string RunErrorLine(const RunError& error);

// A safe point: stops the run here when the operator has asked for a break.
void StopIfBreakRequested(platform::BreakWatch& breaks);

}  // namespace rankwell::gamedata
