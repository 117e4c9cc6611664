// A roll that began is never taken for one that did not: a run is stopped inside its roll, then
// its journal is removed, emptied, cut short or damaged. Where no window has moved yet, the next
// run rolls once, as one complete run; where some may have, it stops, changes nothing and says
// what it knows, until the user file from before the roll is put back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/run.h"
#include "platform/read_only_file_system.h"
#include "platform/text_encoding.h"
#include "support/fake_clock.h"
#include "support/fake_process.h"
#include "support/game_records.h"
#include "support/invariants.h"
#include "support/memory_file_system.h"
#include "toplist/begun_roll.h"
#include "view/directory_check.h"

namespace rankwell::testing {
namespace {

const char* const kJournal = "RANKWELL.JNL";

// Six users, four of whom played in the week (one of them listed).
Bytes Users() {
  std::vector<UserSpec> users(6);
  for (std::size_t k = 0; k < users.size(); ++k) users[k].name = "user" + std::to_string(k);
  users[1] = Player("Ann", 6);
  users[2].asked = {1, 2, 3, 4, 5, 6, 7};
  users[4].asked = {0, 0, 0, 0, 0, 0, 9};
  users[5].answered = {2, 0, 0, 0, 0, 0, 0};
  return UserFile(users);
}

struct Ran {
  int status = -1;
  std::string console;
  std::string errors;
  std::vector<std::string> log;
};

Ran RunIn(MemoryFileSystem& memory, const std::vector<std::string>& arguments, Fault fault = {}) {
  FaultyFileSystem files(memory, fault);
  FaultyProcess process(files, memory);
  RecordingConsole console;
  FakeBreakWatch breaks;
  FakeClock clock;
  Ran ran;
  ran.status = app::RunAndReport({files, process, console, breaks, clock}, arguments);
  ran.console = console.text;
  ran.errors = console.error_text;
  ran.log = files.log();
  return ran;
}

// What `rankwell-view check` finds in the directory, each finding as "severity problem: message".
std::vector<std::string> CheckFindings(MemoryFileSystem& memory) {
  platform::ReadOnlyFileSystem files(std::make_unique<FaultyFileSystem>(memory));
  const std::unique_ptr<platform::TextEncoding> encoding = platform::OpenPcTextEncoding();
  std::vector<std::string> lines;
  for (const view::Finding& finding : view::CheckGameDirectory(files, *encoding, "/srv/quizet")) {
    lines.push_back(std::string(finding.severity == view::Severity::kError ? "error " : "other ") +
                    finding.problem + ": " + finding.message);
  }
  return lines;
}

void SetUpGame(MemoryFileSystem& memory) {
  memory.AddFile("Quizet.usr", Users());
  memory.AddFile("Quizet.DAT", DefaultCategoryFile());
  memory.AddFile("RANKWELL.DAY", RollRecordFile(6, DaysAfter(kTestNow, -1)));
}

// The 1-based number of the first call, after the witness says that the roll began, that
// starts with `call`.
std::uint64_t CallAfterTheWitness(const std::string& call) {
  MemoryFileSystem memory;
  SetUpGame(memory);
  const Ran clean = RunIn(memory, {});
  bool begun = false;
  for (std::size_t k = 0; k < clean.log.size(); ++k) {
    begun = begun || clean.log[k] == "sync RANKWELL.WIT";
    if (begun && clean.log[k].rfind(call, 0) == 0) return k + 1;
  }
  ADD_FAILURE() << "no " << call;
  return 0;
}

struct Loss {
  const char* name;
  std::function<void(MemoryFileSystem&)> apply;
  const char* words;  // what the error says of the journal
};

void Replace(MemoryFileSystem& memory, const std::string& name, const Bytes& bytes) {
  memory.Remove(name);
  memory.AddFile(name, bytes);
}

const Loss kLosses[] = {
    {"removed", [](MemoryFileSystem& memory) { memory.Remove(kJournal); }, "is missing"},
    {"emptied", [](MemoryFileSystem& memory) { Replace(memory, kJournal, {}); }, "is empty"},
    {"cut in half",
     [](MemoryFileSystem& memory) {
       const Bytes journal = memory.Snapshot().at(kJournal);
       Replace(memory, kJournal, Head(journal, journal.size() / 2));
     },
     "is damaged or cut short"},
    {"a flipped byte in an entry",
     [](MemoryFileSystem& memory) {
       Bytes journal = memory.Snapshot().at(kJournal);
       journal[40 + 36 + 20] ^= 0x01;
       Replace(memory, kJournal, journal);
     },
     "is damaged or cut short"},
    {"a flipped byte in the header",
     [](MemoryFileSystem& memory) {
       Bytes journal = memory.Snapshot().at(kJournal);
       journal[17] ^= 0x80;
       Replace(memory, kJournal, journal);
     },
     "is damaged or cut short"},
};

// What one complete run leaves in a fresh directory: the reference every case ends with.
DirectorySnapshot OneCompleteRun() {
  MemoryFileSystem memory;
  SetUpGame(memory);
  EXPECT_EQ(RunIn(memory, {}).status, 0);
  return memory.Snapshot();
}

// Stopped at its first write to the user file, the roll moved no window: whatever became of the
// journal, the same command again rolls once, as one complete run.
TEST(LostJournal, BeforeTheFirstWriteTheSameCommandRollsOnce) {
  const std::uint64_t first_write = CallAfterTheWitness("write Quizet.usr");
  const DirectorySnapshot complete = OneCompleteRun();
  for (const Loss& loss : kLosses) {
    SCOPED_TRACE(loss.name);
    MemoryFileSystem memory;
    SetUpGame(memory);
    const Ran cut = RunIn(memory, {}, Fault{first_write});
    ASSERT_EQ(cut.status, 162) << cut.console;
    ASSERT_EQ(memory.Snapshot().at("Quizet.usr"), Users());
    loss.apply(memory);
    for (const std::string& finding : CheckFindings(memory)) {
      EXPECT_EQ(finding.rfind("error", 0), std::string::npos) << finding;
    }
    const Ran again = RunIn(memory, {});
    EXPECT_EQ(again.status, 0) << again.console;
    EXPECT_EQ(again.console, CompleteRun(30, 1));
    EXPECT_EQ(again.errors, RolledLogLine(1, 6));
    const auto differences = DifferencesFromCompleteRun(complete, memory.Snapshot(), {kTestNow});
    EXPECT_TRUE(differences.empty()) << Joined(differences);
  }
}

// Stopped once every window was written but before the roll was recorded: no journal can tell
// which records moved, so the run stops, changes nothing and says so, run after run. With the
// user file from before the roll put back, the same command rolls once; without it, removing the
// witness rolls the file as it is.
TEST(LostJournal, AfterWritesTheRunStopsChangingNothingUntilTheFileIsPutBack) {
  const std::uint64_t flush = CallAfterTheWitness("sync Quizet.usr");
  const DirectorySnapshot complete = OneCompleteRun();
  for (const Loss& loss : kLosses) {
    SCOPED_TRACE(loss.name);
    MemoryFileSystem memory;
    SetUpGame(memory);
    const Ran cut = RunIn(memory, {}, Fault{flush});
    ASSERT_EQ(cut.status, 162) << cut.console;
    ASSERT_NE(memory.Snapshot().at("Quizet.usr"), Users()) << "no window moved";
    loss.apply(memory);
    const DirectorySnapshot lost = memory.Snapshot();
    // The viewer's check says what the run says, and fails.
    const std::vector<std::string> findings = CheckFindings(memory);
    std::string said;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"AGAIN"}, {"FORCE"}}) {
      const Ran stopped = RunIn(memory, arguments);
      EXPECT_EQ(stopped.status, 100);
      EXPECT_EQ(stopped.console, BannerLines(30) + "Runtime error 100 at 0010:0007.\n");
      EXPECT_EQ(stopped.errors.rfind(std::string("rankwell: the roll-over begun at 2026-03-14 "
                                                 "00:05:00 cannot be finished from its journal: "
                                                 "RANKWELL.JNL ") +
                                         loss.words +
                                         ", and Quizet.usr is no longer as that roll read it; "
                                         "any of the 4 records with a day in their window, of "
                                         "the 6 it read, may have moved on a day, and which "
                                         "cannot be told; nothing was changed. Put back "
                                         "Quizet.usr as it was before that roll-over began",
                                     0),
                0u)
          << stopped.errors;
      EXPECT_EQ(memory.Snapshot(), lost) << "a run changed something";
      said = stopped.errors.substr(10, stopped.errors.find("; nothing was changed") - 10);
    }
    const bool check_says_it = std::any_of(findings.begin(), findings.end(), [&](const auto& f) {
      return f == "error roll-unfinishable: " + said + "; nothing was changed. " +
                      toplist::kUnfinishableRollToDo +
                      "; a run stops at it with Runtime error 100 at 0010:0007";
    });
    EXPECT_TRUE(check_says_it) << Joined(findings) << "\nthe run said: " << said;
    MemoryFileSystem restored;
    for (const auto& [name, bytes] : lost) restored.AddFile(name, bytes);
    Replace(restored, "Quizet.usr", Users());
    const Ran again = RunIn(restored, {});
    EXPECT_EQ(again.status, 0) << again.console;
    EXPECT_EQ(again.console, CompleteRun(30, 1));
    const auto differences = DifferencesFromCompleteRun(complete, restored.Snapshot(), {kTestNow});
    EXPECT_TRUE(differences.empty()) << Joined(differences);

    // No copy to put back: without the witness, the file is rolled as it is.
    memory.Remove("RANKWELL.WIT");
    const Ran as_it_is = RunIn(memory, {});
    EXPECT_EQ(as_it_is.status, 0) << as_it_is.console;
    EXPECT_EQ(memory.Snapshot().at("Quizet.usr"), RolledUserFile(RolledUserFile(Users())));
    EXPECT_EQ(memory.Snapshot().count(kJournal), 0u);
  }
}

// The game played after the cut, before the journal was lost: the file is no longer as the roll
// read it, and the plays cannot be told from the roll's writes; the run stops, changing nothing.
TEST(LostJournal, PlaysAfterTheCutAreNotTakenForNoWindowMoved) {
  const std::uint64_t first_write = CallAfterTheWitness("write Quizet.usr");
  MemoryFileSystem memory;
  SetUpGame(memory);
  ASSERT_EQ(RunIn(memory, {}, Fault{first_write}).status, 162);
  memory.Remove(kJournal);
  Bytes users = memory.Snapshot().at("Quizet.usr");
  users[3 * 485 + 285 + 12] = 4;  // user3 answers four questions today
  Replace(memory, "Quizet.usr", users);
  const DirectorySnapshot lost = memory.Snapshot();
  const Ran stopped = RunIn(memory, {});
  EXPECT_EQ(stopped.status, 100);
  EXPECT_EQ(memory.Snapshot(), lost);
  // Records the game added past the roll's are none of its business.
  memory.Remove("Quizet.usr");
  memory.AddFile("Quizet.usr",
                 Concat({Users(), UserRecord({"newcomer", {0, 0, 0, 0, 0, 0, 3}, {}})}));
  EXPECT_EQ(RunIn(memory, {}).status, 0);
}

}  // namespace
}  // namespace rankwell::testing
