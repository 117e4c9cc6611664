// Which file a run takes for the settings, the users and the list when the directory spells the
// names in other letter cases: the exact spelling where there is one, else the first spelling in
// byte order; names that only look alike do not count. The file taken is read, rolled or replaced
// under its own name and every other spelling is left alone. The table runs the whole tool in
// memory for each case; one case runs the built binary, whose directory lists names in no order.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/run.h"
#include "support/expect_entries.h"
#include "support/fake_clock.h"
#include "support/fake_process.h"
#include "support/game_dir.h"
#include "support/in_memory_run.h"
#include "support/memory_file_system.h"

namespace rankwell::testing {
namespace {

const UserSpec kAnn = Player("Ann", 6);
const UserSpec kBob = Player("Bob", 7);
const Bytes kOldList = WeeklyEntryRecord("Old", 1, 1);

struct SpellingCase {
  const char* name;
  std::vector<std::pair<std::string, Bytes>> files;  // as the directory holds them before the run
  unsigned threshold;                                // the one the banner shows
  std::optional<std::string> users_taken{};          // rolled; none: no user file is found
  std::vector<UserSpec> listed{};                    // the new list, in order
  std::string list_written = "WEEKLY.DAT";           // the name the new list stands under
};

void PrintTo(const SpellingCase& c, std::ostream* out) {
  *out << c.name;
}

Entries Before(const SpellingCase& c) {
  return Entries(c.files.begin(), c.files.end());
}

Entries After(const SpellingCase& c) {
  Entries after = Before(c);
  after["Quizet.DAT"] = DefaultCategoryFile();
  if (!c.users_taken) return after;
  after[*c.users_taken] = RolledUserFile(after.at(*c.users_taken));
  after["RANKWELL.DAY"] = RollRecordFile(1);
  Bytes list;
  for (const UserSpec& user : c.listed) list = Concat({list, WeeklyEntryOf(user)});
  after[c.list_written] = list;
  return after;
}

std::string ConsoleOf(const SpellingCase& c) {
  if (!c.users_taken) return BannerLines(c.threshold) + kNoUserFile;
  return CompleteRun(c.threshold, c.listed.size());
}

// Every file in another spelling, two of each, none of them the exact one.
const SpellingCase kFirstInByteOrderEverywhere{"FirstInByteOrderForEveryFile",
                                               {{"quizet.CFG", SettingsRecord(16)},
                                                {"qUIZET.CFG", SettingsRecord(18)},
                                                {"QUIZET.cfg", SettingsRecord(17)},
                                                {"quizet.USR", UserFile({kAnn})},
                                                {"QUIZET.usr", UserFile({kBob})},
                                                {"wEEKLY.DAT", kOldList},
                                                {"Weekly.dat", kOldList}},
                                               17,
                                               "QUIZET.usr",
                                               {kBob},
                                               "Weekly.dat"};

class LetterCase : public ::testing::TestWithParam<SpellingCase> {};

TEST_P(LetterCase, TakesTheExactSpellingElseTheFirstInByteOrder) {
  const SpellingCase& c = GetParam();
  MemoryFileSystem files;
  for (const auto& [name, bytes] : c.files) files.AddFile(name, bytes);

  const InMemoryRun run = RunInMemory(files, {});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console, ConsoleOf(c));
  ExpectEntries(run.after, After(c));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LetterCase,
    ::testing::Values(
        // The settings file; no user file, so the banner alone shows which one was read.
        SpellingCase{"SettingsInCapitals", {{"QUIZET.CFG", SettingsRecord(11)}}, 11},
        SpellingCase{"SettingsInLowerCase", {{"quizet.cfg", SettingsRecord(12)}}, 12},
        // "QUIZET.CFG" comes first in byte order, but the exact spelling wins.
        SpellingCase{"SettingsExactSpellingWins",
                     {{"QUIZET.CFG", SettingsRecord(14)},
                      {"Quizet.Cfg", SettingsRecord(13)},
                      {"quizet.cfg", SettingsRecord(15)}},
                     13},
        SpellingCase{"SettingsFirstInByteOrder",
                     {{"quizet.CFG", SettingsRecord(16)},
                      {"qUIZET.CFG", SettingsRecord(18)},
                      {"QUIZET.cfg", SettingsRecord(17)}},
                     17},
        // The exact spelling is the settings file even when it is empty: then the defaults hold.
        SpellingCase{"SettingsEmptyExactSpellingWins",
                     {{"Quizet.Cfg", Bytes{}}, {"QUIZET.CFG", SettingsRecord(19)}},
                     30},
        SpellingCase{"SettingsNamesThatOnlyLookAlike",
                     {{"Quizet.Cfg~", SettingsRecord(20)},
                      {"XQuizet.Cfg", SettingsRecord(21)},
                      {"Quizet.Cf", SettingsRecord(22)}},
                     30},
        // The user file is rolled under its own name.
        SpellingCase{
            "UsersInCapitals", {{"QUIZET.USR", UserFile({kAnn})}}, 30, "QUIZET.USR", {kAnn}},
        SpellingCase{"UsersInMixedCase",
                     {{"qUIZET.usr", UserFile({{"Ann", Spread(50), Spread(40)}})}},
                     30,
                     "qUIZET.usr",
                     {{"Ann", Spread(50), Spread(40)}}},
        SpellingCase{"UsersExactSpellingWins",
                     {{"Quizet.usr", UserFile({kAnn})}, {"QUIZET.USR", UserFile({kBob})}},
                     30,
                     "Quizet.usr",
                     {kAnn}},
        SpellingCase{"UsersFirstInByteOrder",
                     {{"quizet.USR", UserFile({kAnn})}, {"QUIZET.usr", UserFile({kBob})}},
                     30,
                     "QUIZET.usr",
                     {kBob}},
        // The list is replaced under its own name; the other spellings keep the old one.
        SpellingCase{"ListInLowerCase",
                     {{"Quizet.usr", UserFile({kAnn})}, {"weekly.dat", kOldList}},
                     30,
                     "Quizet.usr",
                     {kAnn},
                     "weekly.dat"},
        SpellingCase{
            "ListExactSpellingWins",
            {{"Quizet.usr", UserFile({kAnn})}, {"Weekly.Dat", kOldList}, {"WEEKLY.DAT", kOldList}},
            30,
            "Quizet.usr",
            {kAnn},
            "WEEKLY.DAT"},
        SpellingCase{
            "ListExactSpellingBesideLowerCase",
            {{"Quizet.usr", UserFile({kAnn})}, {"weekly.dat", kOldList}, {"WEEKLY.DAT", kOldList}},
            30,
            "Quizet.usr",
            {kAnn},
            "WEEKLY.DAT"},
        SpellingCase{
            "ListFirstInByteOrder",
            {{"Quizet.usr", UserFile({kAnn})}, {"wEEKLY.DAT", kOldList}, {"Weekly.dat", kOldList}},
            30,
            "Quizet.usr",
            {kAnn},
            "Weekly.dat"},
        SpellingCase{
            "ListFirstInByteOrderBesideLowerCase",
            {{"Quizet.usr", UserFile({kAnn})}, {"weekly.dat", kOldList}, {"Weekly.Dat", kOldList}},
            30,
            "Quizet.usr",
            {kAnn},
            "Weekly.Dat"},
        kFirstInByteOrderEverywhere),
    [](const ::testing::TestParamInfo<SpellingCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(LetterCase, TakesTheFirstInByteOrderForEveryFileInARunOfTheBinary) {
  const SpellingCase& c = kFirstInByteOrderEverywhere;
  TempDir dir;
  for (const auto& [name, bytes] : c.files) dir.Write(name, bytes);

  const RunResult result = RunRankwell(dir.path(), {});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, ConsoleOf(c));
  ExpectNoConsoleErrors(result);
  ExpectEntries(dir, After(c));
}

// A directory as DOS wrote it, seen through a mount that shows short names in lower case: every
// file the run replaces or rolls stays under the spelling it had, and none is made beside it.
TEST(LetterCase, EveryFileKeepsTheSpellingOfAVolumeThatDosWrote) {
  MemoryFileSystem files;
  files.AddFile("quizet.cfg", SettingsRecord(20));
  files.AddFile("quizet.usr", UserFile({kAnn, kBob}));
  files.AddFile("quizet.dat", DefaultCategoryFile());
  files.AddFile("weekly.dat", kOldList);
  files.AddFile("rankwell.day", RollRecordFile(4, DaysAfter(kTestNow, -1)));

  const InMemoryRun run = RunInMemory(files, {});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console, CompleteRun(20, 2));
  EXPECT_EQ(run.errors, RolledLogLine(2, 2));
  ExpectEntries(run.after,
                {{"quizet.cfg", SettingsRecord(20)},
                 {"quizet.usr", RolledUserFile(UserFile({kAnn, kBob}))},
                 {"quizet.dat", DefaultCategoryFile()},
                 {"weekly.dat", Concat({WeeklyEntryOf(kBob), WeeklyEntryOf(kAnn)})},
                 {"rankwell.day", RollRecordFile(5, kTestNow, {DaysAfter(kTestNow, -1)})}});
}

// The words of a failed run name each file as the directory spells it, where the directory has
// it, and as the tool would make it where it has not; the error line on standard output is the
// same whatever the spelling.
struct WordsCase {
  const char* name;
  std::function<void(MemoryFileSystem&)> directory;
  // Every call whose log line begins so fails with the failure below; none when empty.
  std::string failing_call{};
  platform::Status failure{};
  std::string error_line{};   // "005 at 0001:0001"
  std::string words{};        // between "rankwell: " and ". "
  std::string said_before{};  // what standard error shows before the words
};

void PrintTo(const WordsCase& c, std::ostream* out) {
  *out << c.name;
}

const std::string kAgain = ", then run the same command again";

class LetterCaseWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(LetterCaseWords, NameTheFileAsTheDirectorySpellsIt) {
  const WordsCase& c = GetParam();
  MemoryFileSystem memory;
  c.directory(memory);
  FaultyFileSystem files(memory);
  FaultyProcess process(files, memory);
  bool failed = false;
  files.before_call = [&](const std::string& call) {
    if (c.failing_call.empty() || call.rfind(c.failing_call, 0) != 0) return platform::Status();
    failed = true;
    return c.failure;
  };
  RecordingConsole console;
  FakeBreakWatch breaks;
  FakeClock clock;

  const int status = app::RunAndReport({files, process, console, breaks, clock}, {});

  EXPECT_EQ(failed, !c.failing_call.empty());
  EXPECT_EQ(status, std::stoi(c.error_line.substr(0, 3)));
  const std::string line = "Runtime error " + c.error_line + ".\n";
  ASSERT_GE(console.text.size(), line.size()) << console.text;
  EXPECT_EQ(console.text.substr(console.text.size() - line.size()), line) << console.text;
  const std::string error_line = line.substr(0, line.size() - 2);
  EXPECT_EQ(console.error_text,
            c.said_before + "rankwell: " + c.words + ".\n" + LogLine("stopped with " + error_line));
}

const platform::Status kDenied(platform::ErrorKind::kAccessDenied);

INSTANTIATE_TEST_SUITE_P(
    Table, LetterCaseWords,
    ::testing::Values(
        WordsCase{"SettingsCutShort",
                  [](MemoryFileSystem& m) { m.AddFile("QUIZET.CFG", Bytes(100, 1)); },
                  "",
                  {},
                  "100 at 0003:0001",
                  "cannot read QUIZET.CFG: it ends in the middle of a record (100 bytes, "
                  "shorter than its 236-byte record). Restore it from a copy" +
                      kAgain +
                      "; rankwell-view check shows what a run would stumble on. Without "
                      "QUIZET.CFG, a run takes the defaults (listed with more than 30 "
                      "answered)"},
        WordsCase{"UsersCutShort",
                  [](MemoryFileSystem& m) {
                    m.AddFile("quizet.usr", Concat({UserFile({kAnn}), Bytes(30, 1)}));
                  },
                  "",
                  {},
                  "100 at 0003:0002",
                  "cannot read quizet.usr: it ends in the middle of a record (515 bytes: 1 "
                  "whole record and 30 bytes of a cut-short one). Restore it from a copy" +
                      kAgain + "; rankwell-view check shows what a run would stumble on"},
        // The settings are there under another spelling; the listing that fails tells none.
        WordsCase{"ListingFailsSoTheToolsOwnSpelling",
                  [](MemoryFileSystem& m) { m.AddFile("QUIZET.CFG", SettingsRecord(20)); },
                  "list .", kDenied, "005 at 000A:0001",
                  "cannot list Quizet.Cfg: access denied; the run acts as root (uid 0) and "
                  "group root (gid 0); the game directory /srv/quizet, which it lists, belongs "
                  "to root (uid 0) and group root (gid 0), mode 0755. Mend the cause" +
                      kAgain + "; rankwell-view check shows what a run would stumble on"},
        WordsCase{"ListThatIsADirectory",
                  [](MemoryFileSystem& m) {
                    m.AddFile("Quizet.usr", UserFile({kAnn}));
                    m.AddDirectory("weekly.dat");
                  },
                  "",
                  {},
                  "005 at 000B:0003",
                  "weekly.dat is not a regular file (a directory, a device or a dangling link). "
                  "Remove or rename it" +
                      kAgain + "; rankwell-view check shows what a run would stumble on"},
        // The list is there under its own spelling, the working file is not there at all.
        WordsCase{"WorkingFileBesideTheList",
                  [](MemoryFileSystem& m) {
                    m.AddFile("Quizet.usr", UserFile({kAnn}));
                    m.AddFile("QUIZET.DAT", DefaultCategoryFile());
                    m.AddFile("Weekly.Dat", kOldList);
                  },
                  "create RANKWELL.TMP", kDenied, "005 at 0002:0003",
                  "cannot create the working file RANKWELL.TMP beside Weekly.Dat: access "
                  "denied; the run acts as root (uid 0) and group root (gid 0); the game "
                  "directory /srv/quizet, in which it makes and removes its files, belongs to "
                  "root (uid 0) and group root (gid 0), mode 0755. Mend the cause" +
                      kAgain + "; rankwell-view check shows what a run would stumble on"},
        // No list yet, and no category file: each new one is named as the run names it.
        WordsCase{"NewList",
                  [](MemoryFileSystem& m) {
                    m.AddFile("QUIZET.USR", UserFile({kAnn}));
                    m.AddFile("quizet.dat", DefaultCategoryFile());
                  },
                  "write RANKWELL.TMP", platform::Status(platform::ErrorKind::kDeviceError),
                  "162 at 0004:0003",
                  "cannot write WEEKLY.DAT: input/output error. Mend the cause" + kAgain},
        WordsCase{"NewCategories",
                  [](MemoryFileSystem& m) { m.AddFile("QUIZET.USR", UserFile({kAnn})); },
                  "write RANKWELL.TMP", platform::Status(platform::ErrorKind::kDeviceError),
                  "162 at 0004:0004",
                  "cannot write Quizet.DAT: input/output error. Mend the cause" + kAgain},
        WordsCase{"RollRecordThatIsADirectory",
                  [](MemoryFileSystem& m) {
                    m.AddFile("QUIZET.USR", UserFile({kAnn}));
                    m.AddDirectory("Rankwell.Day");
                  },
                  "",
                  {},
                  "005 at 0016:0008",
                  "an entry named Rankwell.Day that is not a regular file (a directory, a pipe, a "
                  "device) is in the way. Remove it" +
                      kAgain + "; rankwell-view check shows what a run would stumble on"},
        WordsCase{"JournalThatIsADirectory",
                  [](MemoryFileSystem& m) {
                    m.AddFile("QUIZET.USR", UserFile({kAnn}));
                    m.AddDirectory("rankwell.jnl");
                  },
                  "",
                  {},
                  "005 at 0016:0007",
                  "an entry named rankwell.jnl that is not a regular file (a directory, a pipe, a "
                  "device) is in the way. Remove it" +
                      kAgain + "; rankwell-view check shows what a run would stumble on"},
        WordsCase{"DataLockThatIsADirectory",
                  [](MemoryFileSystem& m) {
                    m.AddFile("QUIZET.USR", UserFile({kAnn}));
                    m.AddDirectory("main.tmp");
                  },
                  "",
                  {},
                  "005 at 0002:0005",
                  "an entry named main.tmp that is not a regular file is in the way. Remove it" +
                      kAgain + "; rankwell-view check shows what a run would stumble on"}),
    [](const ::testing::TestParamInfo<WordsCase>& param_info) {
      return std::string(param_info.param.name);
    });

// The binary's own listing of a real directory gives the spelling.
TEST(LetterCaseWords, NameTheFileAsTheDirectorySpellsItInARunOfTheBinary) {
  TempDir dir;
  dir.Write("QUIZET.CFG", Bytes(100, 1));

  const RunResult result = RunRankwell(dir.path(), {});

  EXPECT_EQ(result.exit_status, 100);
  EXPECT_EQ(result.output, "Runtime error 100 at 0003:0001.\n");
  EXPECT_EQ(result.error_output,
            "rankwell: cannot read QUIZET.CFG: it ends in the middle of a record (100 bytes, "
            "shorter than its 236-byte record). Restore it from a copy" +
                kAgain +
                "; rankwell-view check shows what a run would stumble on. Without QUIZET.CFG, a "
                "run takes the defaults (listed with more than 30 answered).\n" +
                LogLine("stopped with Runtime error 100 at 0003:0001", dir.path()));
}

}  // namespace
}  // namespace rankwell::testing
