// The data lock (Main.tmp) and the category file (Quizet.DAT): in-process against a scripted
// directory for the races that cannot be staged from outside, and end to end for the rest.
#include "gamedata/data_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/run.h"
#include "gamedata/file_lookup.h"
#include "gamedata/run_error.h"
#include "platform/file_system_wrapper.h"
#include "support/expect_entries.h"
#include "support/expect_run_error.h"
#include "support/fake_clock.h"
#include "support/fake_process.h"
#include "support/game_dir.h"
#include "support/live_run.h"
#include "support/memory_file_system.h"

namespace rankwell::testing {
namespace {

using namespace std::chrono_literals;
using gamedata::DataLock;
using gamedata::FileOperation;
using gamedata::GameFileId;
using gamedata::RunError;

// A category file the game could have written: two names, values of its own, and stray bytes
// after the first name's end that a rewrite by the tool would turn into zeros.
Bytes GameCategoryFile() {
  Bytes file = DefaultCategoryFile();
  const std::string second = "Sport";
  file[31] = static_cast<std::uint8_t>(second.size());
  std::memcpy(file.data() + 32, second.data(), second.size());
  file[28] = 0xAB;
  file[30] = 0xCD;
  for (std::size_t i = 806; i < 910; ++i) file[i] = static_cast<std::uint8_t>(i * 13);
  return file;
}

struct FileIdentity {
  ino_t inode = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileIdentity& other) const {
    return inode == other.inode && modified_ns == other.modified_ns;
  }
};

FileIdentity IdentityOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {};
  return {status.st_ino,
          std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec};
}

// --- in-process: the lock against a scripted directory -----------------------------------------

struct Rig {
  MemoryFileSystem memory;
  FaultyFileSystem files{memory};
  FaultyProcess process{files, memory};
  ScriptedBreaks breaks;
  RecordingConsole console;
  FakeClock clock;
  platform::Platform platform{files, process, console, breaks, clock};

  // Every entry of the directory with its content as text ("<dir>" for a directory).
  std::map<std::string, std::string> Entries() const {
    std::map<std::string, std::string> entries;
    for (const auto& [name, bytes] : memory.Snapshot()) {
      entries[name] = std::string(bytes.begin(), bytes.end());
    }
    return entries;
  }
  void AddFile(const std::string& name, const std::string& text) {
    memory.AddFile(name, MemoryBytes(text.begin(), text.end()));
  }
  // Runs `act` before every call of the tool, which then goes on as usual.
  void BeforeCall(std::function<void(const std::string& call)> act) {
    files.before_call = [act = std::move(act)](const std::string& call) {
      act(call);
      return platform::Status();
    };
  }
};

// Ends the run with `number` at `operation` of the data lock.
void ExpectLockError(const std::function<void()>& action, int number, FileOperation operation) {
  ExpectRunError(action, number, operation, GameFileId::kLock);
}

TEST(DataLockSteps, FreeLockIsTakenAtOnceAsAnEmptyFileAndReleasedAgain) {
  Rig rig;
  rig.AddFile("Quizet.DAT", "");
  {
    DataLock lock(rig.platform);
    ASSERT_EQ(rig.Entries().count("Main.Tmp"), 1u);
    EXPECT_EQ(rig.Entries().at("Main.Tmp"), "");
    EXPECT_TRUE(rig.breaks.pauses.empty());
    lock.Release();
  }
  EXPECT_EQ(rig.Entries().count("Main.Tmp"), 0u);
  EXPECT_EQ(rig.Entries().size(), 1u);
}

// The game's lock file may be spelt in any case and be empty; the tool must not create a second
// lock file while one is there, and must look again only after a pause of tens of milliseconds.
TEST(DataLockSteps, WaitsWithPausesWhileAnyRegularFileOfTheNameExists) {
  struct Case {
    const char* holder;
    std::string bytes;
  };
  const Case cases[] = {
      {"Main.tmp", ""}, {"MAIN.TMP", "x"}, {"main.tmp", std::string(128, '\0')}, {"Main.Tmp", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    Rig rig;
    rig.AddFile(c.holder, c.bytes);
    rig.breaks.at_pause = [&](std::size_t number) {
      if (number == 3) rig.memory.Delete(c.holder);  // the holder lets go
      return false;
    };
    rig.BeforeCall([&](const std::string& call) {
      if (call.rfind("create ", 0) == 0 && call != std::string("create ") + c.holder &&
          rig.Entries().count(c.holder) != 0) {
        ADD_FAILURE() << "a second lock file while " << c.holder << " exists: " << call;
      }
    });
    DataLock lock(rig.platform);
    EXPECT_EQ(rig.Entries().count(c.holder), c.holder == std::string("Main.Tmp") ? 1u : 0u);
    EXPECT_EQ(rig.Entries().count("Main.Tmp"), 1u);
    EXPECT_EQ(rig.breaks.pauses.size(), 4u);
    for (const auto pause : rig.breaks.pauses) {
      EXPECT_GE(pause, 10ms);
      EXPECT_LE(pause, 100ms);
    }
    std::size_t looks = 0;
    for (const std::string& call : rig.files.log()) looks += call.rfind("list", 0) == 0;
    EXPECT_LE(looks, 2 * (rig.breaks.pauses.size() + 1)) << "looks again without pausing";
    lock.Release();
  }
}

TEST(DataLockSteps, CreationLostToAnotherProgramGoesBackToWaiting) {
  Rig rig;
  bool other_holds = false;
  rig.BeforeCall([&](const std::string& call) {
    // Between our look and our creation the other program creates the lock itself.
    if (call == "create Main.Tmp" && !other_holds && rig.breaks.pauses.empty()) {
      rig.AddFile("Main.Tmp", "other");
      other_holds = true;
    }
    if (call == "remove Main.Tmp" && other_holds) ADD_FAILURE() << "removed the other's lock";
  });
  rig.breaks.at_pause = [&](std::size_t number) {
    if (number == 1) {
      rig.memory.Delete("Main.Tmp");
      other_holds = false;
    }
    return false;
  };
  DataLock lock(rig.platform);
  EXPECT_EQ(rig.breaks.pauses.size(), 2u);
  EXPECT_EQ(rig.Entries().at("Main.Tmp"), "");
  lock.Release();
  EXPECT_TRUE(rig.Entries().empty());
}

// Two programs that create the lock in two spellings at the same moment both succeed where case
// counts; the tool then steps back so that they never both go on.
TEST(DataLockSteps, LockTakenInAnotherSpellingAtTheSameMomentMakesTheToolStepBack) {
  Rig rig;
  rig.BeforeCall([&](const std::string& call) {
    if (call == "create Main.Tmp" && rig.breaks.pauses.empty()) {
      rig.AddFile("MAIN.TMP", "game");
    }
    if (call == "remove MAIN.TMP") ADD_FAILURE() << "removed the game's lock";
  });
  rig.breaks.at_pause = [&](std::size_t number) {
    EXPECT_EQ(rig.Entries().count("Main.Tmp"), 0u) << "holds on to its lock while waiting";
    if (number == 2) rig.memory.Delete("MAIN.TMP");
    return false;
  };
  DataLock lock(rig.platform);
  EXPECT_EQ(rig.Entries().count("MAIN.TMP"), 0u) << "went on while the game held the lock";
  EXPECT_EQ(rig.breaks.pauses.size(), 3u);
  EXPECT_EQ(rig.Entries().count("Main.Tmp"), 1u);
  lock.Release();
}

// A file system that keeps no letter case of its own: every name is made, and listed, in capitals,
// and found in any case. So a share does whose server preserves no case (Samba's "preserve case
// = no" with "default case = upper"), and so does a FAT volume that DOS's own rules write. As
// smbnetfs numbers the paths it is asked for, a file looked at in another spelling than the
// listed one shows another inode number.
class CapitalsOnly final : public platform::FileSystemWrapper {
  using Status = platform::Status;

 public:
  using FileSystemWrapper::FileSystemWrapper;
  Status Inspect(const std::string& path, platform::EntryInfo& info) override {
    const Status inspected = target().Inspect(Up(path), info);
    if (path != Up(path)) info.identity.inode += 1'000'000 + std::hash<std::string>{}(path) % 1000;
    return inspected;
  }
  Status CheckWritable(const std::string& path) override {
    return target().CheckWritable(Up(path));
  }
  Status OpenExisting(const std::string& path, std::unique_ptr<platform::File>& file) override {
    return target().OpenExisting(Up(path), file);
  }
  Status OpenForReading(const std::string& path, std::unique_ptr<platform::File>& file) override {
    return target().OpenForReading(Up(path), file);
  }
  Status OpenNoLink(const std::string& path, bool writable,
                    std::unique_ptr<platform::File>& file) override {
    return target().OpenNoLink(Up(path), writable, file);
  }
  Status CreateExclusive(const std::string& path, std::uint32_t mode,
                         std::unique_ptr<platform::File>& file) override {
    return target().CreateExclusive(Up(path), mode, file);
  }
  Status Rename(const std::string& from, const std::string& to) override {
    return target().Rename(Up(from), Up(to));
  }
  Status Remove(const std::string& path) override { return target().Remove(Up(path)); }

 private:
  static std::string Up(std::string name) {
    for (char& c : name) c = gamedata::ToUpperAscii(c);
    return name;
  }
};

// The lock that the tool made shows under the directory's spelling, MAIN.TMP: it is the tool's
// own, not another program's to step back from, and a night goes through.
TEST(DataLockSteps, OwnLockListedInCapitalsIsTakenAtOnce) {
  MemoryFileSystem memory;
  memory.AddFile("QUIZET.USR", UserFile({{"Ann", {9, 9, 9, 9, 9, 9, 9}, {8, 8, 8, 8, 8, 8, 8}}}));
  CapitalsOnly files(memory);
  MemoryProcess process(memory);
  RecordingConsole console;
  ScriptedBreaks breaks;
  // The operator gives up on a run that waits for a lock nobody holds.
  breaks.at_pause = [](std::size_t number) { return number == 20; };
  FakeClock clock;
  const int status = app::RunAndReport({files, process, console, breaks, clock}, {});
  EXPECT_EQ(status, 0) << console.text;
  EXPECT_TRUE(breaks.pauses.empty());
  const auto after = memory.Snapshot();
  EXPECT_EQ(after.count("MAIN.TMP"), 0u);
  EXPECT_EQ(after.count("QUIZET.DAT"), 1u);
  EXPECT_EQ(after.count("WEEKLY.DAT"), 1u);
}

TEST(DataLockSteps, BreakDuringTheWaitEndsItWithoutTakingTheLock) {
  Rig rig;
  rig.AddFile("MAIN.TMP", "");
  rig.breaks.at_pause = [](std::size_t number) { return number == 2; };
  EXPECT_THROW(DataLock lock(rig.platform), gamedata::OperatorBreak);
  EXPECT_EQ(rig.breaks.pauses.size(), 3u);
  EXPECT_EQ(rig.Entries().size(), 1u);
  for (const std::string& call : rig.files.log()) {
    EXPECT_NE(call.rfind("create", 0), 0u) << call;
    EXPECT_NE(call.rfind("remove", 0), 0u) << call;
  }
}

// Failures after the lock file exists but before the lock is handed over must not leave it.
TEST(DataLockSteps, FailureWhileTakingTheLockLeavesNoLockFile) {
  {
    SCOPED_TRACE("closing the new lock file fails");
    Rig rig;
    rig.files.before_call = [](const std::string& call) {
      return call == "close Main.Tmp" ? platform::Status(platform::ErrorKind::kDeviceError)
                                      : platform::Status();
    };
    ExpectLockError([&] { DataLock lock(rig.platform); }, 162, FileOperation::kClose);
    EXPECT_TRUE(rig.Entries().empty());
  }
  {
    SCOPED_TRACE("a directory of the name appears as the lock is taken");
    Rig rig;
    rig.BeforeCall([&](const std::string& call) {
      if (call == "create Main.Tmp") {
        rig.memory.AddDirectory("main.tmp");
      }
    });
    ExpectLockError([&] { DataLock lock(rig.platform); }, 5, FileOperation::kCreate);
    EXPECT_EQ(rig.Entries().size(), 1u);
    EXPECT_EQ(rig.Entries().count("main.tmp"), 1u);
  }
}

TEST(DataLockSteps, LockRemovedBySomeoneElseIsFileNotFoundAndTheirNewLockIsKept) {
  Rig rig;
  {
    DataLock lock(rig.platform);
    rig.memory.Delete("Main.Tmp");
    ExpectLockError([&] { lock.Release(); }, 2, FileOperation::kRemove);
    // Somebody takes the lock that now looks free; leaving the scope must not take it away.
    rig.AddFile("Main.Tmp", "theirs");
  }
  ASSERT_EQ(rig.Entries().count("Main.Tmp"), 1u);
  EXPECT_EQ(rig.Entries().at("Main.Tmp"), "theirs");
}

TEST(DataLockSteps, LeavingTheScopeByAnErrorReleasesTheLock) {
  Rig rig;
  try {
    DataLock lock(rig.platform);
    throw RunError(100, FileOperation::kRead, GameFileId::kCategories);
  } catch (const RunError&) {
  }
  EXPECT_TRUE(rig.Entries().empty());

  // The run fails under the lock, and the first removal of the lock on the way out fails too
  // (found by the fuzzer: an unreadable category file, then a device error): it is tried again.
  Rig failing;
  int removals = 0;
  failing.files.before_call = [&removals](const std::string& call) {
    if (call == "remove Main.Tmp" && ++removals == 1) {
      return platform::Status(platform::ErrorKind::kDeviceError);
    }
    return platform::Status();
  };
  try {
    DataLock lock(failing.platform);
    throw RunError(5, FileOperation::kOpen, GameFileId::kCategories);
  } catch (const RunError&) {
  }
  EXPECT_EQ(removals, 2);
  EXPECT_TRUE(failing.Entries().empty()) << "the lock was left behind";
}

// --- in-process: a whole run that waits, and what it says of the wait --------------------------

struct WaitCase {
  const char* label;
  const char* holder;   // the game's lock as the directory spells it
  std::size_t ends_at;  // the pause at which the game lets go, or the operator breaks
  bool broken_off;
  std::string wait_words;  // on standard error, before the log line
};

// The clock shows the tests' moment when the run starts and two seconds on when the wait begins,
// so that the words tell the wait's start from the run's. Each pause is 20 ms; none takes time.
TEST(DataLockWait, IsToldOfOnStandardErrorAfterFiveSecondsAndNamedInTheLogLineOfABreak) {
  const std::string kSince = "2026-03-14 00:05:02";
  const auto told = [&](const std::string& holder) {
    return "rankwell: waiting on the game's lock " + holder + " since " + kSince +
           "; the run goes on once it is gone (a game that stopped short leaves it behind: see "
           "man rankwell).\n";
  };
  const WaitCase cases[] = {
      {"let go after 4.98 s: nothing said", "MAIN.TMP", 248, false, ""},
      {"let go after 5 s", "Main.tmp", 249, false,
       "rankwell: waiting on the game's lock Main.tmp since 2026-03-14 00:05:02; the run goes on "
       "once it is gone (a game that stopped short leaves it behind: see man rankwell).\n"},
      {"let go after a minute: said once", "main.tmp", 2999, false, told("main.tmp")},
      {"broken off at once", "MAIN.TMP", 0, true, ""},
      {"broken off after 8 s", "MAIN.TMP", 399, true, told("MAIN.TMP")},
  };
  const std::vector<UserSpec> users = {
      {"Ann", {10, 10, 10, 10, 10, 10, 10}, {6, 6, 6, 6, 6, 6, 6}}};
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryFileSystem files;
    files.AddFile("Quizet.usr", UserFile(users));
    files.AddFile(c.holder, Text("game"));
    RecordingConsole console;
    ScriptedBreaks breaks;
    std::string said_before_five_seconds;
    breaks.at_pause = [&](std::size_t number) {
      if (number < 250) said_before_five_seconds += console.error_text;
      if (number != c.ends_at) return false;
      if (!c.broken_off) files.Delete(c.holder);
      return c.broken_off;
    };
    ClockMovedOn clock(kTestNow, {2026, 3, 14, 0, 5, 2});
    MemoryProcess process(files);
    const int status = app::RunAndReport({files, process, console, breaks, clock}, {});

    EXPECT_EQ(breaks.pauses.size(), c.ends_at + 1);
    EXPECT_EQ(said_before_five_seconds, "");
    if (c.broken_off) {
      EXPECT_EQ(status, 255);
      EXPECT_EQ(console.text, BannerLines(30) + "^C\n");
      EXPECT_EQ(console.error_text,
                c.wait_words +
                    "rankwell: 2026-03-14 00:05:00 in /srv/quizet: broken off (^C, "
                    "status 255) while waiting on the game's lock " +
                    c.holder + " since " + kSince + ".\n");
      ExpectEntries(files.Snapshot(), {{"Quizet.usr", UserFile(users)}, {c.holder, Text("game")}});
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(console.text, CompleteRun(30, 1));
      EXPECT_EQ(console.error_text, c.wait_words + RolledLogLine(1, 1));
    }
  }
}

// --- end to end: the category file -------------------------------------------------------------

TEST(CategoryFile, IsReadOrCreatedUnderTheLockAndNoLockIsLeft) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, Bytes>> files;  // before the run
    Entries after;
    int exit_status;
    std::string last_line;                 // after the banner
    std::optional<std::string> untouched;  // a file that must not even be rewritten
  };
  const Bytes game = GameCategoryFile();
  const Bytes longer = Concat({game, Bytes(90, 0x5A)});
  const Bytes defaults = DefaultCategoryFile();
  const auto head = [&](std::size_t n) {
    return Bytes(game.begin(), game.begin() + static_cast<std::ptrdiff_t>(n));
  };
  const std::string short_read = "Runtime error 100 at 0003:0004.\n";
  const Case cases[] = {
      {"missing", {}, {{"Quizet.DAT", defaults}}, 0, kNoUserFile, std::nullopt},
      {"empty", {{"Quizet.DAT", {}}}, {{"Quizet.DAT", defaults}}, 0, kNoUserFile, std::nullopt},
      {"empty, upper case",
       {{"QUIZET.DAT", {}}},
       {{"QUIZET.DAT", defaults}},
       0,
       kNoUserFile,
       std::nullopt},
      {"the game's", {{"Quizet.DAT", game}}, {{"Quizet.DAT", game}}, 0, kNoUserFile, "Quizet.DAT"},
      {"the game's, lower case",
       {{"quizet.dat", game}},
       {{"quizet.dat", game}},
       0,
       kNoUserFile,
       "quizet.dat"},
      {"longer than one record",
       {{"Quizet.DAT", longer}},
       {{"Quizet.DAT", longer}},
       0,
       kNoUserFile,
       "Quizet.DAT"},
      {"1 byte",
       {{"Quizet.DAT", head(1)}},
       {{"Quizet.DAT", head(1)}},
       100,
       short_read,
       "Quizet.DAT"},
      {"500 bytes",
       {{"Quizet.DAT", head(500)}},
       {{"Quizet.DAT", head(500)}},
       100,
       short_read,
       "Quizet.DAT"},
      {"909 bytes",
       {{"Quizet.DAT", head(909)}},
       {{"Quizet.DAT", head(909)}},
       100,
       short_read,
       "Quizet.DAT"},
      // A run killed while it built the file leaves its working file; it is no one else's.
      {"missing, stale working file",
       {{"RANKWELL.TMP", Text("half")}},
       {{"Quizet.DAT", defaults}},
       0,
       kNoUserFile,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    for (const auto& [name, bytes] : c.files) dir.Write(name, bytes);
    const FileIdentity before = c.untouched ? IdentityOf(dir / *c.untouched) : FileIdentity{};
    const RunResult result = RunRankwell(dir.path(), {});
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.output, BannerLines(30) + c.last_line);
    ExpectNoConsoleErrors(result);
    ExpectEntries(dir, c.after);
    if (c.untouched) {
      EXPECT_TRUE(IdentityOf(dir / *c.untouched) == before) << "rewritten";
    }
  }
}

TEST(CategoryFile, EntriesThatAreNotFilesEndTheRunAndTheLockIsReleased) {
  struct Case {
    const char* label;
    std::function<void(const TempDir&)> make;
    Entries after;
    std::string error;
  };
  const Bytes game = GameCategoryFile();
  const Case cases[] = {
      {"Quizet.DAT is a directory",
       [](const TempDir& d) { ASSERT_EQ(::mkdir((d / "Quizet.DAT").c_str(), 0755), 0); },
       {{"Quizet.DAT", DirectoryEntry()}},
       "Runtime error 005 at 000B:0004.\n"},
      // Opening a directory for writing reports EISDIR.
      {"the working file's name is a directory",
       [](const TempDir& d) { ASSERT_EQ(::mkdir((d / "RANKWELL.TMP").c_str(), 0755), 0); },
       {{"RANKWELL.TMP", DirectoryEntry()}},
       "Runtime error 005 at 0001:0004.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    c.make(dir);
    const RunResult result = RunRankwell(dir.path(), {});
    EXPECT_EQ(result.exit_status, 5);
    EXPECT_EQ(result.output, BannerLines(30) + c.error);
    ExpectNoConsoleErrors(result);
    ExpectEntries(dir, c.after);
  }
}

TEST(CategoryFile, ReplacingAnEmptyFileKeepsItsPermissions) {
  TempDir dir;
  dir.Write("Quizet.DAT", {});
  ASSERT_EQ(::chmod((dir / "Quizet.DAT").c_str(), 0604), 0);
  const RunResult result = RunRankwell(dir.path(), {});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, BannerLines(30) + kNoUserFile);
  ExpectEntries(dir, {{"Quizet.DAT", DefaultCategoryFile()}});
  struct stat status {};
  ASSERT_EQ(::stat((dir / "Quizet.DAT").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0604u);
}

// Under root permission bits stop nothing, so these run as an unprivileged user.
TEST(CategoryFile, AccessDeniedEndsTheRunWithTheLockReleased) {
  struct Case {
    const char* label;
    mode_t directory_mode;
    std::optional<Bytes> category_file;
    std::string error;
  };
  const Case cases[] = {
      {"read-only category file", 0777, GameCategoryFile(), "Runtime error 005 at 0001:0004.\n"},
      {"read-only empty category file", 0777, Bytes{}, "Runtime error 005 at 000E:0004.\n"},
      {"directory not writable: the lock cannot be made", 0555, std::nullopt,
       "Runtime error 005 at 0002:0005.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    Entries after;
    if (c.category_file) {
      dir.Write("Quizet.DAT", *c.category_file);
      ASSERT_EQ(::chmod((dir / "Quizet.DAT").c_str(), 0444), 0);
      after["Quizet.DAT"] = *c.category_file;
    }
    ASSERT_EQ(::chmod(dir.path().c_str(), c.directory_mode), 0);
    const RunResult result = RunRankwell(dir.path(), {}, AsNobody());
    EXPECT_EQ(result.exit_status, 5);
    EXPECT_EQ(result.output, BannerLines(30) + c.error);
    ExpectNoConsoleErrors(result);
    ExpectEntries(dir, after);
  }
}

// --- end to end: the lock ----------------------------------------------------------------------

TEST(DataLock, RunWaitsWhileAnotherProgramHoldsTheLockAndGoesOnWhenItIsGone) {
  struct Case {
    const char* holder;
    Bytes bytes;
    // The game makes its category file (in this spelling) while the run waits: the run reads
    // it, as it would have had it been there from the start.
    const char* made_while_waiting;
  };
  const Case cases[] = {{"Main.tmp", {}, nullptr},      {"MAIN.TMP", Text("game"), nullptr},
                        {"main.tmp", {}, nullptr},      {"Main.Tmp", Bytes(128, 0), nullptr},
                        {"Main.tmp", {}, "Quizet.DAT"}, {"MAIN.TMP", {}, "quizet.dat"}};
  const Bytes game = GameCategoryFile();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.holder) +
                 (c.made_while_waiting ? ", categories made meanwhile" : ""));
    const std::string categories = c.made_while_waiting ? c.made_while_waiting : "Quizet.DAT";
    TempDir dir;
    if (!c.made_while_waiting) dir.Write(categories, game);
    dir.Write(c.holder, c.bytes);
    LiveRun tool(dir.path(), {});
    ASSERT_TRUE(tool.WaitForOutput(BannerLines(30), 30s)) << tool.output();
    // Held for a while: the run shows nothing more and has not touched the directory.
    EXPECT_FALSE(tool.WaitForOutput("Loading", 300ms)) << tool.output();
    EXPECT_FALSE(tool.HasExited());
    if (c.made_while_waiting) {
      ExpectEntries(dir, {{c.holder, c.bytes}});
      dir.Write(categories, game);
    }
    ExpectEntries(dir, {{categories, game}, {c.holder, c.bytes}});

    ASSERT_EQ(::unlink((dir / c.holder).c_str()), 0);
    EXPECT_TRUE(tool.WaitForOutput(kNoUserFile, 1000ms)) << "still waiting a second later";
    const RunResult result = tool.Wait();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, BannerLines(30) + kNoUserFile);
    ExpectNoConsoleErrors(result);
    ExpectEntries(dir, {{categories, game}});
  }
}

TEST(DataLock, EntryOfTheLocksNameThatIsNotARegularFileIsAccessDeniedAndLeftAlone) {
  struct Case {
    const char* label;
    std::function<void(const TempDir&)> make;
    Entries after;  // besides the category file
  };
  const Case cases[] = {
      {"directory",
       [](const TempDir& d) { ASSERT_EQ(::mkdir((d / "MAIN.TMP").c_str(), 0755), 0); },
       {{"MAIN.TMP", DirectoryEntry()}}},
      {"directory, exact spelling",
       [](const TempDir& d) { ASSERT_EQ(::mkdir((d / "Main.Tmp").c_str(), 0755), 0); },
       {{"Main.Tmp", DirectoryEntry()}}},
      {"link to the category file",
       [](const TempDir& d) { ASSERT_EQ(::symlink("Quizet.DAT", (d / "Main.tmp").c_str()), 0); },
       {{"Main.tmp", LinkEntry("Quizet.DAT")}}},
      {"dangling link",
       [](const TempDir& d) { ASSERT_EQ(::symlink("nowhere", (d / "main.TMP").c_str()), 0); },
       {{"main.TMP", LinkEntry("nowhere")}}},
  };
  const Bytes game = GameCategoryFile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.Write("Quizet.DAT", game);
    c.make(dir);
    const RunResult result = RunRankwell(dir.path(), {});
    EXPECT_EQ(result.exit_status, 5);
    EXPECT_EQ(result.output, BannerLines(30) + "Runtime error 005 at 0002:0005.\n");
    ExpectNoConsoleErrors(result);
    Entries after = c.after;
    after["Quizet.DAT"] = game;
    ExpectEntries(dir, after);
  }
}

// Watches a directory through inotify: creations, removals, opens, closes and renames, in the
// order the kernel saw them.
struct WatchEvent {
  std::uint32_t mask = 0;
  std::string name;  // empty for events of the directory itself
};

class DirectoryWatch {
 public:
  explicit DirectoryWatch(const std::string& path)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, path.c_str(),
                                       IN_CREATE | IN_DELETE | IN_OPEN | IN_CLOSE | IN_MOVED_FROM |
                                           IN_MOVED_TO) < 0) {
      throw std::runtime_error("inotify");
    }
  }
  ~DirectoryWatch() { ::close(fd_); }
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  bool overflowed() const { return overflowed_; }

  // What arrives within `timeout`; an empty result once nothing more comes.
  std::vector<WatchEvent> Read(std::chrono::milliseconds timeout) {
    std::vector<WatchEvent> events;
    pollfd poll_fd{fd_, POLLIN, 0};
    if (::poll(&poll_fd, 1, static_cast<int>(timeout.count())) <= 0) return events;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_Q_OVERFLOW) overflowed_ = true;
        events.push_back({event->mask, event->len > 0 ? std::string(event->name) : std::string()});
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return events;
  }

  std::vector<WatchEvent> ReadAll() {
    std::vector<WatchEvent> all;
    for (;;) {
      const std::vector<WatchEvent> more = Read(0ms);
      if (more.empty()) return all;
      all.insert(all.end(), more.begin(), more.end());
    }
  }

 private:
  int fd_;
  bool overflowed_ = false;
};

std::string Describe(const std::vector<WatchEvent>& events) {
  std::string text;
  for (const WatchEvent& event : events) {
    if (event.name.empty()) continue;
    const char* what = (event.mask & IN_CREATE)       ? "create"
                       : (event.mask & IN_DELETE)     ? "delete"
                       : (event.mask & IN_OPEN)       ? "open"
                       : (event.mask & IN_CLOSE)      ? "close"
                       : (event.mask & IN_MOVED_FROM) ? "move-from"
                       : (event.mask & IN_MOVED_TO)   ? "move-to"
                                                      : "?";
    text += std::string(what) + " " + event.name + "\n";
  }
  return text;
}

// What the kernel saw of two runs. Each run must do its work on the category file (opening it,
// or building a new one and renaming it into place) between the creation and the removal of its
// own lock file, and the two lock periods must not overlap. With the presence test inside the
// lock, one run at most creates the file; the other then reads the one just made.
void ExpectTwoSeparateLockedSections(const std::vector<WatchEvent>& events, bool file_was_missing) {
  bool held = false;
  int sections = 0;
  int reads = 0;
  int creations = 0;
  int work_in_section = 0;
  for (const WatchEvent& event : events) {
    if (event.name == "Main.Tmp" && (event.mask & IN_CREATE)) {
      EXPECT_FALSE(held) << "lock created while held";
      held = true;
      ++sections;
      work_in_section = 0;
    } else if (event.name == "Main.Tmp" && (event.mask & IN_DELETE)) {
      EXPECT_TRUE(held) << "lock removed while not held";
      EXPECT_EQ(work_in_section, 1)
          << "a lock period held the work of " << work_in_section << " runs";
      held = false;
    } else if (event.name == "Quizet.DAT" || event.name == "RANKWELL.TMP") {
      EXPECT_TRUE(held) << "category file touched outside the lock: " << event.name;
      if (event.name == "Quizet.DAT" && (event.mask & IN_OPEN)) {
        ++reads;
        ++work_in_section;
      }
      if (event.name == "Quizet.DAT" && (event.mask & IN_MOVED_TO)) {
        ++creations;
        ++work_in_section;
      }
    }
  }
  EXPECT_FALSE(held) << "lock left behind";
  EXPECT_EQ(sections, 2);
  EXPECT_EQ(creations, file_was_missing ? 1 : 0);
  EXPECT_EQ(reads, file_was_missing ? 1 : 2);
}

TEST(DataLock, TwoRunsStartedTogetherNeverHoldTheLockAtOnce) {
  constexpr int kPairs = 60;
  for (int pair = 0; pair < kPairs; ++pair) {
    const bool file_was_missing = pair % 2 == 0;
    SCOPED_TRACE(::testing::Message() << "pair " << pair << (file_was_missing ? ", no file" : ""));
    TempDir dir;
    const Bytes game = GameCategoryFile();
    if (!file_was_missing) dir.Write("Quizet.DAT", game);
    DirectoryWatch watch(dir.path());
    LiveRun first(dir.path(), {});
    LiveRun second(dir.path(), {});
    const RunResult results[] = {first.Wait(), second.Wait()};
    for (const RunResult& result : results) {
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(result.output, BannerLines(30) + kNoUserFile);
      ExpectNoConsoleErrors(result);
    }
    const std::vector<WatchEvent> events = watch.ReadAll();
    ASSERT_FALSE(watch.overflowed());
    ExpectTwoSeparateLockedSections(events, file_was_missing);
    ExpectEntries(dir, {{"Quizet.DAT", file_was_missing ? DefaultCategoryFile() : game}});
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "what the directory saw:\n" << Describe(events);
      return;
    }
  }
}

// The test plays the careless program: the moment the run's lock file appears, it deletes it.
// The run is then building the default category file, which takes it a few milliseconds.
TEST(DataLock, LockRemovedBySomeoneElseWhileHeldEndsWithFileNotFound) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    TempDir dir;
    DirectoryWatch watch(dir.path());
    LiveRun tool(dir.path(), {});
    bool removed = false;
    bool seen = false;
    while (!seen && !tool.HasExited()) {
      for (const WatchEvent& event : watch.Read(50ms)) {
        if (event.name == "Main.Tmp" && (event.mask & IN_CREATE)) {
          seen = true;
          removed = ::unlink((dir / "Main.Tmp").c_str()) == 0;
          break;
        }
      }
    }
    const RunResult result = tool.Wait();
    if (!removed) continue;  // the run let go before the test got there; try once more
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.output, BannerLines(30) + "Runtime error 002 at 0007:0005.\n");
    ExpectNoConsoleErrors(result);
    ExpectEntries(dir, {{"Quizet.DAT", DefaultCategoryFile()}});
    return;
  }
  FAIL() << "the run never held its lock long enough to be robbed of it";
}

}  // namespace
}  // namespace rankwell::testing
