// The game's files on the file systems where a DOS game's directory often lives, as the in-memory
// file system plays them: FAT and exFAT (no owners or permission bits), an SMB share (no rename
// of an open file, and a refused rename that has removed its target) and a list that the game on
// another machine holds open. A night's runs there leave what they leave on a local disk.
#include "support/file_system_shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/run.h"
#include "gamedata/busy_retry.h"
#include "gamedata/file_layouts.h"
#include "support/fake_clock.h"
#include "support/fake_process.h"
#include "support/game_records.h"
#include "support/invariants.h"
#include "support/memory_file_system.h"
#include "view/game_directory.h"
#include "view/output_file.h"

namespace rankwell::testing {
namespace {

using std::chrono::milliseconds;

const std::vector<UserSpec> kUsers = {
    {"Ann", {9, 9, 9, 9, 9, 9, 9}, {8, 8, 8, 8, 8, 8, 8}},
    {"Bob", {5, 5, 5, 5, 5, 5, 5}, {2, 2, 2, 2, 2, 2, 2}},
    {"Cy", {0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 1}},
};
const Bytes kPreviousList = WeeklyEntryRecord("Yesterday", 70, 50);

// A game with a list, no category file (so that the default one is made) and yesterday's roll
// recorded, on a file system of `shape`.
std::unique_ptr<MemoryFileSystem> Game(FileSystemShape shape) {
  auto files = std::make_unique<MemoryFileSystem>();
  PlayShape(*files, shape, "weekly.dat");
  files->AddFile("Quizet.Cfg", SettingsRecord(30));
  files->AddFile("Quizet.usr", UserFile(kUsers));
  files->AddFile("weekly.dat", kPreviousList, 0664);
  files->AddFile("RANKWELL.DAY", RollRecordFile(7, DaysAfter(kTestNow, -1)));
  return files;
}

struct Outcome {
  int status = -1;
  std::string console;
  std::vector<milliseconds> pauses;
  std::map<std::string, MemoryBytes> after;
};

// One run at `now`; `hook` (when given) plays a failure before each call.
Outcome RunOn(MemoryFileSystem& memory, FileSystemShape shape,
              const std::vector<std::string>& arguments, const platform::LocalTime& now = kTestNow,
              std::function<platform::Status(const std::string&)> hook = {},
              std::function<bool(std::size_t)> break_at_pause = {}) {
  FaultyFileSystem files(memory);
  PlayShape(files, shape);
  files.before_call = std::move(hook);
  MemoryProcess process(memory);
  RecordingConsole console;
  ScriptedBreaks breaks;
  breaks.at_pause = std::move(break_at_pause);
  FakeClock clock(now);
  Outcome run;
  run.status = app::RunAndReport({files, process, console, breaks, clock}, arguments);
  run.console = console.text;
  run.pauses = breaks.pauses;
  run.after = memory.Snapshot();
  return run;
}

// The nights an operator runs: day 1, day 1 again, day 2, AGAIN, FORCE.
struct Night {
  std::vector<std::string> arguments;
  int day;
};
const Night kNights[] = {{{}, 0}, {{}, 0}, {{}, 1}, {{"AGAIN"}, 1}, {{"FORCE"}, 1}};

class OnEveryShape : public ::testing::TestWithParam<FileSystemShape> {};

TEST_P(OnEveryShape, NightsLeaveWhatTheyLeaveOnALocalDisk) {
  const FileSystemShape shape = GetParam();
  const auto local = Game(FileSystemShape::kLocal);
  const auto there = Game(shape);
  std::vector<milliseconds> pauses;
  for (std::size_t n = 0; n < std::size(kNights); ++n) {
    SCOPED_TRACE("night " + std::to_string(n + 1));
    const platform::LocalTime now = DaysAfter(kTestNow, kNights[n].day);
    const Outcome expected = RunOn(*local, FileSystemShape::kLocal, kNights[n].arguments, now);
    ASSERT_EQ(expected.status, 0) << expected.console;
    const Outcome run = RunOn(*there, shape, kNights[n].arguments, now);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, expected.console);
    EXPECT_TRUE(run.after == expected.after) << "the directory differs from a local disk's";
    pauses.insert(pauses.end(), run.pauses.begin(), run.pauses.end());
  }
  // The list (on the first night) and the category file (once the first night has made it) are
  // waited for while the game holds them, and only then. The list's first refusal meets the read
  // of the list for its places' check, which gives up at once, rather than its replacement.
  const bool held = shape == FileSystemShape::kFilesHeldOpen;
  EXPECT_EQ(pauses,
            std::vector<milliseconds>(held ? 2 * kBusyTries - 1 : 0, gamedata::kBusyRetryPause));
  for (const auto& [name, tries_left] : there->busy) {
    EXPECT_EQ(tries_left, 0u) << name << " was not tried as often as it was refused";
  }
  // Where the system keeps modes the list keeps its own; elsewhere it has the mount's, as every
  // file there.
  const bool keeps_modes =
      shape == FileSystemShape::kLocal || shape == FileSystemShape::kFilesHeldOpen;
  EXPECT_EQ(there->ModeOf("weekly.dat"), keeps_modes ? 0664u : there->mount_mode);
}

INSTANTIATE_TEST_SUITE_P(Shapes, OnEveryShape,
                         ::testing::Values(FileSystemShape::kLocal, FileSystemShape::kFat,
                                           FileSystemShape::kExfat, FileSystemShape::kShare,
                                           FileSystemShape::kFilesHeldOpen),
                         [](const ::testing::TestParamInfo<FileSystemShape>& param_info) {
                           return std::string(NameOf(param_info.param));
                         });

// The game never lets go of the list or of the category file: the run waits ten seconds in pauses
// of the platform's, then stops with the failure and leaves everything as it was; a break during
// the wait stops it as well.
TEST(BusyFile, IsWaitedForABoundedTimeThenTheRunStopsWithNothingChanged) {
  const auto never_break = [](std::size_t) { return false; };
  const auto break_at_fifth = [](std::size_t pause) { return pause == 4; };
  const struct {
    const char* what;
    const char* held;
    std::function<bool(std::size_t)> break_at_pause;
    int status;
    std::size_t pauses;
    const char* ending;
  } cases[] = {
      {"the list, throughout", "weekly.dat", never_break, 199, gamedata::kBusyRetryPauses,
       "Writing data to file..Runtime error 199 at 0009:0003.\n"},
      {"the list, until a break", "weekly.dat", break_at_fifth, 255, 5,
       "Writing data to file..^C\n"},
      {"the category file, throughout", "Quizet.DAT", never_break, 199, gamedata::kBusyRetryPauses,
       "questions\nRuntime error 199 at 0001:0004.\n"},
      {"the category file, until a break", "Quizet.DAT", break_at_fifth, 255, 5, "questions\n^C\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto files = Game(FileSystemShape::kLocal);
    files->AddFile("Quizet.DAT", FilmsCategoryFile());
    files->busy = {{c.held, 1000}};
    const auto before = files->Snapshot();
    const Outcome run = RunOn(*files, FileSystemShape::kLocal, {}, kTestNow, {}, c.break_at_pause);
    EXPECT_EQ(run.status, c.status);
    const std::string ending = c.ending;
    ASSERT_GE(run.console.size(), ending.size()) << run.console;
    EXPECT_EQ(run.console.substr(run.console.size() - ending.size()), ending) << run.console;
    EXPECT_EQ(run.pauses, std::vector<milliseconds>(c.pauses, gamedata::kBusyRetryPause));
    EXPECT_TRUE(run.after == before) << "a run that could not put its list in place changed files";
  }
}

// A share's client removes the target before it moves the file: a rename that fails then has
// taken the file away. The run puts the complete new one in its place (by a rename, or by a copy
// where renames keep failing) before it stops, and the same command again leaves what one
// complete run leaves.
TEST(ShareRename, ThatLosesTheTargetPutsTheNewFileInPlaceBeforeTheRunStops) {
  const auto complete = Game(FileSystemShape::kShare);
  const Outcome complete_run = RunOn(*complete, FileSystemShape::kShare, {});
  ASSERT_EQ(complete_run.status, 0) << complete_run.console;
  const struct {
    const char* what;
    const char* rename;  // the call that fails
    bool every_time;
    const char* replaced;
    const char* error_line;
  } cases[] = {
      {"the list's rename, once", "rename RANKWELL.TMP weekly.dat", false, "weekly.dat",
       "Runtime error 162 at 0009:0003.\n"},
      {"every rename of the list", "rename RANKWELL.TMP weekly.dat", true, "weekly.dat",
       "Runtime error 162 at 0009:0003.\n"},
      {"the roll record's rename, once", "rename RANKWELL.TMP RANKWELL.DAY", false, "RANKWELL.DAY",
       "Runtime error 162 at 0009:0008.\n"},
      {"every rename of the roll record", "rename RANKWELL.TMP RANKWELL.DAY", true, "RANKWELL.DAY",
       "Runtime error 162 at 0009:0008.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto files = Game(FileSystemShape::kShare);
    const Bytes users = files->Snapshot().at("Quizet.usr");
    int failed = 0;
    const auto hook = [&](const std::string& call) {
      if (call != c.rename || (failed > 0 && !c.every_time)) return platform::Status();
      ++failed;
      return platform::Status(platform::ErrorKind::kDeviceError);
    };
    const Outcome run = RunOn(*files, FileSystemShape::kShare, {}, kTestNow, hook);
    EXPECT_EQ(run.status, 162);
    const std::string line = c.error_line;
    EXPECT_EQ(run.console.substr(run.console.size() - line.size()), line) << run.console;
    EXPECT_EQ(failed, c.every_time ? 2 : 1);
    EXPECT_EQ(run.after.at(c.replaced), complete_run.after.at(c.replaced))
        << "not the complete new file";
    EXPECT_EQ(run.after.count("RANKWELL.TMP"), 0u);
    if (std::string(c.replaced) == "weekly.dat") {
      EXPECT_EQ(run.after.at("Quizet.usr"), users) << "rolled without its list in place";
    }
    const Outcome again = RunOn(*files, FileSystemShape::kShare, {});
    EXPECT_EQ(again.status, 0) << again.console;
    EXPECT_TRUE(again.after == complete_run.after) << "not what one complete run leaves";
  }
}

// The viewer's --output the same way: a first page and its replacement on every shape, and on a
// share whose rename fails after it has removed the old page, the new page in its place. The
// viewer does not wait for a page that another program holds open: it stops and leaves the page.
TEST_P(OnEveryShape, TheViewersOutputIsPutInPlaceWhole) {
  const FileSystemShape shape = GetParam();
  MemoryFileSystem memory;
  PlayShape(memory, shape, "top.html");
  memory.AddFile("index.txt", Text("beside it"), 0640);
  const platform::FileIdentity game_directory{7, 7};
  const auto publish = [&](const std::string& page) {
    FaultyFileSystem files(memory);
    PlayShape(files, shape);
    view::OutputFile(files, "top.html", game_directory).Publish(page);
  };
  const auto only = [](const std::string& page) {
    return std::map<std::string, MemoryBytes>{{"index.txt", Text("beside it")},
                                              {"top.html", Text(page)}};
  };
  publish("the first page");
  EXPECT_EQ(memory.Snapshot(), only("the first page"));
  if (shape == FileSystemShape::kFilesHeldOpen) {
    EXPECT_THROW(publish("the second page"), view::ViewError);
    EXPECT_EQ(memory.Snapshot(), only("the first page"));
    return;
  }
  publish("the second page");
  EXPECT_EQ(memory.Snapshot(), only("the second page"));
  if (shape != FileSystemShape::kShare) return;
  FaultyFileSystem files(memory);
  PlayShape(files, shape);
  files.before_call = [](const std::string& call) {
    return call.rfind("rename ", 0) == 0 ? platform::Status(platform::ErrorKind::kDeviceError)
                                         : platform::Status();
  };
  EXPECT_THROW(view::OutputFile(files, "top.html", game_directory).Publish("the third page"),
               view::ViewError);
  EXPECT_EQ(memory.Snapshot(), only("the third page"))
      << "the old page lost and the new one not in its place";
}

// The copy reads the working file, which is the tool's own: a link put in its place just before
// is not followed, and nothing it leads to reaches the record's name.
TEST(ShareRename, TheCopyNeverReadsThroughALinkInPlaceOfTheWorkingFile) {
  const auto files = Game(FileSystemShape::kShare);
  const Bytes elsewhere = Bytes(28, 0x5A);
  files->AddFile("elsewhere", elsewhere);
  bool swapped = false;
  const auto hook = [&](const std::string& call) {
    if (call == "rename RANKWELL.TMP RANKWELL.DAY") {
      return platform::Status(platform::ErrorKind::kDeviceError);
    }
    if (call == "open-to-read RANKWELL.TMP" && !swapped) {
      swapped = true;
      files->Delete("RANKWELL.TMP");
      files->AddSymlink("RANKWELL.TMP", "elsewhere");
    }
    return platform::Status();
  };
  const Outcome run = RunOn(*files, FileSystemShape::kShare, {}, kTestNow, hook);
  ASSERT_TRUE(swapped) << run.console;
  EXPECT_EQ(run.status, 162);
  EXPECT_EQ(run.after.at("elsewhere"), elsewhere);
  EXPECT_TRUE(run.after.count("RANKWELL.DAY") == 0 || run.after.at("RANKWELL.DAY") != elsewhere)
      << "the link's target was copied in place of the record";
}

// Today's roll killed halfway, on a share: the first user rolled, the journal, and the working file
// that the roll record's writer held.
std::unique_ptr<MemoryFileSystem> KilledRoll() {
  auto files = Game(FileSystemShape::kShare);
  const Bytes users = UserFile(kUsers);
  Bytes partly = users;
  const Bytes rolled = RolledUserFile(users);
  std::copy_n(rolled.begin(), gamedata::kUserRecordSize, partly.begin());
  files->Delete("Quizet.usr");
  files->AddFile("Quizet.usr", partly);
  files->AddFile("RANKWELL.JNL",
                 ReferenceJournal(kUsers.size(), JournalEntriesOf(users, {0, 1, 2}), 8, kTestNow));
  files->AddFile("RANKWELL.TMP", Bytes(100, 0xEE), 0600);
  return files;
}

// A share's client through FUSE lets go of a file on the server a moment after its last close
// has returned, and the server refuses meanwhile to remove it; the run removes the journal, the
// game's lock and a killed run's working file just after it closed them. Each removal is waited
// for, and the run leaves what it leaves where the share lets go at once.
TEST(ShareLettingGoLate, AFileJustClosedIsRemovedOnceTheShareLetsGo) {
  const struct {
    const char* what;
    std::function<std::unique_ptr<MemoryFileSystem>()> game;
    const char* done;  // a console line that shows the run did what the case is about
  } cases[] = {
      {"a night that rolls", [] { return Game(FileSystemShape::kShare); },
       "Writing data to file..Done!"},
      {"the finish of a roll killed halfway", KilledRoll, "Finishing the last roll-over...Done!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto at_once = c.game();
    const Outcome expected = RunOn(*at_once, FileSystemShape::kShare, {});
    ASSERT_EQ(expected.status, 0) << expected.console;
    EXPECT_NE(expected.console.find(c.done), std::string::npos) << expected.console;
    EXPECT_EQ(expected.pauses, std::vector<milliseconds>{});
    EXPECT_EQ(expected.after.at("Quizet.usr"), RolledUserFile(UserFile(kUsers)));
    EXPECT_EQ(expected.after.count("RANKWELL.JNL") + expected.after.count("RANKWELL.TMP"), 0u);
    const auto late = c.game();
    late->late_release_tries = 2;
    const Outcome run = RunOn(*late, FileSystemShape::kShare, {});
    EXPECT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.console, expected.console);
    EXPECT_TRUE(run.after == expected.after) << "not what the run leaves where the share lets go";
    EXPECT_FALSE(run.pauses.empty()) << "no removal came just after a close";
    EXPECT_EQ(run.pauses, std::vector<milliseconds>(run.pauses.size(), gamedata::kBusyRetryPause));
  }
}

// A run that fails while it holds the game's lock, a moment after making it: the lock is removed
// on the way out once the share lets go, not left to block the game and every later run.
TEST(ShareLettingGoLate, TheGamesLockIsRemovedOnTheWayOutOfAFailure) {
  const auto game = [] {
    auto files = Game(FileSystemShape::kShare);
    Bytes categories = DefaultCategoryFile();
    categories.pop_back();
    files->Delete("Quizet.DAT");
    files->AddFile("Quizet.DAT", categories);
    return files;
  };
  const auto at_once = game();
  const Outcome expected = RunOn(*at_once, FileSystemShape::kShare, {});
  ASSERT_NE(expected.status, 0) << expected.console;
  ASSERT_EQ(expected.after.count("Main.Tmp"), 0u);
  const auto late = game();
  late->late_release_tries = 2;
  const Outcome run = RunOn(*late, FileSystemShape::kShare, {});
  EXPECT_EQ(run.status, expected.status);
  EXPECT_EQ(run.console, expected.console);
  EXPECT_EQ(run.after.count("Main.Tmp"), 0u) << "the game's lock was left behind";
  EXPECT_TRUE(run.after == expected.after);
  EXPECT_FALSE(run.pauses.empty()) << "the lock's removal did not come just after its close";
}

}  // namespace
}  // namespace rankwell::testing
