// A failed run's line on standard error, after the error line that standard output keeps byte for
// byte: for each kind of failure the system reports, and for each failure at a location of its
// own, which file, what went wrong and what to do. All in memory, with the game directory at
// /srv/quizet.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/run.h"
#include "support/fake_clock.h"
#include "support/fake_process.h"
#include "support/game_dir.h"
#include "support/in_memory_run.h"
#include "support/memory_file_system.h"

namespace rankwell::testing {
namespace {

using platform::ErrorKind;

// Starts with a comma because it continues a finished instruction ("Mend the cause", "Remove it").
// The closing full stop is left to the expectation that joins the parts.
const std::string kAgain = ", then run the same command again";
// Goes after kAgain, hence the semicolon; the expectations add it just to the failures whose words
// point to the checker.
const std::string kCheck = "; rankwell-view check shows what a run would stumble on";

// The log line that follows the words: the run stopped with the error line it ended with.
std::string StoppedWith(const std::string& console, const std::string& directory = "/srv/quizet") {
  std::string line = console.substr(console.rfind("Runtime error"));
  line.resize(line.size() - 2);  // its ".\n"
  return LogLine("stopped with " + line, directory);
}

const std::vector<UserSpec> kUsers = {{"Ann", {9, 9, 9, 9, 9, 9, 9}, {8, 8, 8, 8, 8, 8, 8}}};

// Lays down a complete game first, so that the one fault a case adds afterwards is what stops the
// run.
void WriteGame(MemoryFileSystem& files) {
  files.AddFile("Quizet.Cfg", SettingsRecord(30));
  files.AddFile("Quizet.usr", UserFile(kUsers));
  files.AddFile("Quizet.DAT", DefaultCategoryFile());
}

struct Outcome {
  int status = -1;
  std::string console;
  std::string errors;
};

// A run in which the first call that begins with `call` fails with `failure`.
Outcome RunFailing(MemoryFileSystem& memory, const std::string& call,
                   const platform::Status& failure) {
  FaultyFileSystem files(memory);
  FaultyProcess process(files, memory);
  bool failed = false;
  files.before_call = [&](const std::string& made) {
    if (failed || made.rfind(call, 0) != 0) return platform::Status();
    failed = true;
    return failure;
  };
  RecordingConsole console;
  FakeBreakWatch breaks;
  FakeClock clock;
  Outcome outcome;
  outcome.status = app::RunAndReport({files, process, console, breaks, clock}, {});
  outcome.console = console.text;
  outcome.errors = console.error_text;
  EXPECT_TRUE(failed) << "a run makes no call " << call;
  return outcome;
}

// Each kind the system reports, on the open of the settings (opened for writing too): the same
// line on standard output as ever, and words that end with the system's own.
TEST(ErrorWords, EachKindOfFailureTheSystemReports) {
  struct Case {
    ErrorKind kind;
    int status;
    std::string words;
    bool check;  // the words point to rankwell-view check
  };
  const Case cases[] = {
      {ErrorKind::kNotFound, 2, "not found", false},
      {ErrorKind::kPathNotFound, 3, "path not found", false},
      {ErrorKind::kTooManyOpenFiles, 4, "too many open files", false},
      {ErrorKind::kAccessDenied, 5, "access denied", true},
      {ErrorKind::kIsDirectory, 5, "access denied", true},
      {ErrorKind::kNoSpace, 101, "no space left (a full disk, a quota or the file-size limit)",
       false},
      {ErrorKind::kReadOnlyMedium, 150, "read-only file system", false},
      {ErrorKind::kDeviceError, 162, "input/output error", false},
      {ErrorKind::kOther, 199, "system error", false},
      {ErrorKind::kOutOfMemory, 203, "out of memory", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    MemoryFileSystem memory;
    WriteGame(memory);
    const Outcome outcome =
        RunFailing(memory, "open Quizet.Cfg", platform::Status(c.kind, 1, "Oops"));
    EXPECT_EQ(outcome.status, c.status);
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %03d at 0001:0001.\n", c.status);
    EXPECT_EQ(outcome.console, line);
    // A refusal says who was refused what; to root, bits are no cause, so no command is given.
    const std::string rights = c.status == 5 ? "; the run acts as root (uid 0) and group root (gid "
                                               "0); Quizet.Cfg belongs to root (uid 0) and group "
                                               "root (gid 0), mode 0644"
                                             : "";
    EXPECT_EQ(outcome.errors,
              "rankwell: cannot open Quizet.Cfg for reading and writing: " + c.words +
                  " (the system says: Oops)" + rights + ". Mend the cause" + kAgain +
                  (c.check ? kCheck : "") + ".\n" + StoppedWith(line));
  }
}

// Where the system gives no words, none are quoted; the failing step names its file.
TEST(ErrorWords, TheFailingStepAndItsFile) {
  struct Case {
    const char* call;
    // Only the end of the console, from the progress text on that line where there is some; what
    // was printed earlier is not compared.
    std::string console_end;
    // The middle of the expected line: the test adds the "rankwell: " in front and the advice
    // behind.
    std::string words;
  };
  // The error number is 162 throughout, so the location and the words must tell the steps apart.
  // Faults on RANKWELL.TMP are told under WEEKLY.DAT, the name the working file is to take.
  const Case cases[] = {
      {"read Quizet.usr", "Loading Main Data..Runtime error 162 at 0003:0002.\n",
       "cannot read Quizet.usr: input/output error"},
      {"write RANKWELL.TMP", "Writing data to file..Runtime error 162 at 0004:0003.\n",
       "cannot write WEEKLY.DAT: input/output error"},
      {"rename RANKWELL.TMP", "Writing data to file..Runtime error 162 at 0009:0003.\n",
       "cannot rename the new WEEKLY.DAT into place: input/output error"},
      {"lockdir", "Runtime error 162 at 000F:0006.\n",
       "cannot lock the game directory /srv/quizet: input/output error"},
      {"create Main.Tmp", "Runtime error 162 at 0002:0005.\n",
       "cannot create the data lock Main.Tmp: input/output error"},
      {"create RANKWELL.JNL", "Runtime error 162 at 0002:0007.\n",
       "cannot create the roll's journal RANKWELL.JNL: input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    MemoryFileSystem memory;
    WriteGame(memory);
    // No system text is given here, so the expected words have no "(the system says: ...)" part.
    const Outcome outcome = RunFailing(memory, c.call, platform::Status(ErrorKind::kDeviceError));
    EXPECT_EQ(outcome.status, 162);
    const std::string& console = outcome.console;
    // Must come before the subtraction below, which would wrap around for a shorter console and
    // make substr throw. A failure here ends the test, with the remaining cases unrun.
    ASSERT_GE(console.size(), c.console_end.size()) << console;
    EXPECT_EQ(console.substr(console.size() - c.console_end.size()), c.console_end) << console;
    EXPECT_EQ(outcome.errors, "rankwell: " + c.words + ". Mend the cause" + kAgain + ".\n" +
                                  StoppedWith(c.console_end));
  }
}

// A killed run's working file that cannot be removed is the file named, not the list it would
// have replaced; the line keeps the list's location.
TEST(ErrorWords, ALeftoverThatCannotBeRemovedIsTheFileNamed) {
  MemoryFileSystem memory;
  WriteGame(memory);
  memory.AddFile("RANKWELL.TMP", Bytes(239, 1));
  const Outcome outcome =
      RunFailing(memory, "remove RANKWELL.TMP", platform::Status(ErrorKind::kDeviceError));
  const std::string end = "Sorting data...Done!\nRuntime error 162 at 0007:0003.\n";
  ASSERT_GE(outcome.console.size(), end.size()) << outcome.console;
  EXPECT_EQ(outcome.console.substr(outcome.console.size() - end.size()), end);
  EXPECT_EQ(outcome.errors,
            "rankwell: cannot remove RANKWELL.TMP, the working file that a stopped run left "
            "beside WEEKLY.DAT: input/output error. Mend the cause" +
                kAgain + ".\n" + StoppedWith(end));
}

// The failures that the tool finds itself, at locations of their own, each told as what it means
// and, where there is more to do than mending the cause, what.
TEST(ErrorWords, FailuresAtLocationsOfTheirOwn) {
  struct Case {
    const char* what;
    std::function<void(MemoryFileSystem&)> spoil;
    std::string location;
    std::string words;
  };
  const Case cases[] = {
      {"user file cut short",
       [](MemoryFileSystem& m) {
         Bytes users = UserFile(kUsers);
         users.resize(users.size() + 30, 1);
         m.AddFile("Quizet.usr", users);
       },
       "100 at 0003:0002",
       "cannot read Quizet.usr: it ends in the middle of a record (515 bytes: 1 whole record and "
       "30 bytes of a cut-short one). Restore it from a copy" +
           kAgain + kCheck},
      {"settings cut short", [](MemoryFileSystem& m) { m.AddFile("Quizet.Cfg", Bytes(100, 1)); },
       "100 at 0003:0001",
       "cannot read Quizet.Cfg: it ends in the middle of a record (100 bytes, shorter than its "
       "236-byte record). Restore it from a copy" +
           kAgain + kCheck +
           ". Without Quizet.Cfg, a run takes the defaults (listed with more than 30 answered)"},
      {"list that is a directory", [](MemoryFileSystem& m) { m.AddDirectory("WEEKLY.DAT"); },
       "005 at 000B:0003",
       "WEEKLY.DAT is not a regular file (a directory, a device or a dangling link). Remove or "
       "rename it" +
           kAgain + kCheck},
      {"working file that is a directory",
       [](MemoryFileSystem& m) { m.AddDirectory("RANKWELL.TMP"); }, "005 at 0001:0003",
       "an entry named RANKWELL.TMP beside WEEKLY.DAT is neither a file nor a link, so it is "
       "nobody's leftover. Remove or rename it" +
           kAgain},
      {"data lock that is a directory", [](MemoryFileSystem& m) { m.AddDirectory("MAIN.TMP"); },
       "005 at 0002:0005",
       "an entry named MAIN.TMP that is not a regular file is in the way. Remove it" + kAgain +
           kCheck},
      {"journal that is a directory", [](MemoryFileSystem& m) { m.AddDirectory("RANKWELL.JNL"); },
       "005 at 0016:0007",
       "an entry named RANKWELL.JNL that is not a regular file (a directory, a pipe, a device) is "
       "in the way. Remove it" +
           kAgain + kCheck},
      {"record of the last roll that is a directory",
       [](MemoryFileSystem& m) { m.AddDirectory("rankwell.day"); }, "005 at 0016:0008",
       "an entry named rankwell.day that is not a regular file (a directory, a pipe, a device) is "
       "in the way. Remove it" +
           kAgain + kCheck},
      {"witness that is a directory", [](MemoryFileSystem& m) { m.AddDirectory("Rankwell.Wit"); },
       "005 at 0016:0009",
       "an entry named Rankwell.Wit that is not a regular file (a directory, a pipe, a device) is "
       "in the way. Remove it" +
           kAgain + kCheck},
      {"journal that is a link of root's",
       [](MemoryFileSystem& m) {
         m.AddFile("elsewhere", Bytes(40, 1));
         m.AddSymlink("RANKWELL.JNL", "elsewhere");
       },
       "005 at 0015:0007",
       "an entry named RANKWELL.JNL is a symbolic link; the tool never reads or writes its own "
       "files through one, whoever made it, and nothing it leads to was touched. Remove the link "
       "(a file of the tool's that it leads to goes back in its place)" +
           kAgain + kCheck},
      {"witness that is a link of root's",
       [](MemoryFileSystem& m) {
         m.AddFile("elsewhere", Bytes(8192, 0));
         m.AddSymlink("RANKWELL.WIT", "elsewhere", 0);
       },
       "005 at 0015:0009",
       "an entry named RANKWELL.WIT is a symbolic link; the tool never reads or writes its own "
       "files through one, whoever made it, and nothing it leads to was touched. Remove the link "
       "(a file of the tool's that it leads to goes back in its place)" +
           kAgain + kCheck},
      {"record of the last roll that is a link of another user",
       [](MemoryFileSystem& m) {
         m.AddFile("elsewhere", Bytes(28, 1));
         m.AddSymlink("RANKWELL.DAY", "elsewhere", 4321);
       },
       "005 at 0015:0008",
       "an entry named RANKWELL.DAY is a symbolic link; the tool never reads or writes its own "
       "files through one, whoever made it, and nothing it leads to was touched. Remove the link "
       "(a file of the tool's that it leads to goes back in its place)" +
           kAgain + kCheck},
      {"link of another user",
       [](MemoryFileSystem& m) {
         m.AddFile("elsewhere", SettingsRecord(5));
         m.Delete("Quizet.Cfg");
         m.AddSymlink("Quizet.Cfg", "elsewhere", 4321);
       },
       "005 at 0013:0001",
       "Quizet.Cfg is a symbolic link of a user who is neither the one the run acts as nor root, "
       "so it is not followed. Replace it by the file, or by a link of the game's user" +
           kAgain + kCheck},
      {"list that the user may not replace",
       [](MemoryFileSystem& m) {
         m.privileged = false;
         m.AddFile("WEEKLY.DAT", WeeklyEntryRecord("Last", 9, 9), 0444);
       },
       "005 at 000E:0003",
       "WEEKLY.DAT may not be replaced by the user the run acts as: access denied; the run acts as "
       "root (uid 0) and group root (gid 0); WEEKLY.DAT belongs to root (uid 0) and group root "
       "(gid 0), mode 0444. Mend the cause" +
           kAgain + kCheck},
      {"root in a directory of root's that others may write",
       [](MemoryFileSystem& m) {
         m.administrator = true;
         m.directory_mode = 0777;
       },
       "005 at 0011:0006",
       "the game directory /srv/quizet belongs to root, and its group or others may write it. "
       "Make it 0755, or give it to the game's user" +
           kAgain},
      {"root in a directory of an unknown user and root's group",
       [](MemoryFileSystem& m) {
         m.administrator = true;
         m.directory_owner = 12345;
       },
       "005 at 0014:0006",
       "the game directory /srv/quizet belongs to a user the system does not know, and to root's "
       "group. Give it and its files the game's group as well" +
           kAgain},
      {"root, and the identity cannot be taken",
       [](MemoryFileSystem& m) {
         m.administrator = true;
         m.directory_owner = 1000;
         m.directory_group = 1000;
         m.identity_failure = platform::Status(ErrorKind::kAccessDenied, 1, "Not permitted");
       },
       "005 at 0012:0006",
       "cannot take the identity of the owner of the game directory /srv/quizet: access denied "
       "(the system says: Not permitted). Mend the cause" +
           kAgain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem memory;
    WriteGame(memory);
    c.spoil(memory);
    const InMemoryRun run = RunInMemory(memory, {});
    EXPECT_EQ(run.status, std::stoi(c.location.substr(0, 3)));
    const std::string line = "Runtime error " + c.location + ".\n";
    ASSERT_GE(run.console.size(), line.size()) << run.console;
    EXPECT_EQ(run.console.substr(run.console.size() - line.size()), line) << run.console;
    EXPECT_EQ(run.errors, "rankwell: " + c.words + ".\n" + StoppedWith(line));
  }
}

// A file cut short: its sizes as the file has them when the words are made, in the words that
// rankwell-view check uses, and a whole copy as the way on. Where the file shows no cut by then
// (the game wrote it whole meanwhile) or is gone, the words say what the run met and no sizes.
TEST(ErrorWords, AFileCutShortGivesItsSizes) {
  const std::string kRestore = ". Restore it from a copy" + kAgain + kCheck;
  const std::string kMend = ". Mend the cause" + kAgain + kCheck;
  const Bytes users = UserFile(kUsers);  // one record
  struct Case {
    const char* what;
    const char* file;
    Bytes content;
    // Done just before the words look at the file.
    std::function<void(MemoryFileSystem&)> meanwhile;
    std::string location;
    std::string words;
  };
  const Case cases[] = {
      {"one byte past a record", "Quizet.usr", Concat({users, Bytes(1, 7)}), nullptr, "0003:0002",
       "cannot read Quizet.usr: it ends in the middle of a record (486 bytes: 1 whole record and 1 "
       "byte of a cut-short one)" +
           kRestore},
      {"less than a record", "Quizet.usr", Bytes(484, 7), nullptr, "0003:0002",
       "cannot read Quizet.usr: it ends in the middle of a record (484 bytes: 0 whole records and "
       "484 bytes of a cut-short one)" +
           kRestore},
      {"records and a cut", "Quizet.usr", Concat({users, users, users, Bytes(300, 7)}), nullptr,
       "0003:0002",
       "cannot read Quizet.usr: it ends in the middle of a record (1755 bytes: 3 whole records and "
       "300 bytes of a cut-short one)" +
           kRestore},
      {"settings of one byte", "Quizet.Cfg", Bytes(1, 7), nullptr, "0003:0001",
       "cannot read Quizet.Cfg: it ends in the middle of a record (1 byte, shorter than its "
       "236-byte record)" +
           kRestore +
           ". Without Quizet.Cfg, a run takes the defaults (listed with more than 30 answered)"},
      {"categories short", "Quizet.DAT", Bytes(909, 7), nullptr, "0003:0004",
       "cannot read Quizet.DAT: it ends in the middle of a record (909 bytes, shorter than its "
       "910-byte record)" +
           kRestore},
      {"written whole meanwhile", "Quizet.usr", Concat({users, Bytes(30, 7)}),
       [](MemoryFileSystem& m) { m.AddFile("Quizet.usr", UserFile(kUsers)); }, "0003:0002",
       "cannot read Quizet.usr: it ends in the middle of a record" + kMend},
      {"gone meanwhile", "Quizet.Cfg", Bytes(100, 7),
       [](MemoryFileSystem& m) { m.Delete("Quizet.Cfg"); }, "0003:0001",
       "cannot read Quizet.Cfg: it ends in the middle of a record" + kMend},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem memory;
    WriteGame(memory);
    memory.AddFile(c.file, c.content);
    FaultyFileSystem files(memory);
    FaultyProcess process(files, memory);
    bool seen = false;
    files.before_call = [&](const std::string& call) {
      // The words' look comes after the failed read, and it is the only look at the file then.
      if (c.meanwhile && call == std::string("inspect ") + c.file && seen) c.meanwhile(memory);
      if (call.rfind(std::string("read ") + c.file, 0) == 0) seen = true;
      return platform::Status();
    };
    RecordingConsole console;
    FakeBreakWatch breaks;
    FakeClock clock;
    EXPECT_EQ(app::RunAndReport({files, process, console, breaks, clock}, {}), 100);
    const std::string line = "Runtime error 100 at " + c.location + ".\n";
    ASSERT_GE(console.text.size(), line.size()) << console.text;
    EXPECT_EQ(console.text.substr(console.text.size() - line.size()), line);
    EXPECT_EQ(console.error_text, "rankwell: " + c.words + ".\n" + StoppedWith(line));
  }
}

// A run as root refused in a directory of root's that all may write: where the file system keeps
// no owners, neither chmod nor chown can change that, and the words say how to mount it instead.
// The refusal and its line are the same on every file system.
TEST(ErrorWords, RootRefusedOnAFileSystemWithoutOwners) {
  using platform::FileSystemFamily;
  const std::string kFatOptions = "uid= and gid= of that user and umask=022";
  const std::string kShareOptions = "uid= and gid= of that user, file_mode=0644 and dir_mode=0755";
  const std::string kFuseOptions = "uid= and gid= of that user, umask=022 and allow_other";
  const std::string kMakeIt0755 =
      "the game directory /srv/quizet belongs to root, and its group or others may write it. "
      "Make it 0755, or give it to the game's user";
  struct Case {
    FileSystemFamily family;
    const char* type;
    std::string on;       // what it is on; empty: the words of a file system with owners
    std::string options;  // to mount it with
  };
  const Case cases[] = {
      {FileSystemFamily::kFat, "vfat", "a FAT volume (vfat)", kFatOptions},
      {FileSystemFamily::kFat, "FAT32", "a FAT volume (FAT32)", kFatOptions},
      {FileSystemFamily::kExfat, "exfat", "an exFAT volume (exfat)", kFatOptions},
      {FileSystemFamily::kExfat, "", "an exFAT volume", kFatOptions},
      {FileSystemFamily::kShare, "cifs", "an SMB share (cifs)", kShareOptions},
      {FileSystemFamily::kShare, "smb3", "an SMB share (smb3)", kShareOptions},
      {FileSystemFamily::kFuse, "fuseblk", "a FUSE mount (fuseblk)", kFuseOptions},
      {FileSystemFamily::kFuse, "fuse.exfat", "a FUSE mount (fuse.exfat)", kFuseOptions},
      {FileSystemFamily::kFuse, "fuse.fusefat", "a FUSE mount (fuse.fusefat)", kFuseOptions},
      {FileSystemFamily::kFuse, "fuse.smbnetfs", "a FUSE mount (fuse.smbnetfs)", kFuseOptions},
      // A FUSE driver that keeps owners, and file systems that do: chmod mends it there.
      {FileSystemFamily::kFuse, "fuse.sshfs", "", ""},
      {FileSystemFamily::kFuse, "fuse", "", ""},
      {FileSystemFamily::kUnknown, "ext4", "", ""},
      {FileSystemFamily::kUnknown, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.on);
    MemoryFileSystem memory;
    WriteGame(memory);
    memory.administrator = true;
    memory.directory_mode = 0777;
    memory.kind = {c.family, c.type};
    const auto before = memory.Snapshot();
    const InMemoryRun run = RunInMemory(memory, {});
    EXPECT_EQ(run.status, 5);
    const std::string line = "Runtime error 005 at 0011:0006.\n";
    EXPECT_EQ(run.console, line);
    std::string words =
        c.on.empty() ? kMakeIt0755
                     : "the game directory /srv/quizet belongs to root, and its group or others "
                       "may write it: it is on " +
                           c.on +
                           ", where every file has the owner and permission bits that the mount "
                           "gives it. Mount it for the game's user, with the options " +
                           c.options;
    EXPECT_EQ(run.errors, "rankwell: " + words.append(kAgain) + ".\n" + StoppedWith(line));
    EXPECT_EQ(run.after, before);
    EXPECT_FALSE(memory.identity_taken.has_value());
  }
}

// Access that the system denies: the words say whom (the game user's identity, where a run as
// root took it), the refused entry as the system gives its owner, group and mode (the game
// directory where the step makes, removes or lists names in it), and the command that mends the
// usual cause. On a mount that gives every file one owner, the mount is the mend; a FUSE mount,
// which lets in only the user who mounted it unless told otherwise, says what lets the game's
// user in. For another failure, none of it.
TEST(ErrorWords, ARefusalNamesWhoTheEntryAndTheMend) {
  using platform::FileSystemFamily;
  const platform::Status kDenied(ErrorKind::kAccessDenied, 13, "Permission denied");
  const std::string kSays = ": access denied (the system says: Permission denied)";
  const std::string kAsQuizet =
      "; the run acts as quizet (uid 1000) and group games (gid 1000), the owner of the game "
      "directory, whose identity it took as root";
  const std::string kAllowOther =
      "; a FUSE mount (fuse.fusefat) lets in no user but the one who mounted it, unless it is "
      "mounted with the option allow_other";
  const std::string kFuseMount =
      ". Mount it for the game's user, with the options uid= and gid= of that user, umask=022 "
      "and allow_other";
  struct Case {
    const char* what;
    bool as_root;
    std::uint32_t owner;      // of the directory, and the group too
    const char* owner_name;   // as the system's user database gives it; null: none
    FileSystemFamily family;  // and the type of a FUSE mount, fuse.fusefat
    std::function<void(MemoryFileSystem&)> spoil;
    const char* call;
    platform::Status failure;
    std::string location;
    std::string words;  // after "rankwell: ", up to ", then run the same command again"
  };
  const auto nothing = [](MemoryFileSystem&) {};
  const Case cases[] = {
      {"a user file of root's",
       true,
       1000,
       "quizet",
       {},
       [](MemoryFileSystem& m) { m.SetOwner("Quizet.usr", 0, 0); },
       "open Quizet.usr",
       kDenied,
       "005 at 0001:0002",
       "cannot open Quizet.usr for reading and writing" + kSays + kAsQuizet +
           "; Quizet.usr belongs to root (uid 0) and group root (gid 0), mode 0644. Give it to "
           "that user: chown quizet:games Quizet.usr"},
      {"a read-only file of the user's",
       true,
       1000,
       "quizet",
       {},
       [](MemoryFileSystem& m) {
         m.SetOwner("Quizet.Cfg", 1000, 1000);
         m.SetMode("Quizet.Cfg", 0444);
       },
       "open Quizet.Cfg",
       kDenied,
       "005 at 0001:0001",
       "cannot open Quizet.Cfg for reading and writing" + kSays + kAsQuizet +
           "; Quizet.Cfg belongs to quizet (uid 1000) and group games (gid 1000), mode 0444. Let "
           "its owner write it: chmod u+w Quizet.Cfg"},
      {"a file the user may neither read nor write",
       true,
       1000,
       "quizet",
       {},
       [](MemoryFileSystem& m) {
         m.SetOwner("Quizet.Cfg", 1000, 1000);
         m.SetMode("Quizet.Cfg", 0040);
       },
       "open Quizet.Cfg",
       kDenied,
       "005 at 0001:0001",
       "cannot open Quizet.Cfg for reading and writing" + kSays + kAsQuizet +
           "; Quizet.Cfg belongs to quizet (uid 1000) and group games (gid 1000), mode 0040. Let "
           "its owner read and write it: chmod u+rw Quizet.Cfg"},
      {"a directory its owner may not write",
       true,
       1000,
       "quizet",
       {},
       [](MemoryFileSystem& m) { m.directory_mode = 0555; },
       "create Main.Tmp",
       kDenied,
       "005 at 0002:0005",
       "cannot create the data lock Main.Tmp" + kSays + kAsQuizet +
           "; the game directory /srv/quizet, in which it makes and removes its files, belongs "
           "to quizet (uid 1000) and group games (gid 1000), mode 0555. Let its owner write it: "
           "chmod u+w /srv/quizet"},
      {"a directory of another user's, run as that one",
       false,
       0,
       nullptr,
       {},
       [](MemoryFileSystem& m) {
         m.user = 1000;
         m.group = 1000;
         m.directory_owner = 0;
         m.directory_group = 0;
         m.directory_name = "/srv/quiz games";
       },
       "create RANKWELL.TMP",
       kDenied,
       "005 at 0002:0003",
       "cannot create the working file RANKWELL.TMP beside WEEKLY.DAT" + kSays +
           "; the run acts as quizet (uid 1000) and group games (gid 1000); the game directory "
           "/srv/quiz games, in which it makes and removes its files, belongs to root (uid 0) and "
           "group root (gid 0), mode 0755. Give the directory to that user: chown quizet:games "
           "'/srv/quiz games'"},
      {"a directory it may not list",
       true,
       1000,
       "quizet",
       {},
       nothing,
       "list .",
       kDenied,
       "005 at 000A:0001",
       "cannot list Quizet.Cfg" + kSays + kAsQuizet +
           "; the game directory /srv/quizet, which it lists, belongs to quizet (uid 1000) and "
           "group games (gid 1000), mode 0755. Mend the cause"},
      {"a user the system names not",
       true,
       4321,
       nullptr,
       {},
       [](MemoryFileSystem& m) { m.SetOwner("Quizet.usr", 0, 0); },
       "open Quizet.usr",
       kDenied,
       "005 at 0001:0002",
       "cannot open Quizet.usr for reading and writing" + kSays +
           "; the run acts as uid 4321 and gid 4321, the owner of the game directory, whose "
           "identity it took as root; Quizet.usr belongs to root (uid 0) and group root (gid 0), "
           "mode 0644. Give it to that user: chown 4321:4321 Quizet.usr"},
      {"on a FUSE mount", true, 1000, "quizet", FileSystemFamily::kFuse, nothing, "list .", kDenied,
       "005 at 000A:0001",
       "cannot list Quizet.Cfg" + kSays + kAsQuizet +
           "; the game directory /srv/quizet, which it lists, belongs to quizet (uid 1000) and "
           "group games (gid 1000), mode 0755" +
           kAllowOther + kFuseMount},
      {"on an exFAT volume", true, 1000, "quizet", FileSystemFamily::kExfat,
       [](MemoryFileSystem& m) { m.SetOwner("Quizet.usr", 0, 0); }, "open Quizet.usr", kDenied,
       "005 at 0001:0002",
       "cannot open Quizet.usr for reading and writing" + kSays + kAsQuizet +
           "; Quizet.usr belongs to root (uid 0) and group root (gid 0), mode 0644; it is on an "
           "exFAT volume, where every file has the owner and mode that the mount gives it. Mount "
           "it for the game's user, with the options uid= and gid= of that user and umask=022"},
      {"no identity taken, on a FUSE mount", false, 1000, "quizet", FileSystemFamily::kFuse,
       nothing, "list .", kDenied, "005 at 000A:0001",
       "cannot list Quizet.Cfg" + kSays +
           "; the run acts as root (uid 0) and group root (gid 0); the game directory "
           "/srv/quizet, which it lists, belongs to quizet (uid 1000) and group games (gid 1000), "
           "mode 0755" +
           kAllowOther + kFuseMount},
      {"another failure", true, 1000, "quizet", FileSystemFamily::kFuse, nothing, "list .",
       platform::Status(ErrorKind::kDeviceError, 5, "Input/output error"), "162 at 000A:0001",
       "cannot list Quizet.Cfg: input/output error (the system says: Input/output error). Mend "
       "the cause"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem memory;
    WriteGame(memory);
    memory.administrator = c.as_root;
    memory.directory_owner = c.owner;
    memory.directory_group = c.owner;
    memory.known_users.insert(c.owner);
    if (c.owner_name != nullptr) memory.user_names[c.owner] = c.owner_name;
    memory.user_names[1000] = "quizet";
    memory.group_names[1000] = "games";
    memory.kind = {c.family, c.family == FileSystemFamily::kFuse ? "fuse.fusefat" : ""};
    c.spoil(memory);
    const Outcome outcome = RunFailing(memory, c.call, c.failure);
    EXPECT_EQ(memory.identity_taken.has_value(), c.as_root);
    const int status = std::stoi(c.location.substr(0, 3));
    EXPECT_EQ(outcome.status, status);
    const std::string line = "Runtime error " + c.location + ".\n";
    ASSERT_GE(outcome.console.size(), line.size()) << outcome.console;
    EXPECT_EQ(outcome.console.substr(outcome.console.size() - line.size()), line);
    // Check shows a game file that the run may not open, or a list it may not replace.
    const bool check = status == 5 && c.location.substr(12) != "0005";
    EXPECT_EQ(outcome.errors, "rankwell: " + c.words + kAgain + (check ? kCheck : "") + ".\n" +
                                  StoppedWith(line, memory.directory_name));
  }
}

}  // namespace
}  // namespace rankwell::testing
