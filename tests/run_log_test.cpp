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
       // The line on standard output stays as scripts know it; the way on goes to standard error.
       "rankwell: FORCE rolls over once more all the same, to catch up a missed day; AGAIN builds "
       "the list again and moves no window.\n"
       "rankwell: 2026-03-14 00:05:00 in /srv/quizet: nothing changed: today's roll-over was "
       "done already.\n"},
      {"forced on a day done already",
       [](MemoryFileSystem& m) { m.AddFile("RANKWELL.DAY", RollRecordFile(4)); },
       {"FORCE"},
       "rankwell: 2026-03-14 00:05:00 in /srv/quizet: 2 users listed; the windows of all 3 users "
       "moved on by one day (FORCE).\n"},
      {"forced on a new day", [](MemoryFileSystem&) {}, {"force", "now"}, ForcedLogLine(2, 3)},
      // An ordinary run, as ever, but the word is told of, first on its own and then in the line.
      {"a word of the viewer's",
       [](MemoryFileSystem&) {},
       {"check"},
       "rankwell: \"check\" is not a word of rankwell; this is an ordinary run (rankwell --help "
       "lists the words).\n"
       "rankwell: 2026-03-14 00:05:00 in /srv/quizet: 2 users listed; the windows of all 3 users "
       "moved on by one day (a plain run: \"check\" is neither AGAIN nor FORCE).\n"},
      {"an option of another tool on a day done already",
       [](MemoryFileSystem& m) { m.AddFile("RANKWELL.DAY", RollRecordFile(4)); },
       {"--dry-run"},
       UnknownWordLine("--dry-run") + kDoneHint +
           LogLine("nothing changed: today's roll-over was done already" +
                   PlainRunOf("--dry-run"))},
      {"AGAIN without a user file",
       [](MemoryFileSystem& m) { m.Delete("Quizet.usr"); },
       {"AGAIN"},
       "rankwell: there is no user file Quizet.usr in /srv/quizet, so no list was written and no "
       "window moved. Start the run in the game's directory, or mend the cause, then run the same "
       "command again.\n"
       "rankwell: 2026-03-14 00:05:00 in /srv/quizet: nothing listed or rolled: no user file "
       "(AGAIN).\n"},
      // Only a word is one: empty arguments and spaces make a plain run like no argument.
      {"an empty argument and spaces", [](MemoryFileSystem&) {}, {"", "  "}, RolledLogLine(2, 3)},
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

// A run that ends before its banner tells of the word all the same, after the words of its error.
TEST(RunLog, AWordOfItsOwnIsToldOfInARunThatStopsAtOnce) {
  MemoryFileSystem files;
  files.AddFile("Quizet.usr", UserFile(kUsers));
  const auto before = files.Snapshot();
  const InMemoryRun run = RunInMemory(files, {"check"}, {10000, 1, 1, 0, 0, 0});
  EXPECT_EQ(run.status, 199);
  EXPECT_EQ(run.console, "Runtime error 199 at 0017:0000.\n");
  const std::string clock_words = run.errors.substr(0, run.errors.find('\n') + 1);
  EXPECT_EQ(clock_words.rfind("rankwell: the system clock is wrong:", 0), 0u) << clock_words;
  EXPECT_EQ(run.errors, clock_words + UnknownWordLine("check") +
                            "rankwell: 10000-01-01 00:00:00 in /srv/quizet: stopped with Runtime "
                            "error 199 at 0017:0000 (a plain run: \"check\" is neither AGAIN nor "
                            "FORCE).\n");
  EXPECT_EQ(run.after, before);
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
    EXPECT_EQ(app::RunAndReport({files, process, console, breaks, clock}, {}), 0);
    EXPECT_EQ(console.text.empty(), false);
    // Only the words about a missing user file, which are for the operator at the terminal too.
    EXPECT_EQ(console.error_text.find("rankwell: 2026-"), std::string::npos) << console.error_text;
    EXPECT_EQ(console.error_text.empty(), user_file) << console.error_text;
  }
}

}  // namespace
}  // namespace rankwell::testing
