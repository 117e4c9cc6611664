// The run's spine seen from outside: the settings file, which entries count as the game's files,
// the console, the run-time error line, and the operator's break.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gamedata/run_error.h"
#include "platform/posix/posix_errors.h"
#include "platform/posix/posix_file_system.h"
#include "support/expect_entries.h"
#include "support/game_dir.h"
#include "support/live_run.h"

namespace rankwell::testing {
namespace {

using namespace std::chrono_literals;

// Moves the cursor to the top left corner, then erases the screen. Tests compare terminal output
// byte for byte, so the order of the two sequences counts.
const std::string kClearScreen = "\x1b[H\x1b[2J";

// The target is stored as given and need not exist, which allows dangling links; a relative target
// is resolved from the directory that holds the link. A failed ASSERT in a helper like this leaves
// the helper but not the test that called it.
void MakeLink(const TempDir& dir, const std::string& target, const std::string& name) {
  ASSERT_EQ(::symlink(target.c_str(), (dir / name).c_str()), 0) << name;
}

// The umask can take bits away from 0755, so a test that needs an exact mode has to call SetMode
// afterwards.
void MakeDirectory(const TempDir& dir, const std::string& name) {
  ASSERT_EQ(::mkdir((dir / name).c_str(), 0755), 0) << name;
}

// Takes a full path, not a name inside a TempDir, because tests also change the mode of the
// directory itself. Unlike mkdir, chmod ignores the umask, so the mode is set exactly as given.
void SetMode(const std::string& path, mode_t mode) {
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// A file whose first bytes are `head` and whose size is `size`, the rest a hole that costs no disk.
void MakeSparse(const TempDir& dir, const std::string& name, const Bytes& head,
                std::uint64_t size) {
  dir.Write(name, head);
  // Opened without O_TRUNC, so the head just written stays in place.
  const int descriptor = ::open((dir / name).c_str(), O_WRONLY);
  ASSERT_GE(descriptor, 0);
  // Growing a file this way makes the added range read as zeros. The cast needs an off_t of 64
  // bits, since callers pass sizes up to 2^32.
  ASSERT_EQ(::ftruncate(descriptor, static_cast<off_t>(size)), 0) << std::strerror(errno);
  ::close(descriptor);
}

// Gives names without opening the entries, so the tests with files of 2 GiB and more can check the
// directory without reading those files through.
std::vector<std::string> Names(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order. The sort goes by byte value, so expected lists must be
  // in that order too: "Quizet.Cfg", "Quizet.DAT", "Quizet.usr".
  std::sort(names.begin(), names.end());
  return names;
}

// Returns at most `length` bytes from the start of the file: fewer if the file is shorter, and
// none if it cannot be opened or read, so a comparison with expected bytes then fails.
Bytes ReadHead(const std::string& path, std::size_t length) {
  Bytes bytes(length);
  const int descriptor = ::open(path.c_str(), O_RDONLY);
  if (descriptor < 0) return {};
  const ssize_t got = ::pread(descriptor, bytes.data(), length, 0);
  ::close(descriptor);
  // The error value -1 has to be caught before the cast, which would turn it into an enormous
  // size.
  bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return bytes;
}

// Default options apart from the file-size limit, which is in bytes.
RunOptions SizeLimit(std::uint64_t bytes) {
  RunOptions options;
  options.file_size_limit = bytes;
  return options;
}

// --- settings ----------------------------------------------------------------------------------

TEST(Settings, ShortFileStopsWithShortReadBeforeAnythingIsShown) {
  const Bytes users = UserFile({Player("Ann", 9)});
  const Bytes old_list = WeeklyEntryRecord("Old", 1, 1);
  // A whole settings record is 236 bytes, so 235 is the longest file that is still too short, and
  // 1 the shortest that is not empty.
  for (const std::size_t size : {std::size_t{1}, std::size_t{100}, std::size_t{235}}) {
    SCOPED_TRACE(size);
    TempDir dir;
    const Bytes settings = Head(SettingsRecord(10), size);
    dir.Write("Quizet.Cfg", settings);
    dir.Write("Quizet.usr", users);
    dir.Write("WEEKLY.DAT", old_list);
    const RunResult result = RunRankwell(dir.path(), {});
    EXPECT_EQ(result.exit_status, 100);
    // No banner comes first, so the settings are read before anything is printed. The exit status
    // repeats the error number, and the second half of the location goes with the file: 0001 for
    // the settings, 0002 for the user file, 0003 for the weekly list.
    EXPECT_EQ(result.output, "Runtime error 100 at 0003:0001.\n");
    ExpectNoConsoleErrors(result);
    // Stopped before the category step and the scan: nothing created, nothing rolled.
    ExpectEntries(dir, {{"Quizet.Cfg", settings}, {"Quizet.usr", users}, {"WEEKLY.DAT", old_list}});
  }
}

// Under root permission bits stop nothing, so the tool runs as nobody here.
TEST(Settings, ReadOnlyFileIsAccessDeniedBecauseItIsOpenedForWriting) {
  struct Case {
    mode_t mode;
    int exit_status;
    std::string output;
    // True when the run got past the settings, since the default category file is created after
    // they have been read.
    bool category_file_created;
  };
  const Case cases[] = {
      {0444, 5, "Runtime error 005 at 0001:0001.\n", false},
      {0666, 0, BannerLines(10) + kNoUserFile, true},  // the same run, only the bit differs
  };
  for (const Case& c : cases) {
    // Shows up in decimal in a failure message: 292 is 0444 and 438 is 0666.
    SCOPED_TRACE(c.mode);
    TempDir dir;
    // The run acts as nobody and must be able to create Quizet.DAT here. Without this the 0666
    // case would fail too, and the two cases would no longer differ in the settings file's mode
    // alone.
    SetMode(dir.path(), 0777);
    const Bytes settings = SettingsRecord(10);
    dir.Write("Quizet.Cfg", settings);
    SetMode(dir / "Quizet.Cfg", c.mode);
    const RunResult result = RunRankwell(dir.path(), {}, AsNobody());
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.output, c.output);
    ExpectNoConsoleErrors(result);
    Entries expected{{"Quizet.Cfg", settings}};
    if (c.category_file_created) expected["Quizet.DAT"] = DefaultCategoryFile();
    ExpectEntries(dir, expected);
  }
}

// The banner shows whether the settings were taken: 12 comes from the record, 30 is what a run
// without a settings file uses. An entry that does not count is passed over without an error and
// left as it was.
TEST(Settings, OnlyARegularFileOrALinkToOneCounts) {
  struct Case {
    const char* label;
    std::function<void(const TempDir&)> make;
    unsigned threshold;
    Entries left;  // besides the category file the run creates
  };
  const Bytes settings = SettingsRecord(12);
  const Case cases[] = {
      {"directory",
       [](const TempDir& d) { MakeDirectory(d, "Quizet.Cfg"); },
       30,
       {{"Quizet.Cfg", DirectoryEntry()}}},
      {"link to a record",
       [&](const TempDir& d) {
         d.Write("settings.bin", settings);
         // The link's text is relative, so it finds settings.bin beside it, whatever path the
         // temporary directory has.
         MakeLink(d, "settings.bin", "Quizet.Cfg");
       },
       12,
       {{"Quizet.Cfg", LinkEntry("settings.bin")}, {"settings.bin", settings}}},
      {"dangling link",
       [](const TempDir& d) { MakeLink(d, "gone", "Quizet.Cfg"); },
       30,
       {{"Quizet.Cfg", LinkEntry("gone")}}},
      {"link to a directory",
       [](const TempDir& d) {
         MakeDirectory(d, "sub");
         MakeLink(d, "sub", "Quizet.Cfg");
       },
       30,
       {{"Quizet.Cfg", LinkEntry("sub")}, {"sub", DirectoryEntry()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    c.make(dir);
    const RunResult result = RunRankwell(dir.path(), {});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, BannerLines(c.threshold) + kNoUserFile);
    ExpectNoConsoleErrors(result);
    // A copy, because the cases are const and the category file has to be added to what each one
    // leaves.
    Entries expected = c.left;
    expected["Quizet.DAT"] = DefaultCategoryFile();
    ExpectEntries(dir, expected);
  }
}

// A 32-bit signed size would call these files missing (negative, or zero after the cut).
TEST(Settings, FileBeyondTwoGibibytesIsPresent) {
  // The first size is 2147483884, which as a signed 32-bit number is -2147483412; the second has
  // 32 zero low bits and is cut to 0. Both files are longer than a record, and the run must still
  // accept them and use the first 236 bytes.
  for (const std::uint64_t size : {(std::uint64_t{1} << 31) + 236, std::uint64_t{1} << 32}) {
    SCOPED_TRACE(size);
    TempDir dir;
    MakeSparse(dir, "Quizet.Cfg", SettingsRecord(10), size);
    const RunResult result = RunRankwell(dir.path(), {});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, BannerLines(10) + kNoUserFile);
    ExpectNoConsoleErrors(result);
    // Size, head and names are checked separately here, so the hole need not be read.
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"Quizet.Cfg", "Quizet.DAT"}));
    EXPECT_EQ(std::filesystem::file_size(dir / "Quizet.Cfg"), size);
    EXPECT_EQ(ReadHead(dir / "Quizet.Cfg", 236), SettingsRecord(10));
    EXPECT_EQ(dir.Read("Quizet.DAT"), DefaultCategoryFile());
  }
}

// --- presence of the user file -----------------------------------------------------------------

TEST(UserFilePresence, OneByteIsPresentAndEndsWithShortRead) {
  TempDir dir;
  dir.Write("Quizet.usr", {0x41});
  const RunResult result = RunRankwell(dir.path(), {});
  EXPECT_EQ(result.exit_status, 100);
  // The error line follows the progress text on the same line, because that text has no line break
  // until the scan goes on.
  EXPECT_EQ(result.output,
            BannerLines(30) + "Loading Main Data..Runtime error 100 at 0003:0002.\n");
  ExpectNoConsoleErrors(result);
  // The category file is already there although the scan failed: that step comes before the user
  // file is read. The user file keeps its single byte.
  ExpectEntries(dir, {{"Quizet.usr", {0x41}}, {"Quizet.DAT", DefaultCategoryFile()}});
}

TEST(UserFilePresence, LinkToAUserFileIsFollowedAndKept) {
  TempDir dir;
  const Bytes users = UserFile({Player("Ann", 6)});
  dir.Write("users.bin", users);
  MakeLink(dir, "users.bin", "Quizet.usr");
  const RunResult result = RunRankwell(dir.path(), {});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, BannerLines(30) + ScanLines(1) + kListWritten);
  ExpectNoConsoleErrors(result);
  // The roll must be written through the link into users.bin. Renaming a new file over Quizet.usr
  // would leave a regular file there and users.bin unrolled. In the list, 42 is seven days of 6.
  ExpectEntries(dir, {{"Quizet.usr", LinkEntry("users.bin")},
                      {"users.bin", RolledUserFile(users)},
                      {"WEEKLY.DAT", WeeklyEntryRecord("Ann", 70, 42)},
                      {"Quizet.DAT", DefaultCategoryFile()},
                      {"RANKWELL.DAY", RollRecordFile(1)}});
}

// A 4 GiB file: a 32-bit size, signed or not, reads as 0. The scan is stopped by a break at its
// first safe point, so the hole is never read through; only a file judged present gets that far.
TEST(UserFilePresence, FileBeyondTwoGibibytesIsPresent) {
  constexpr std::uint64_t kSize = std::uint64_t{1} << 32;
  TempDir dir;
  MakeSparse(dir, "Quizet.usr", {}, kSize);
  LiveRun tool(dir.path(), {"AGAIN"});
  // The signal must not go out before this text appears. An earlier break would end the run at
  // another point, and the output compared below would differ.
  ASSERT_TRUE(tool.WaitForOutput("Loading Main Data..", 30s)) << tool.output();
  tool.Signal(SIGINT);
  const RunResult result = tool.Wait();
  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(result.output, BannerLines(30) + "Loading Main Data..^C\n");
  ExpectNoConsoleErrors(result);
  // Neither WEEKLY.DAT nor RANKWELL.DAY exists, so the break came before a list was written or a
  // roll recorded.
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"Quizet.DAT", "Quizet.usr"}));
  EXPECT_EQ(std::filesystem::file_size(dir / "Quizet.usr"), kSize);
  // A sample of the first 4096 bytes, which must still be zeros; reading the whole 4 GiB would be
  // slow.
  EXPECT_EQ(ReadHead(dir / "Quizet.usr", 4096), Bytes(4096, 0));
  EXPECT_EQ(dir.Read("Quizet.DAT"), DefaultCategoryFile());
}

// --- the run and its console -------------------------------------------------------------------

// A scheduled job's log must hold just the lines; a terminal gets its screen cleared, but only
// once the settings have been read, so that a settings failure leaves the screen as it was.
TEST(Console, ScreenIsClearedOnlyOnATerminalAndOnlyAfterTheSettings) {
  struct Case {
    const char* label;
    ConsoleKind console;
    bool short_settings;
    int exit_status;
    std::string output;
  };
  const std::string complete = BannerLines(10) + ScanLines(1) + kListWritten;
  const std::string failed = "Runtime error 100 at 0003:0001.\n";
  const Case cases[] = {
      {"terminal", ConsoleKind::kTerminal, false, 0, kClearScreen + complete},
      {"pipe", ConsoleKind::kPipe, false, 0, complete},
      {"terminal, short settings", ConsoleKind::kTerminal, true, 100, failed},
      {"pipe, short settings", ConsoleKind::kPipe, true, 100, failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    // 100 of the record's 236 bytes, enough to make the read fall short. The user file is there in
    // each case, so the settings alone decide how the run ends.
    dir.Write("Quizet.Cfg", c.short_settings ? Head(SettingsRecord(10), 100) : SettingsRecord(10));
    dir.Write("Quizet.usr", UserFile({Player("Ann", 6)}));
    LiveRun tool(dir.path(), {}, {}, c.console);
    const RunResult result = tool.Wait();
    EXPECT_EQ(result.exit_status, c.exit_status);
    // The comparison is exact, so on a terminal the clear sequence must come once, ahead of the
    // banner, and after a settings failure not at all.
    EXPECT_EQ(result.output, c.output);
    if (c.console == ConsoleKind::kPipe) {
      EXPECT_EQ(result.output.find('\x1b'), std::string::npos);
    }
    ExpectNoConsoleErrors(result);
  }
}

// --- run-time errors ---------------------------------------------------------------------------

// The line on standard output stays as operators' scripts know it; standard error says it in
// words, with the system's own.
TEST(RunErrors, SystemErrorsEndTheRunWithTheirNumberAndLocation) {
  struct Case {
    const char* label;
    // Builds the directory and gives the entries that must be there afterwards.
    std::function<Entries(const TempDir&)> make;
    RunOptions options;
    int exit_status;
    std::string output;
    std::string words;  // on standard error, after "rankwell: "
  };
  const std::string again = "Mend the cause, then run the same command again";
  const std::string check = "; rankwell-view check shows what a run would stumble on";
  const Bytes users = UserFile({Player("Ann", 6)});
  const Bytes five_users = UserFile(
      {Player("Ann", 6), Player("Bob", 7), Player("Cy", 8), Player("Di", 9), Player("Ed", 10)});
  const Bytes old_list = WeeklyEntryRecord("Old", 1, 1);
  const std::string scanned = BannerLines(30) + ScanLines(1);
  // A file the test wrote, refused to a run as nobody: whom and what, and the mend, which is the
  // owner's where the run is not the file's owner (under root), else the bits.
  const auto refused = [&](const std::string& name, std::uint32_t mode) {
    const std::uint32_t user = ActingUser(AsNobody());
    const std::uint32_t group = ActingGroup(AsNobody());
    char mode_text[8];
    std::snprintf(mode_text, sizeof mode_text, "%04o", mode);
    const std::string mend =
        user == ::geteuid() ? "Let its owner write it: chmod u+w " + name
                            : "Give it to that user: chown " + ChownOwner(user, group) + " " + name;
    return "; the run acts as " + UserAndGroupWords(user, group) + "; " + name + " belongs to " +
           UserAndGroupWords(::geteuid(), ::getegid()) + ", mode " + mode_text + ". " + mend +
           ", then run the same command again";
  };
  const Case cases[] = {
      {"ENOTDIR: the list's link runs through a file",
       [&](const TempDir& d) {
         d.Write("Quizet.usr", users);
         MakeLink(d, "Quizet.usr/WEEKLY.DAT", "WEEKLY.DAT");
         return Entries{{"Quizet.usr", users},
                        {"WEEKLY.DAT", LinkEntry("Quizet.usr/WEEKLY.DAT")},
                        {"Quizet.DAT", DefaultCategoryFile()}};
       },
       RunOptions(), 3, scanned + "Runtime error 003 at 000B:0003.\n",
       "cannot look at WEEKLY.DAT: path not found (the system says: Not a directory). " + again},
      {"EACCES: read-only user file",
       [&](const TempDir& d) {
         SetMode(d.path(), 0777);
         d.Write("Quizet.usr", users);
         SetMode(d / "Quizet.usr", 0444);
         return Entries{{"Quizet.usr", users}, {"Quizet.DAT", DefaultCategoryFile()}};
       },
       AsNobody(), 5, BannerLines(30) + "Loading Main Data..Runtime error 005 at 0001:0002.\n",
       "cannot open Quizet.usr for reading and writing: access denied (the system says: "
       "Permission denied)" +
           refused("Quizet.usr", 0444) + check},
      {"EACCES: read-only list",
       [&](const TempDir& d) {
         SetMode(d.path(), 0777);
         d.Write("Quizet.usr", users);
         SetMode(d / "Quizet.usr", 0666);
         d.Write("WEEKLY.DAT", old_list);
         SetMode(d / "WEEKLY.DAT", 0444);
         return Entries{{"Quizet.usr", users},
                        {"WEEKLY.DAT", old_list},
                        {"Quizet.DAT", DefaultCategoryFile()}};
       },
       AsNobody(), 5, scanned + "Runtime error 005 at 000E:0003.\n",
       "WEEKLY.DAT may not be replaced by the user the run acts as: access denied (the system "
       "says: Permission denied)" +
           refused("WEEKLY.DAT", 0444) + check},
      {"EISDIR: a directory where the working file goes",
       [&](const TempDir& d) {
         d.Write("Quizet.usr", users);
         d.Write("Quizet.DAT", DefaultCategoryFile());
         MakeDirectory(d, "RANKWELL.TMP");
         return Entries{{"Quizet.usr", users},
                        {"RANKWELL.TMP", DirectoryEntry()},
                        {"Quizet.DAT", DefaultCategoryFile()}};
       },
       RunOptions(), 5, scanned + "Runtime error 005 at 0001:0003.\n",
       "an entry named RANKWELL.TMP beside WEEKLY.DAT is neither a file nor a link, so it is "
       "nobody's leftover. Remove or rename it, then run the same command again"},
      // The list (5 x 239 bytes) outgrows the limit; the signal that would kill the tool is off.
      {"EFBIG: file-size limit while writing the list",
       [&](const TempDir& d) {
         d.Write("Quizet.usr", five_users);
         d.Write("WEEKLY.DAT", old_list);
         return Entries{{"Quizet.usr", five_users},
                        {"WEEKLY.DAT", old_list},
                        {"Quizet.DAT", DefaultCategoryFile()}};
       },
       SizeLimit(1000), 101,
       BannerLines(30) + ScanLines(5) + "Writing data to file..Runtime error 101 at 0004:0003.\n",
       "cannot write WEEKLY.DAT: no space left (a full disk, a quota or the file-size limit) (the "
       "system says: File too large). " +
           again},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const Entries expected = c.make(dir);
    const RunResult result = RunRankwell(dir.path(), {}, c.options);
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.output, c.output);
    std::string error_line = c.output.substr(c.output.rfind("Runtime error"));
    error_line.resize(error_line.size() - 2);  // its ".\n"
    EXPECT_EQ(result.error_output,
              "rankwell: " + c.words + ".\n" + LogLine("stopped with " + error_line, dir.path()));
    ExpectEntries(dir, expected);
  }
}

// Most system errors cannot be brought about on purpose; their numbers are the documented table.
TEST(RunErrors, SystemErrorNumbersFollowTheTable) {
  const std::pair<int, int> table[] = {
      {ENOENT, 2},   {ENOTDIR, 3},  {ENAMETOOLONG, 3}, {EMFILE, 4},   {ENFILE, 4},
      {EACCES, 5},   {EPERM, 5},    {EISDIR, 5},       {EROFS, 150},  {EIO, 162},
      {ENOSPC, 101}, {EDQUOT, 101}, {EFBIG, 101},      {ENOMEM, 203}, {EBUSY, 199},
      {ENOSYS, 199}, {EXDEV, 199},  {EINVAL, 199},     {ELOOP, 199},  {EAGAIN, 199},
  };
  for (const auto& [error, number] : table) {
    EXPECT_EQ(gamedata::ErrorNumberFor(platform::PosixError(error).kind()), number)
        << std::strerror(error);
  }
}

TEST(RunErrors, LineHasThreeDigitsAndUpperCaseHexLocation) {
  using gamedata::FileOperation;
  using gamedata::GameFileId;
  using gamedata::RunError;
  // The number is padded to three digits, 2 becoming "002". The location is the operation, then
  // the file, each as four hex digits.
  EXPECT_EQ(RunErrorLine(RunError(2, FileOperation::kRemove, GameFileId::kLock)),
            "Runtime error 002 at 0007:0005.\n");
  // Operation ten prints as 000A, in upper case; an error tied to no file has 0000 in the second
  // half.
  EXPECT_EQ(RunErrorLine(RunError(199, FileOperation::kListDirectory, GameFileId::kNone)),
            "Runtime error 199 at 000A:0000.\n");
  EXPECT_EQ(RunErrorLine(RunError(203, FileOperation::kAllocate, GameFileId::kWeekly)),
            "Runtime error 203 at 000D:0003.\n");
}

// --- operator's break --------------------------------------------------------------------------

TEST(OperatorBreak, EndsTheLockWaitWithCaretCAndLeavesTheOthersLockAlone) {
  const Bytes settings = SettingsRecord(12);
  const Bytes users = UserFile({Player("Ann", 6)});
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir dir;
    dir.Write("Quizet.Cfg", settings);
    dir.Write("Quizet.usr", users);
    // The run names its own lock Main.Tmp, yet this spelling must hold it up too, so the lock is
    // recognised whatever its letter case.
    dir.Write("MAIN.TMP", Text("game"));  // the game holds the lock and does not let go
    LiveRun tool(dir.path(), {});
    // The banner comes after the signal handlers are in place and before the lock is sought.
    ASSERT_TRUE(tool.WaitForOutput(BannerLines(12), 30s)) << tool.output();
    std::this_thread::sleep_for(100ms);  // let it settle into the wait (not needed for the result)
    tool.Signal(signal_number);
    const RunResult result = tool.Wait();
    EXPECT_EQ(result.exit_status, 255);
    // Nothing stands between the banner and "^C": the wait itself prints nothing, and the scan has
    // not begun.
    EXPECT_EQ(result.output, BannerLines(12) + "^C\n");
    ExpectNoConsoleErrors(result);
    // There is no Quizet.DAT, because the lock is sought before the category file is made. The
    // lock must keep its content "game", since the run may remove only a lock it took itself.
    ExpectEntries(dir,
                  {{"Quizet.Cfg", settings}, {"Quizet.usr", users}, {"MAIN.TMP", Text("game")}});
  }
}

}  // namespace
}  // namespace rankwell::testing
