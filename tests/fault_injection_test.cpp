// Every file operation of a complete run is made to fail in turn, in memory, and after each
// failure the game's files must still be whole: the run ends with the number of the failure and
// leaves every file as before or as a complete run leaves it, or a roll that the next run
// finishes. The next run, started as the README says, then leaves every record rolled exactly
// once. One shape starts with an earlier run's roll unfinished, so that every operation of a
// recovery fails in turn too.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run.h"
#include "gamedata/file_lookup.h"
#include "support/fake_clock.h"
#include "support/fake_process.h"
#include "support/file_system_shapes.h"
#include "support/game_dir.h"
#include "support/invariants.h"
#include "support/memory_file_system.h"
#include "toplist/user_record.h"
#include "toplist/user_roll.h"
#include "toplist/user_scan.h"

namespace rankwell::testing {
namespace {

struct Scenario {
  const char* name;
  std::vector<std::string> arguments;
  bool with_categories;
  bool odd_directory;  // the list reached through a link, and a working file left by a kill
  bool unfinished_roll = false;  // an earlier run was killed halfway through its roll
  FileSystemShape file_system = FileSystemShape::kLocal;
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

// Just over two blocks of the roll, so that a failure can fall between blocks; a few dozen users
// qualify, among them the ones that rank oddly.
Bytes FixtureUsers() {
  std::vector<UserSpec> users = UsersOverTwoBlocks(0);
  users[100] = {"*", {30, 30, 30, 30, 30, 30, 30}, {30, 30, 30, 30, 30, 30, 30}};
  users[2500] = {"Nobody asked me anything at all, ever", {}, {10, 10, 10, 10, 10, 10, 10}};
  users[4399] = {"Last", {1, 1, 1, 1, 1, 1, 1}, {7, 7, 7, 7, 7, 7, 7}};
  return UserFile(users);
}

constexpr std::size_t kUser = 485;

// The records whose windows are not all zeros: those a roll changes.
std::vector<std::uint64_t> Active(const Bytes& users) {
  std::vector<std::uint64_t> records;
  for (std::uint64_t k = 0; k < users.size() / kUser; ++k) {
    const auto days = users.begin() + static_cast<std::ptrdiff_t>(k * kUser + 285);
    if (std::any_of(days, days + 28, [](std::uint8_t b) { return b != 0; })) records.push_back(k);
  }
  return records;
}

// `users` rolled `times` times.
Bytes RolledTimes(Bytes users, int times) {
  for (int i = 0; i < times; ++i) users = RolledUserFile(users);
  return users;
}

// How many times the runs of `scenario` roll every record, against the user file before them.
int RollsOf(const Scenario& scenario) {
  return (scenario.unfinished_roll ? 1 : 0) +
         (app::RunModeOf(scenario.arguments) != app::RunMode::kAgain ? 1 : 0);
}

// What every run of a scenario starts from and what the next run must leave, worked out once, as
// the tests run each scenario thousands of times.
struct Prepared {
  Bytes users;                                     // the records before any run
  Bytes user_file;                                 // Quizet.usr as the runs find it
  Bytes journal;                                   // RANKWELL.JNL of an unfinished roll
  Bytes settled;                                   // Quizet.usr once the next run has settled it
  std::shared_ptr<const DirectorySnapshot> start;  // the directory that every run starts from
  ReferenceRun predicted;                          // what a complete run from there does
};

void BuildFixture(MemoryFileSystem& files, const Scenario& scenario, const Prepared& prepared) {
  PlayShape(files, scenario.file_system, scenario.odd_directory ? "week.lst" : "weekly.dat");
  files.AddFile("Quizet.Cfg", SettingsRecord(24));
  files.AddFile("Quizet.usr", prepared.user_file);
  if (scenario.unfinished_roll) files.AddFile("RANKWELL.JNL", prepared.journal);
  const Bytes previous_list =
      Concat({WeeklyEntryRecord("Yesterday", 70, 50), WeeklyEntryRecord("Before", 70, 40)});
  if (scenario.odd_directory) {
    files.AddFile("week.lst", previous_list, 0640);
    files.AddSymlink("WEEKLY.DAT", "week.lst");
    files.AddFile("RANKWELL.TMP", Bytes(1000, 0xEE), 0600);
    files.AddFile("Quizet.DAT", {});  // empty: replaced by the default
  } else {
    files.AddFile("weekly.dat", previous_list, 0664);
  }
  if (scenario.with_categories) files.AddFile("Quizet.DAT", FilmsCategoryFile());
}

Prepared Prepare(const Scenario& scenario) {
  Prepared prepared;
  prepared.users = FixtureUsers();
  prepared.user_file = prepared.users;
  if (scenario.unfinished_roll) {
    // The first 2000 records rolled, the rest not, and the journal of that roll.
    const Bytes& users = prepared.users;
    const Bytes rolled = RolledUserFile(users);
    std::copy_n(rolled.begin(), 2000 * kUser, prepared.user_file.begin());
    prepared.journal =
        ReferenceJournal(users.size() / kUser, JournalEntriesOf(users, Active(users)));
  }
  prepared.settled = RolledTimes(prepared.users, RollsOf(scenario));
  MemoryFileSystem files;
  BuildFixture(files, scenario, prepared);
  prepared.start = std::make_shared<const DirectorySnapshot>(files.Snapshot());
  prepared.predicted = PredictRun(*prepared.start, scenario.arguments);
  return prepared;
}

struct RunRecord {
  std::shared_ptr<MemoryFileSystem> memory;  // as the run left it
  int exit_status;
  std::string console;
  std::uint64_t operations;
  bool fired;
  std::vector<std::string> log;
  std::shared_ptr<const DirectorySnapshot> before;
  std::shared_ptr<const DirectorySnapshot> after;
};

// `before` is what `memory` holds now, as a snapshot taken earlier.
RunRecord RunIn(std::shared_ptr<MemoryFileSystem> memory, const Scenario& scenario,
                const std::vector<std::string>& arguments, Fault fault, std::uint64_t break_at,
                std::shared_ptr<const DirectorySnapshot> before,
                const FaultyFileSystem::Save& save = {}) {
  RunRecord record{};
  record.memory = memory;
  record.before = std::move(before);
  FaultyFileSystem faulty(*memory, fault);
  faulty.save_by_rename = save;
  if (save.at != 0) faulty.save_by_rename.disk = memory.get();
  PlayShape(faulty, scenario.file_system);
  FaultyProcess process(faulty, *memory);
  RecordingConsole console;
  FakeBreakWatch breaks;
  breaks.pauses_allowed = kPausesForFilesHeldOpen;
  breaks.files = &faulty;
  breaks.break_at_operation = break_at;
  FakeClock clock;
  record.exit_status = app::RunAndReport({faulty, process, console, breaks, clock}, arguments);
  record.console = console.text;
  record.operations = faulty.operations();
  record.fired = faulty.fault_fired();
  record.log = faulty.log();
  record.after = std::make_shared<const DirectorySnapshot>(memory->Snapshot());
  return record;
}

RunRecord RunWith(const Scenario& scenario, const Prepared& prepared, Fault fault,
                  std::uint64_t break_at = 0) {
  auto memory = std::make_shared<MemoryFileSystem>();
  BuildFixture(*memory, scenario, prepared);
  return RunIn(memory, scenario, scenario.arguments, fault, break_at, prepared.start);
}

// What the operator runs next, as the README says after any failure: the same command again.
std::vector<std::string> NextRunFor(const Scenario& scenario, const RunRecord& run) {
  (void)run;
  return scenario.arguments;
}

// The next run completes, and every record is rolled exactly as often as the runs asked for.
void ExpectTheNextRunSettlesIt(const Scenario& scenario, const Prepared& prepared,
                               const RunRecord& run) {
  const std::vector<std::string> arguments = NextRunFor(scenario, run);
  const RunRecord next = RunIn(run.memory, scenario, arguments, Fault{}, 0, run.after);
  EXPECT_EQ(next.exit_status, 0) << next.console;
  EXPECT_TRUE(next.after->at("Quizet.usr") == prepared.settled)
      << "not every record rolled " << RollsOf(scenario) << " time(s) after a next run with "
      << (arguments.empty() ? std::string("no argument") : arguments[0]);
  EXPECT_EQ(next.after->count("RANKWELL.JNL"), 0u);
  EXPECT_EQ(next.after->count("RANKWELL.TMP"), 0u);
}

// The operation code that the error line must name for a failed call, by the call's log word.
std::string OperationCodeFor(const std::string& call) {
  const std::string word = call.substr(0, call.find(' '));
  static const std::map<std::string, std::string> kCodes = {
      {"open", "0001"},    {"create", "0002"},   {"writable", "000E"}, {"read", "0003"},
      {"write", "0004"},   {"size", "0005"},     {"close", "0006"},    {"remove", "0007"},
      {"sync", "0008"},    {"syncdir", "0008"},  {"rename", "0009"},   {"list", "000A"},
      {"inspect", "000B"}, {"identify", "000B"}, {"chmod", "000C"},    {"chown", "000C"},
      {"lock", "000F"},    {"lockdir", "000F"},  {"dirof", "0013"},    {"identity", "0012"},
  };
  const auto found = kCodes.find(word);
  return found == kCodes.end() ? "????" : found->second;
}

using platform::ErrorKind;

struct FaultCase {
  const char* label;
  ErrorKind error;
  FaultKind kind;
};

constexpr FaultCase kFaultCases[] = {
    {"device error", ErrorKind::kDeviceError, FaultKind::kFail},
    {"no space", ErrorKind::kNoSpace, FaultKind::kFail},
    {"access denied", ErrorKind::kAccessDenied, FaultKind::kFail},
    {"device error after part of a transfer", ErrorKind::kDeviceError, FaultKind::kPartThenFail},
    {"short transfer without error", ErrorKind::kDeviceError, FaultKind::kShortWithoutError},
};

// The number that the failure of `call` must end the run with.
int ExpectedNumber(const FaultCase& fault, const std::string& call) {
  // A leftover working file that may not be opened is another user's: it is removed without its
  // lock being asked, and the run goes on.
  if (fault.kind == FaultKind::kFail && fault.error == ErrorKind::kAccessDenied &&
      call == "open RANKWELL.TMP") {
    return 0;
  }
  // A list that may not be given to its predecessor's owner stays the caller's, as any new file.
  if (fault.kind == FaultKind::kFail && fault.error == ErrorKind::kAccessDenied &&
      call.rfind("chown ", 0) == 0) {
    return 0;
  }
  const bool transfer = call.rfind("read ", 0) == 0 || call.rfind("write ", 0) == 0;
  if (fault.kind == FaultKind::kShortWithoutError && transfer) {
    return call[0] == 'r' ? 100 : 101;
  }
  switch (fault.error) {
    case ErrorKind::kDeviceError:
      return 162;
    case ErrorKind::kNoSpace:
      return 101;
    case ErrorKind::kAccessDenied:
      return 5;
    default:
      return -1;
  }
}

// The operations by which a run keeps the places of its list (RANKWELL.PLC), in a complete run's
// log: the read of the list it replaces, for that list's check value, right before the list's
// own replacement, and the places' replacement right after the list's. A failure there costs only
// the places: the run goes on and ends as a complete run does.
std::set<std::size_t> PlacesOperations(const std::vector<std::string>& log) {
  const auto is = [&](std::size_t k, const std::string& word) {
    return log[k].rfind(word + " ", 0) == 0;
  };
  const auto names = [&](std::size_t k, const std::string& name) {
    const std::size_t space = log[k].find(' ');
    const std::string rest = log[k].substr(space + 1);
    return gamedata::SameNameIgnoringCase(rest.substr(0, rest.find(' ')), name);
  };
  std::set<std::size_t> operations;
  std::size_t places_rename = log.size();
  for (std::size_t k = 0; k < log.size(); ++k) {
    if (log[k] == "rename RANKWELL.TMP RANKWELL.PLC") places_rename = k;
  }
  if (places_rename == log.size()) return operations;
  // Back to the list's rename and the directory's sync after it.
  std::size_t start = places_rename;
  while (start > 0 && !(is(start - 1, "syncdir") && start >= 2 && is(start - 2, "rename"))) --start;
  for (std::size_t k = start; k <= places_rename + 1 && k < log.size(); ++k) operations.insert(k);
  for (std::size_t k = 0; k < start; ++k) {
    if (!is(k, "open-to-read") || !names(k, "weekly.dat")) continue;
    if (k > 0 && is(k - 1, "inspect") && names(k - 1, "weekly.dat")) operations.insert(k - 1);
    operations.insert(k);
    for (std::size_t next = k + 1;
         next < start && (is(next, "size") || is(next, "read")) && names(next, "weekly.dat");
         ++next) {
      operations.insert(next);
    }
  }
  return operations;
}

class FaultAtEveryOperation : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultAtEveryOperation, EndsWithTheFailuresNumberAndLosesNothing) {
  const Scenario& scenario = GetParam();
  const Prepared prepared = Prepare(scenario);

  const RunRecord clean = RunWith(scenario, prepared, Fault{});
  ASSERT_EQ(clean.exit_status, 0) << clean.console;
  const auto clean_problems = CheckInvariants(prepared.predicted, *clean.before, *clean.after,
                                              {0, 0, clean.console, false});
  ASSERT_TRUE(clean_problems.empty()) << Joined(clean_problems);
  const std::uint64_t count = clean.operations;
  ASSERT_GT(count, 20u);
  const std::set<std::size_t> places = PlacesOperations(clean.log);
  ASSERT_FALSE(places.empty()) << "every scenario's run keeps the places of its list";

  std::uint64_t failed = 0;
  for (const FaultCase& fault_case : kFaultCases) {
    for (std::uint64_t k = 1; k <= count; ++k) {
      const RunRecord run =
          RunWith(scenario, prepared, Fault{k, fault_case.error, fault_case.kind});
      ASSERT_TRUE(run.fired) << "operation " << k << " never came";
      ++failed;
      const std::string& call = run.log[k - 1];
      SCOPED_TRACE(std::string(fault_case.label) + " at operation " + std::to_string(k) + " (" +
                   call + ")");
      const auto problems = CheckInvariants(prepared.predicted, *run.before, *run.after,
                                            {run.exit_status, 0, run.console, false});
      EXPECT_TRUE(problems.empty()) << Joined(problems);
      EXPECT_EQ(run.exit_status, places.count(k - 1) != 0 ? 0 : ExpectedNumber(fault_case, call))
          << run.console;
      ExpectTheNextRunSettlesIt(scenario, prepared, run);
      const auto at = run.console.rfind(" at ");
      if (at == std::string::npos) continue;  // already reported: no error line
      EXPECT_EQ(run.console.substr(at + 4, 4), OperationCodeFor(call)) << run.console;
    }
  }
  std::cout << scenario.name << ": " << count << " operations in a complete run, " << failed
            << " failed runs, each checked\n";
  RecordProperty("operations_failed", std::to_string(failed));
}

TEST_P(FaultAtEveryOperation, BreakAtEveryOperationStopsSafely) {
  const Scenario& scenario = GetParam();
  const Prepared prepared = Prepare(scenario);
  const std::uint64_t count = RunWith(scenario, prepared, Fault{}).operations;
  bool saw_break = false;
  bool saw_finish = false;
  for (std::uint64_t k = 1; k <= count; ++k) {
    SCOPED_TRACE("break at operation " + std::to_string(k));
    const RunRecord run = RunWith(scenario, prepared, Fault{}, k);
    ASSERT_TRUE(run.exit_status == 255 || run.exit_status == 0) << run.console;
    saw_break = saw_break || run.exit_status == 255;
    saw_finish = saw_finish || run.exit_status == 0;
    const auto problems = CheckInvariants(prepared.predicted, *run.before, *run.after,
                                          {run.exit_status, 0, run.console, false});
    EXPECT_TRUE(problems.empty()) << Joined(problems);
    ExpectTheNextRunSettlesIt(scenario, prepared, run);
  }
  // Early breaks stop the run; a break during the roll lets it finish.
  EXPECT_TRUE(saw_break);
  EXPECT_TRUE(saw_finish);
}

// A failure in the night's roll, the game's players in the morning, the same command again: once
// the roll has begun, every record is rolled once and keeps what the game added in its new current
// day; before, the plays are of the day that ends and roll with it. The failures that stop a
// write partway tear records at a page's edge.
TEST(FaultThenTheGamesPlays, TheSameCommandAgainRollsOnceAndKeepsThePlays) {
  const Scenario scenario{"Rolling", {}, true, false};
  const Prepared prepared = Prepare(scenario);
  const std::vector<Plays> plays = PlaysOnSomeRecords(prepared.users, 19);
  const Bytes rolled_then_played = WithPlays(RolledUserFile(prepared.users), plays);
  const Bytes played_then_rolled = RolledUserFile(WithPlays(prepared.users, plays));
  const std::uint64_t count = RunWith(scenario, prepared, Fault{}).operations;
  std::uint64_t began = 0;
  ASSERT_GT(plays.size(), 100u);
  for (const FaultKind kind : {FaultKind::kFail, FaultKind::kPartThenFail}) {
    for (std::uint64_t k = 1; k <= count; ++k) {
      const RunRecord run = RunWith(scenario, prepared, Fault{k, ErrorKind::kDeviceError, kind});
      SCOPED_TRACE("failure at operation " + std::to_string(k) + " (" + run.log[k - 1] + ")");
      const bool roll_began = RollBegan(*run.after, 1);
      if (roll_began) ++began;
      run.memory->AddFile("Quizet.usr", WithPlays(run.after->at("Quizet.usr"), plays));
      const auto before = std::make_shared<const DirectorySnapshot>(run.memory->Snapshot());
      const RunRecord next = RunIn(run.memory, scenario, scenario.arguments, Fault{}, 0, before);
      EXPECT_EQ(next.exit_status, 0) << next.console;
      const auto problems = CheckInvariants(*before, *next.after, scenario.arguments,
                                            {next.exit_status, 0, next.console, false});
      EXPECT_TRUE(problems.empty()) << Joined(problems);
      EXPECT_EQ(next.console.find("left as found"), std::string::npos) << next.console;
      EXPECT_TRUE(next.after->at("Quizet.usr") ==
                  (roll_began ? rolled_then_played : played_then_rolled))
          << (roll_began ? "not rolled once with the plays kept" : "not rolled with the plays");
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(began, 0u);
  std::cout << 2 * count << " failed runs, " << began << " after the roll began, then the game's "
            << "plays on " << plays.size() << " records\n";
}

// The game saves its user file whole, by a rename, before each operation of a rolling run in
// turn; its copy is the file as the run found it with the plays of the moment. Up to the run's
// open of the user file, the run rolls the copy. From there to the run's look at the name after
// its roll, the run records no roll, keeps its journal and stops with 002 at 0019:0002, the copy
// untouched; the same command again finishes the roll on it, with the plays in the new current
// day. After that look, the run records its roll and the copy stays as it came (the moment of
// the record's own write, which no look before it can close).
TEST(UserFileSavedByTheGame, AtEachPointOfARunTheFileInPlaceIsRolledOnceOrTheRunStops) {
  const Scenario scenario{"RollingWithCategories", {}, true, false};
  const Prepared prepared = Prepare(scenario);
  // Plays that list nobody new, so that a list of the copy is the list of the file scanned.
  std::vector<Plays> plays;
  for (const Plays& play : PlaysOnSomeRecords(prepared.users, 19)) {
    if (play.record % 97 != 5 && play.record != 100 && play.record != 2500 && play.record != 4399) {
      plays.push_back(play);
    }
  }
  const Bytes saved = WithPlays(prepared.users, plays);
  const Bytes rolled_then_played = WithPlays(RolledUserFile(prepared.users), plays);
  const RunRecord clean = RunWith(scenario, prepared, Fault{});
  ASSERT_EQ(clean.exit_status, 0) << clean.console;
  const auto& log = clean.log;
  const auto opened = std::find(log.begin(), log.end(), "open Quizet.usr");
  const auto identified = std::find(log.begin(), log.end(), "identify Quizet.usr");
  ASSERT_NE(opened, log.end());
  ASSERT_TRUE(identified != log.end() && identified + 1 != log.end() &&
              *(identified + 1) == "inspect Quizet.usr")
      << "no look at the user file's name after the roll";
  const auto open_at = static_cast<std::uint64_t>(opened - log.begin()) + 1;
  const auto look_at = static_cast<std::uint64_t>(identified - log.begin()) + 2;
  // What the judge takes the run to have started from: the copy in place.
  MemoryFileSystem with_copy;
  BuildFixture(with_copy, scenario, prepared);
  with_copy.AddFile("Quizet.usr", saved);
  const DirectorySnapshot start_with_copy = with_copy.Snapshot();
  for (std::uint64_t k = 1; k <= clean.operations; ++k) {
    SCOPED_TRACE("saved before operation " + std::to_string(k) + " (" + log[k - 1] + ")");
    auto memory = std::make_shared<MemoryFileSystem>();
    BuildFixture(*memory, scenario, prepared);
    const RunRecord run = RunIn(memory, scenario, scenario.arguments, Fault{}, 0, prepared.start,
                                {nullptr, k, "Quizet.usr", saved});
    const Bytes& users_after = run.after->at("Quizet.usr");
    if (k > look_at) {
      EXPECT_EQ(run.exit_status, 0) << run.console;
      EXPECT_TRUE(users_after == saved) << "the copy changed after the look";
      continue;
    }
    if (k > open_at) {
      EXPECT_EQ(run.exit_status, 2) << run.console;
      EXPECT_TRUE(run.console.size() >= 32 &&
                  run.console.compare(run.console.size() - 32, 32,
                                      "Runtime error 002 at 0019:0002.\n") == 0)
          << run.console;
      EXPECT_TRUE(users_after == saved) << "the copy in place was written";
      EXPECT_EQ(run.after->count("RANKWELL.DAY"), 0u) << "a roll recorded";
      EXPECT_EQ(run.after->count("RANKWELL.JNL"), 1u) << "no journal to finish the roll";
    } else {
      EXPECT_EQ(run.exit_status, 0) << run.console;
      EXPECT_TRUE(users_after == RolledUserFile(saved)) << "the copy in place not rolled";
    }
    const auto problems = CheckInvariants(start_with_copy, *run.after, scenario.arguments,
                                          {run.exit_status, 0, run.console, false});
    EXPECT_TRUE(problems.empty()) << Joined(problems);
    const RunRecord next = RunIn(run.memory, scenario, scenario.arguments, Fault{}, 0, run.after);
    EXPECT_EQ(next.exit_status, 0) << next.console;
    const auto next_problems = CheckInvariants(*run.after, *next.after, scenario.arguments,
                                               {next.exit_status, 0, next.console, false});
    EXPECT_TRUE(next_problems.empty()) << Joined(next_problems);
    EXPECT_TRUE(next.after->at("Quizet.usr") ==
                (k > open_at ? rolled_then_played : RolledUserFile(saved)))
        << "the file in place is not rolled once with the game's plays";
    EXPECT_EQ(next.after->count("RANKWELL.JNL"), 0u);
    if (HasFailure()) return;
  }
  std::cout << clean.operations << " moments of the game's save: " << open_at
            << " before the run opened the user file, " << look_at - open_at
            << " between that and its look at the name, " << clean.operations - look_at
            << " after it\n";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FaultAtEveryOperation,
    ::testing::Values(
        Scenario{"Rolling", {}, false, false}, Scenario{"RollingWithCategories", {}, true, false},
        Scenario{"Again", {"again"}, false, false},
        Scenario{"AgainWithCategories", {"AGAIN"}, true, false},
        Scenario{"RollingThroughLinkWithLeftovers", {}, false, true},
        Scenario{"FinishingAnUnfinishedRollAgain", {"AGAIN"}, true, false, true},
        Scenario{"FinishingAnUnfinishedRollThenRolling", {}, false, false, true},
        Scenario{"RollingOnFat", {}, true, false, false, FileSystemShape::kFat},
        Scenario{"AgainOnExfat", {"AGAIN"}, false, false, false, FileSystemShape::kExfat},
        Scenario{"RollingThroughLinkOnAShare", {}, false, true, false, FileSystemShape::kShare},
        Scenario{
            "FinishingAnUnfinishedRollOnAShare", {}, true, false, true, FileSystemShape::kShare},
        Scenario{
            "RollingWithFilesHeldOpen", {}, true, false, false, FileSystemShape::kFilesHeldOpen}),
    [](const ::testing::TestParamInfo<Scenario>& param_info) {
      return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace rankwell::testing
