// Putting a new version of a file in place of the old one whole: the steps that the run's game
// files and the viewer's published files share. Each caller finds its own target and turns a
// failed step into its own error; what is done, in which order and on which failure, is here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/break_watch.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/status.h"

namespace rankwell::gamedata {

// The game may read the file as another user than the one the tool runs as. The new file gets the
// old one's owner and group where the system allows it (as root it always does), else the group
// alone, else it stays the caller's like any file the caller creates; and the permission bits in
// every case. A file system without owners or permission bits (FAT, exFAT, a share) gives every
// file the same ones: there, whatever the system does not have (kNotSupported, or a call that
// succeeds and changes nothing) the new file takes from the mount like every other.
platform::Status AdoptOwnerAndMode(platform::File& file, const platform::EntryInfo& previous);

// Renames the closed working file `from` over `to` in `directory`, trying again while the target
// is busy (another program holds it open), with `breaks` to pause and to end the wait (none: no
// wait). Where the rename fails after the system removed the
// target (an SMB client removes it before it moves the file, and a refusal then leaves neither),
// the working file, which is complete, is put in place of the lost target before the failure is
// given, by a rename or else by a copy: a reader never finds no file where there was one. A copy
// takes `previous`'s owner and mode as AdoptOwnerAndMode gives them; without `previous` there was
// no target to lose. `moved` tells whether `from` is gone into `to`, even where the failure is
// given.
platform::Status RenameIntoPlace(platform::FileSystem& directory, platform::BreakWatch* breaks,
                                 const std::string& from, const std::string& to,
                                 const platform::EntryInfo* previous, bool& moved);

// The step of a replacement that failed, in the order they are taken.
enum class ReplacementStep {
  kNone,
  kCheckWritable,  // may this user replace the existing target
  kCreate,         // the working file, beside the target
  // A leftover under the working file's name, of a run or viewer that was killed, removed so
  // that the working file can be made.
  kInspectLeftover,
  kLeftoverNotAFile,  // a directory or a device: nobody's leftover; it stays
  kOpenLeftover,
  kLockLeftover,  // kWouldBlock: another holds it, its replacement in the making
  kIdentifyLeftover,
  kCloseLeftover,
  kLeftoverReplaced,  // another file took its name once it was closed
  kRemoveLeftover,
  kLock,  // kWouldBlock: another took the new working file for a leftover before the lock
  kAdoptOwnerAndMode,
  kWrite,
  kShortWrite,  // fewer bytes written than given, with no error
  kIdentify,
  kFlush,
  kClose,
  kInspect,        // the working file, closed, under its name
  kCheckIdentity,  // the file under the working file's name is no longer ours
  kRename,
  kFlushDirectory,
};

// How a step went: kNone and a success, or the step that failed and why. The steps that the
// protocol judges itself carry a status without a system code: kAccessDenied for a leftover that
// is no file or not the one closed, kNoSpace for a short write, kNotFound where the working file
// is no longer ours.
struct ReplacementOutcome {
  ReplacementStep step = ReplacementStep::kNone;
  platform::Status status;

  bool ok() const { return step == ReplacementStep::kNone; }
};

// What is made sure of a leftover between closing and removing it (a share refuses to remove an
// open file, so it is closed first, and a rival may take the name in that moment).
enum class LeftoverCheck {
  // Nothing: a rival's new working file removed in that moment stops the rival at its own
  // identity check, and this one goes on.
  kNone,
  // That the name still leads to the file that was closed, else this one stops: the leftover is
  // removed or nothing is.
  kSameFile,
};

// A new version of a file, built in a working file beside the target and renamed over it, so that
// a reader sees either the previous file or the complete new one, and a failure leaves the
// previous one. The working file is closed before the rename, as a share requires, and held
// locked until then so that a rival never takes it for a leftover meanwhile. The working file is
// removed on every failure, and when the replacement goes unfinished, except where a rival may
// have made it its own.
class ReplacementProtocol {
 public:
  // `directory` holds the target, `target_name` in it (past any link) and the working file
  // `working_name` beside it; `previous` is the target as the caller found it, a regular file,
  // or none when there is no target yet. `breaks` waits for a busy target (none: no wait).
  ReplacementProtocol(platform::FileSystem& directory, std::string target_name,
                      std::string working_name, std::optional<platform::EntryInfo> previous,
                      platform::BreakWatch* breaks, LeftoverCheck leftover_check);
  ReplacementProtocol(const ReplacementProtocol&) = delete;
  ReplacementProtocol& operator=(const ReplacementProtocol&) = delete;
  ~ReplacementProtocol();

  // Checks that the target may be replaced, creates the working file (removing a leftover in the
  // way), locks it and gives it the target's owner and mode.
  ReplacementOutcome Begin();
  // Writes the next `length` bytes of the new file.
  ReplacementOutcome Append(const void* bytes, std::size_t length);
  // Flushes the new file, closes it, makes sure it is still ours, renames it over the target and
  // flushes the directory.
  ReplacementOutcome Commit();
  // Whether the rename put the new file in place: only the directory's flush may have failed.
  bool in_place() const { return in_place_; }

 private:
  ReplacementOutcome CreateWorkingFile();
  ReplacementOutcome RemoveLeftover();
  ReplacementOutcome RemoveLeftoverName();
  // Closes and removes a working file of ours that will not be put in place.
  void DiscardWorkingFile();
  // Lets go of a working file that a rival may have made its own: it is the rival's to remove.
  void GiveUpWorkingFile();

  platform::FileSystem& directory_;
  std::string target_name_;
  std::string working_name_;
  std::optional<platform::EntryInfo> previous_;
  platform::BreakWatch* breaks_;
  LeftoverCheck leftover_check_;
  std::unique_ptr<platform::File> working_;
  // The working file under working_name_ is ours, open or closed, and still to be removed unless
  // it is put in place.
  bool working_named_ = false;
  std::uint64_t written_ = 0;
  bool in_place_ = false;
};

}  // namespace rankwell::gamedata
