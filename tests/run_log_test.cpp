// The line each run ends with on standard error when that is a log rather than a terminal: when
// the run was started, in which directory, and what it did. In memory, at the tests' moment, in
// /srv/quizet.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/run.h"
#include "support/fake_clock.h"
#include "support/fake_process.h"
#include "support/in_memory_run.h"
#include "support/memory_file_system.h"

namespace rankwell::testing {
namespace {

const std::vector<UserSpec> kUsers = {{"Ann", {9, 9, 9, 9, 9, 9, 9}, {8, 8, 8, 8, 8, 8, 8}},
                                      {"Bob", {6, 6, 6, 6, 6, 6, 6}, {5, 5, 5, 5, 5, 5, 5}},
                                      {"Cy", {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1}}};

TEST(RunLog, SaysWhenWhereAndWhatTheRunDid) {
  struct Case {
    const char* what;
    std::function<void(MemoryFileSystem&)> prepare;
    std::vector<std::string> arguments;
    std::string errors;
  };
  const Case cases[] = {
      {"a day's roll", [](MemoryFileSystem&) {}, {}, RolledLogLine(2, 3)},
      {"a list again",
       [](MemoryFileSystem&) {},
       {"again"},
       LogLine("2 users listed; no window moved (AGAIN)")},
      {"nobody listed",
       [](MemoryFileSystem& m) {
         m.AddFile("Quizet.usr", UserFile({{"Cy", {1}, {1}}}));
       },
       {},
       RolledLogLine(0, 1)},
      {"the day's roll done already",
       [](MemoryFileSystem& m) { m.AddFile("RANKWELL.DAY", RollRecordFile(4)); },
       {},
       LogLine("nothing changed: today's roll-over was done already")},
      {"forced on a day done already",
       [](MemoryFileSystem& m) { m.AddFile("RANKWELL.DAY", RollRecordFile(4)); },
       {"FORCE"},
       RolledLogLine(2, 3)},
      {"a clock set back two days",
       [](MemoryFileSystem& m) {
         m.AddFile("RANKWELL.DAY", RollRecordFile(4, DaysAfter(kTestNow, 2)));
       },
       {},
       "rankwell: the clock is set back: the last roll-over was dated 2026-03-16; rolled for "
       "2026-03-14.\n" +
           RolledLogLine(2, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem files;
    files.AddFile("Quizet.usr", UserFile(kUsers));
    c.prepare(files);
    const InMemoryRun run = RunInMemory(files, c.arguments);
    EXPECT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.errors, c.errors);
  }
}

TEST(RunLog, DatedByTheRunsStartInTheDirectoryAsTheSystemNamesIt) {
  MemoryFileSystem files;
  files.AddFile("Quizet.usr", UserFile(kUsers));
  files.directory_name = "/home/quizet/game data";
  const platform::LocalTime started{2027, 1, 2, 23, 59, 58};
  const InMemoryRun run = RunInMemory(files, {}, started);
  EXPECT_EQ(run.errors, RolledLogLine(2, 3, "/home/quizet/game data", started));
}

// Somebody watching at a terminal has seen what the run did.
TEST(RunLog, NoneWhenStandardErrorIsATerminal) {
  for (const bool user_file : {true, false}) {
    MemoryFileSystem files;
    if (user_file) files.AddFile("Quizet.usr", UserFile(kUsers));
    RecordingConsole console;
    console.error_is_terminal = true;
    FakeBreakWatch breaks;
    FakeClock clock;
    MemoryProcess process(files);
    EXPECT_EQ(app::RankwellMain({files, process, console, breaks, clock}, {}), 0);
    EXPECT_EQ(console.text.empty(), false);
    // Only the words about a missing user file, which are for the operator at the terminal too.
    EXPECT_EQ(console.error_text.find("rankwell: 2026-"), std::string::npos) << console.error_text;
    EXPECT_EQ(console.error_text.empty(), user_file) << console.error_text;
  }
}

}  // namespace
}  // namespace rankwell::testing
