// Symbolic links among the game's files. Whoever may write the game directory can put a link
// there under any name; a run follows one only when it belongs to the user the run acts as, or
// to root, and a link where the tool's own working file goes is never followed at all.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "support/expect_entries.h"
#include "support/fake_clock.h"
#include "support/fake_process.h"
#include "support/game_dir.h"
#include "support/memory_file_system.h"

namespace rankwell::testing {
namespace {

const std::vector<UserSpec> kUsers = {
    {"Ann", {9, 9, 9, 9, 9, 9, 9}, {8, 8, 8, 8, 8, 8, 8}},
    {"Bob", {6, 6, 6, 6, 6, 6, 6}, {5, 5, 5, 5, 5, 5, 5}},
};

// A link of another user is refused for reading as for writing, with a location of its own, and
// stays as it is; a link of the run's own user or of root is followed.
TEST(LinkRule, LinkOfAnotherUserIsRefusedAndStays) {
  struct Case {
    const char* name;
    Bytes real;  // what the link points at: a file the run could use
    std::string console;
  };
  const Case cases[] = {
      {"Quizet.Cfg", SettingsRecord(30), "Runtime error 005 at 0013:0001.\n"},
      {"Quizet.usr", UserFile(kUsers),
       BannerLines(30) + "Loading Main Data..Runtime error 005 at 0013:0002.\n"},
      {"WEEKLY.DAT", WeeklyEntryRecord("Last week", 10, 9),
       BannerLines(30) + ScanLines(kUsers.size()) + "Runtime error 005 at 0013:0003.\n"},
  };
  for (const Case& c : cases) {
    for (const std::uint32_t link_owner : {2000u, 1000u, 0u}) {
      SCOPED_TRACE(std::string(c.name) + ", link of user " + std::to_string(link_owner));
      MemoryFileSystem memory;
      memory.user = 1000;
      memory.privileged = false;
      memory.AddFile("Quizet.Cfg", SettingsRecord(30));
      memory.AddFile("Quizet.usr", UserFile(kUsers));
      memory.AddFile("Quizet.DAT", DefaultCategoryFile());
      memory.AddFile("real", c.real);
      memory.AddSymlink(c.name, "real", link_owner);
      const auto before = memory.Snapshot();
      RecordingConsole console;
      FakeBreakWatch breaks;
      FakeClock clock;
      MemoryProcess process(memory);
      const int status = app::RunAndReport({memory, process, console, breaks, clock}, {});
      if (link_owner == 2000) {
        EXPECT_EQ(status, 5);
        EXPECT_EQ(console.text, c.console);
        EXPECT_EQ(memory.Snapshot(), before);
      } else {
        EXPECT_EQ(status, 0) << console.text;
        EXPECT_EQ(console.text.substr(console.text.size() - 6), "Done!\n") << console.text;
        EXPECT_FALSE(memory.Snapshot() == before);
      }
    }
  }
}

// A leftover RANKWELL.TMP that is a link is removed as the link it is: what it points at is
// never opened, be it a file, nothing or a device.
TEST(LeftoverWorkingFile, LinkIsRemovedWithoutOpeningItsTarget) {
  TempDir dir;
  TempDir elsewhere;
  elsewhere.Write("target", Bytes(300, 0x5A));
  dir.Write("Quizet.usr", UserFile(kUsers));
  dir.Write("Quizet.DAT", DefaultCategoryFile());
  const std::vector<std::string> targets = {elsewhere / "target", "gone.dat", "/dev/zero"};
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    ASSERT_EQ(::symlink(target.c_str(), (dir / "RANKWELL.TMP").c_str()), 0);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, (elsewhere / "target").c_str(), IN_OPEN), 0);
    const RunResult result = RunRankwell(dir.path(), {"AGAIN"});
    char events[4096];
    EXPECT_LE(::read(watch, events, sizeof events), 0) << "the link's target was opened";
    ::close(watch);
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(result.output, CompleteRun(30, kUsers.size()));
    EXPECT_FALSE(dir.Exists("RANKWELL.TMP"));
    EXPECT_EQ(dir.Read("WEEKLY.DAT"),
              Concat({WeeklyEntryRecord("Ann", 63, 56), WeeklyEntryRecord("Bob", 42, 35)}));
    EXPECT_EQ(elsewhere.Read("target"), Bytes(300, 0x5A));
  }
}

// One that is neither a file nor a link is nobody's leftover: it stays, and the run stops.
TEST(LeftoverWorkingFile, EntryThatIsNeitherFileNorLinkStopsTheRunAndStays) {
  struct Case {
    const char* label;
    int (*make)(const char* path);
    mode_t kind;
  };
  const Case cases[] = {
      {"pipe", [](const char* path) { return ::mkfifo(path, 0600); }, S_IFIFO},
      {"directory", [](const char* path) { return ::mkdir(path, 0700); }, S_IFDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.Write("Quizet.usr", UserFile(kUsers));
    dir.Write("Quizet.DAT", DefaultCategoryFile());
    ASSERT_EQ(c.make((dir / "RANKWELL.TMP").c_str()), 0);
    const auto before = dir.Snapshot();
    const RunResult result = RunRankwell(dir.path(), {});
    EXPECT_EQ(result.exit_status, 5);
    EXPECT_EQ(result.output,
              BannerLines(30) + ScanLines(kUsers.size()) + "Runtime error 005 at 0001:0003.\n");
    ExpectEntries(dir, before);
    struct stat status {};
    ASSERT_EQ(::lstat((dir / "RANKWELL.TMP").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & S_IFMT, c.kind);
  }
}

}  // namespace
}  // namespace rankwell::testing
