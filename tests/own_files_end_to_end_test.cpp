// The tool's own files through the built binary, on a real directory: a link of the name of the
// record (RANKWELL.DAY), the journal (RANKWELL.JNL) or the witness (RANKWELL.WIT) to a file
// outside or to /dev/zero, a FIFO or a directory under any of them, after a day's roll and before
// any: each stops the run with its own location and words before anything is written, the link's
// target is never even opened, and rankwell-view check fails with the run's words. A leftover
// working file that is such a link goes as the link it is.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/expect_entries.h"
#include "support/game_dir.h"

namespace rankwell::testing {
namespace {

const std::vector<UserSpec> kUsers = {
    {"Ann", {10, 10, 10, 10, 10, 10, 10}, {6, 6, 6, 6, 6, 6, 6}},
    {"Bob", {1, 2, 3, 4, 5, 6, 7}, {0, 1, 0, 1, 0, 1, 0}},
};
const Bytes kTodaysList = WeeklyEntryRecord("Ann", 70, 42);
const Bytes kYesterdaysList = WeeklyEntryRecord("Yesterday", 50, 40);

bool RunsAsRoot() {
  return ::geteuid() == 0;
}

// What stands under the name.
struct Shape {
  const char* name;
  bool link;
  // Puts it at `path`; `outside` is a file outside the game directory.
  std::function<int(const std::string& path, const std::string& outside)> make;
};
const Shape kShapes[] = {
    {"a link to a file outside", true,
     [](const std::string& path, const std::string& outside) {
       return ::symlink(outside.c_str(), path.c_str());
     }},
    {"a link to /dev/zero", true,
     [](const std::string& path, const std::string&) {
       return ::symlink("/dev/zero", path.c_str());
     }},
    {"a FIFO", false,
     [](const std::string& path, const std::string&) { return ::mkfifo(path.c_str(), 0600); }},
    {"a directory", false,
     [](const std::string& path, const std::string&) { return ::mkdir(path.c_str(), 0700); }},
};

// A game directory rolled today (its list and record of today, the windows rolled) or never
// rolled (yesterday's list of the game's own, no record).
void WriteGame(const TempDir& dir, bool rolled_today) {
  dir.Write("Quizet.Cfg", SettingsRecord(30));
  dir.Write("Quizet.DAT", DefaultCategoryFile());
  if (rolled_today) {
    dir.Write("Quizet.usr", RolledUserFile(UserFile(kUsers)));
    dir.Write("WEEKLY.DAT", kTodaysList);
    dir.Write("RANKWELL.DAY", RollRecordFile(3, kTestNow));
  } else {
    dir.Write("Quizet.usr", UserFile(kUsers));
    dir.Write("WEEKLY.DAT", kYesterdaysList);
  }
}

// Watches `path` for being opened by anyone.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path) : watch_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(watch_, 0);
    EXPECT_GE(::inotify_add_watch(watch_, path.c_str(), IN_OPEN | IN_MODIFY), 0);
  }
  ~OpenWatch() { ::close(watch_); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  bool Opened() const {
    char events[4096];
    return ::read(watch_, events, sizeof events) > 0;
  }

 private:
  int watch_;
};

struct OwnFile {
  const char* name;
  const char* code;     // the file's half of the error location
  const char* problem;  // check's name for what it finds there
};
const OwnFile kOwnFiles[] = {{"RANKWELL.DAY", "0008", "roll-record"},
                             {"RANKWELL.JNL", "0007", "journal"},
                             {"RANKWELL.WIT", "0009", "witness"}};

std::string Words(const OwnFile& own, const Shape& shape) {
  if (shape.link) {
    return std::string("an entry named ") + own.name +
           " is a symbolic link; the tool never reads or writes its own files through one, "
           "whoever made it, and nothing it leads to was touched. Remove the link (a file of the "
           "tool's that it leads to goes back in its place)";
  }
  return std::string("an entry named ") + own.name +
         " that is not a regular file (a directory, a pipe, a device) is in the way. Remove it";
}

// Runs each kind of run, then check, in a directory of `owner` with `shape` under the name of
// `own`, rolled today or not, and checks everything a refusal must leave.
void ExpectRefused(DirectoryOwner owner, const OwnFile& own, const Shape& shape,
                   bool rolled_today) {
  TempDir dir;
  TempDir elsewhere;
  // A copy of the system's user list, as a link of root's in a directory of root's once led the
  // run to replace with its record.
  elsewhere.Write("passwd", ReadFileBytes("/etc/passwd"));
  const Bytes outside = elsewhere.Read("passwd");
  WriteGame(dir, rolled_today);
  // Today's record gone, and this in its place.
  ::unlink((dir / own.name).c_str());
  ASSERT_EQ(shape.make(dir / own.name, elsewhere / "passwd"), 0);
  GiveDirectory(dir, owner);
  const auto before = dir.Snapshot();
  const OpenWatch watch(elsewhere / "passwd");
  const std::string location = std::string(shape.link ? "0015" : "0016") + ":" + own.code;
  const std::string line = "Runtime error 005 at " + location + ".\n";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"AGAIN"}, {"FORCE"}}) {
    SCOPED_TRACE(arguments.empty() ? "plain" : arguments[0]);
    const RunResult result = RunRankwell(dir.path(), arguments);
    EXPECT_EQ(result.exit_status, 5);
    EXPECT_EQ(result.output, BannerLines(30) + line);
    EXPECT_EQ(result.error_output,
              "rankwell: " + Words(own, shape) +
                  ", then run the same command again; rankwell-view check shows what a run would "
                  "stumble on.\n" +
                  LogLine("stopped with Runtime error 005 at " + location + ModeSaid(arguments),
                          dir.path()));
    ExpectEntries(dir, before);
  }
  RunOptions view;
  view.program = RANKWELL_VIEW_BINARY_PATH;
  const RunResult checked = RunRankwell(dir.path(), {"check", "--format", "json"}, view);
  EXPECT_EQ(checked.exit_status, 1);
  EXPECT_EQ(checked.output, std::string("[\n  {\"file\": \"") + own.name + "\", \"problem\": \"" +
                                own.problem + (shape.link ? "-link" : "-not-a-file") +
                                "\", \"severity\": \"error\", \"record\": null, \"place\": null, "
                                "\"message\": \"" +
                                Words(own, shape) +
                                "; a run stops at it with Runtime error 005 at " + location +
                                ", before it changes anything\"}\n]\n");
  EXPECT_EQ(checked.error_output, "");
  ExpectEntries(dir, before);
  EXPECT_FALSE(watch.Opened()) << "the link's target was opened";
  EXPECT_EQ(elsewhere.Read("passwd"), outside);
}

TEST(OwnFilesEndToEnd, OwnFileThatIsNoFileStopsEveryRunAndCheckSaysSo) {
  for (const DirectoryOwner owner : DirectoryOwnersToTry()) {
    for (const OwnFile& own : kOwnFiles) {
      for (const Shape& shape : kShapes) {
        for (const bool rolled_today : {true, false}) {
          SCOPED_TRACE(DescribeOwner(owner) + ", " + own.name + " " + shape.name +
                       (rolled_today ? ", rolled today" : ", never rolled"));
          ExpectRefused(owner, own, shape, rolled_today);
        }
      }
    }
  }
}

// The shape of the reproduction: root runs the tool in a directory of root's, where a link of
// root's is one the link rule would follow.
TEST(OwnFilesEndToEnd, LinkOfRootsInADirectoryOfRootsIsRefusedToo) {
  if (!RunsAsRoot()) GTEST_SKIP() << "only root can make a link of root's in a directory of root's";
  for (const OwnFile& own : kOwnFiles) {
    for (const bool rolled_today : {true, false}) {
      SCOPED_TRACE(std::string(own.name) + (rolled_today ? ", rolled today" : ", never rolled"));
      // As root, the test's own directory and the links it makes are root's.
      ExpectRefused(DirectoryOwner::kRunner, own, kShapes[0], rolled_today);
    }
  }
}

// A working file holds nothing that anybody reads: a leftover of its name that is a link goes as
// the link it is, which writes nothing behind it, and the run goes on; its target is never
// opened. A day already rolled leaves it where it is, as it leaves everything.
TEST(OwnFilesEndToEnd, LeftoverWorkingFileThatIsALinkGoesAndWhatItLeadsToStays) {
  for (const DirectoryOwner owner : DirectoryOwnersToTry()) {
    for (const Shape& shape : kShapes) {
      if (!shape.link) continue;  // nobody's leftover: see LeftoverWorkingFile in links_test
      for (const bool rolled_today : {true, false}) {
        SCOPED_TRACE(DescribeOwner(owner) + ", " + shape.name +
                     (rolled_today ? ", rolled today" : ", never rolled"));
        TempDir dir;
        TempDir elsewhere;
        elsewhere.Write("passwd", ReadFileBytes("/etc/passwd"));
        const Bytes outside = elsewhere.Read("passwd");
        WriteGame(dir, rolled_today);
        ASSERT_EQ(shape.make(dir / "RANKWELL.TMP", elsewhere / "passwd"), 0);
        GiveDirectory(dir, owner);
        const auto before = dir.Snapshot();
        const OpenWatch watch(elsewhere / "passwd");

        const RunResult result = RunRankwell(dir.path(), {});

        EXPECT_EQ(result.exit_status, 0) << result.output;
        if (rolled_today) {
          EXPECT_EQ(
              result.output,
              BannerLines(30) + "Today's roll-over was done at 00:05:00; nothing was changed.\n");
          ExpectEntries(dir, before);
        } else {
          EXPECT_EQ(result.output, CompleteRun(30, 1));
          ExpectEntries(dir, {{"Quizet.Cfg", SettingsRecord(30)},
                              {"Quizet.DAT", DefaultCategoryFile()},
                              {"Quizet.usr", RolledUserFile(UserFile(kUsers))},
                              {"WEEKLY.DAT", kTodaysList},
                              {"RANKWELL.DAY", RollRecordFile(1, kTestNow)}});
        }
        EXPECT_FALSE(watch.Opened()) << "the link's target was opened";
        EXPECT_EQ(elsewhere.Read("passwd"), outside);
      }
    }
  }
}

}  // namespace
}  // namespace rankwell::testing
