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

const std::string kAgain = ", then run the same command again";
const std::string kCheck = "; rankwell-view check shows what a run would stumble on";

// The log line that follows the words: the run stopped with the error line it ended with.
std::string StoppedWith(const std::string& console) {
  std::string line = console.substr(console.rfind("Runtime error"));
  line.resize(line.size() - 2);  // its ".\n"
  return LogLine("stopped with " + line);
}

const std::vector<UserSpec> kUsers = {{"Ann", {9, 9, 9, 9, 9, 9, 9}, {8, 8, 8, 8, 8, 8, 8}}};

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
  outcome.status = app::RankwellMain({files, process, console, breaks, clock}, {});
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
    EXPECT_EQ(outcome.errors, "rankwell: cannot open Quizet.Cfg for reading and writing: " +
                                  c.words + " (the system says: Oops). Mend the cause" + kAgain +
                                  (c.check ? kCheck : "") + ".\n" + StoppedWith(line));
  }
}

// Where the system gives no words, none are quoted; the failing step names its file.
TEST(ErrorWords, TheFailingStepAndItsFile) {
  struct Case {
    const char* call;
    std::string console_end;
    std::string words;
  };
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
    const Outcome outcome = RunFailing(memory, c.call, platform::Status(ErrorKind::kDeviceError));
    EXPECT_EQ(outcome.status, 162);
    const std::string& console = outcome.console;
    ASSERT_GE(console.size(), c.console_end.size()) << console;
    EXPECT_EQ(console.substr(console.size() - c.console_end.size()), c.console_end) << console;
    EXPECT_EQ(outcome.errors, "rankwell: " + c.words + ". Mend the cause" + kAgain + ".\n" +
                                  StoppedWith(c.console_end));
  }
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
       "WEEKLY.DAT may not be replaced by the user the run acts as: access denied. Mend the cause" +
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
    EXPECT_EQ(app::RankwellMain({files, process, console, breaks, clock}, {}), 100);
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

// Access that the system denies once a run as root has taken the game user's identity: the words
// name that user, and on a FUSE mount, which lets in only the user who mounted it unless told
// otherwise, say what lets the game's user in. Without the identity taken, or for another
// failure, only what holds then.
TEST(ErrorWords, AccessDeniedToTheIdentityTaken) {
  using platform::FileSystemFamily;
  const platform::Status kDenied(ErrorKind::kAccessDenied, 13, "Permission denied");
  const std::string kAsQuizet =
      "; the run acts as quizet (uid 1000), the owner of the game directory, whose identity it "
      "took as root";
  const std::string kAllowOther =
      "; a FUSE mount (fuse.fusefat) lets in no user but the one who mounted it, unless it is "
      "mounted with the option allow_other";
  struct Case {
    const char* what;
    bool as_root;
    std::uint32_t owner;
    const char* owner_name;   // as the system's user database gives it; null: none
    FileSystemFamily family;  // and the type of a FUSE mount, fuse.fusefat
    platform::Status failure;
    std::string words;
  };
  const Case cases[] = {
      {"named",
       true,
       1000,
       "quizet",
       {},
       kDenied,
       "access denied (the system says: Permission denied)" + kAsQuizet},
      {"on a FUSE mount", true, 1000, "quizet", FileSystemFamily::kFuse, kDenied,
       "access denied (the system says: Permission denied)" + kAsQuizet + kAllowOther},
      {"not a FUSE mount", true, 1000, "quizet", FileSystemFamily::kExfat, kDenied,
       "access denied (the system says: Permission denied)" + kAsQuizet},
      {"a user the system names not", true, 4321, nullptr, FileSystemFamily::kFuse, kDenied,
       "access denied (the system says: Permission denied); the run acts as uid 4321, the owner "
       "of the game directory, whose identity it took as root" +
           kAllowOther},
      {"no identity taken", false, 1000, "quizet", FileSystemFamily::kFuse, kDenied,
       "access denied (the system says: Permission denied)" + kAllowOther},
      {"another failure", true, 1000, "quizet", FileSystemFamily::kFuse,
       platform::Status(ErrorKind::kDeviceError, 5, "Input/output error"),
       "input/output error (the system says: Input/output error)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem memory;
    WriteGame(memory);
    memory.administrator = c.as_root;
    memory.directory_owner = c.owner;
    memory.directory_group = c.owner;
    if (c.owner_name != nullptr) {
      memory.known_users.insert(c.owner);
      memory.user_names[c.owner] = c.owner_name;
    }
    memory.kind = {c.family, c.family == FileSystemFamily::kFuse ? "fuse.fusefat" : ""};
    const Outcome outcome = RunFailing(memory, "list .", c.failure);
    EXPECT_EQ(memory.identity_taken.has_value(), c.as_root);
    const int status = c.failure.kind() == ErrorKind::kAccessDenied ? 5 : 162;
    EXPECT_EQ(outcome.status, status);
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %03d at 000A:0001.\n", status);
    EXPECT_EQ(outcome.console, line);
    EXPECT_EQ(outcome.errors, "rankwell: cannot list Quizet.Cfg: " + c.words + ". Mend the cause" +
                                  kAgain + (status == 5 ? kCheck : "") + ".\n" + StoppedWith(line));
  }
}

}  // namespace
}  // namespace rankwell::testing
