// What the first argument asks of a run: AGAIN, in any letter case, keeps the windows, FORCE rolls
// even when today's roll is done, and every other run rolls once a day; every run that lists
// shows the same lines and writes the same list whichever it is. The table
// runs the whole tool in memory for each case; one case runs the built binary, so that the way
// the arguments reach the tool is covered too.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "support/expect_entries.h"
#include "support/game_dir.h"
#include "support/in_memory_run.h"

namespace rankwell::testing {
namespace {

struct ArgumentCase {
  const char* name;
  std::vector<std::string> arguments;
  bool rolls;
  // The first word as the run's words about it show it, when it is no word of the tool's.
  const char* shown = nullptr;
};

// The log line of a run that ended well, with the mode it names.
std::string ModeLogLine(std::string line, const char* shown) {
  if (shown != nullptr) line.insert(line.size() - 2, PlainRunOf(shown));
  return line;
}

void PrintTo(const ArgumentCase& c, std::ostream* out) {
  *out << c.name << ":";
  for (const std::string& argument : c.arguments) *out << " [" << argument << "]";
}

// Ann answers 42 of 70 and is listed; Bob answers 14 of 70 and is not.
const std::vector<UserSpec> kUsers = {
    {"Ann", {10, 10, 10, 10, 10, 10, 10}, {6, 6, 6, 6, 6, 6, 6}},
    {"Bob", {10, 10, 10, 10, 10, 10, 10}, {2, 2, 2, 2, 2, 2, 2}},
};

Entries DirectoryAfter(bool rolled) {
  const Bytes users = UserFile(kUsers);
  Entries entries = {{"Quizet.usr", rolled ? RolledUserFile(users) : users},
                     {"WEEKLY.DAT", WeeklyEntryRecord("Ann", 70, 42)},
                     {"Quizet.DAT", DefaultCategoryFile()}};
  if (rolled) entries["RANKWELL.DAY"] = RollRecordFile(1);
  return entries;
}

class FirstArgument : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(FirstArgument, OnlyAgainInAnyLetterCaseKeepsTheWindows) {
  const ArgumentCase& c = GetParam();
  EXPECT_EQ(app::RunModeOf(c.arguments) != app::RunMode::kAgain, c.rolls);
  MemoryFileSystem files;
  files.AddFile("Quizet.usr", UserFile(kUsers));

  const InMemoryRun run = RunInMemory(files, c.arguments);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console, CompleteRun(30, 1));
  // A word of the run's own is told of, and the run rolls as any plain run.
  EXPECT_EQ(run.errors, (c.shown ? UnknownWordLine(c.shown) : "") +
                            ModeLogLine(c.rolls ? RolledLogLine(1, 2)
                                                : LogLine("1 user listed; no window moved (AGAIN)"),
                                        c.shown));
  ExpectEntries(run.after, DirectoryAfter(c.rolls));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FirstArgument,
    ::testing::Values(
        // AGAIN in any letter case keeps the windows.
        ArgumentCase{"UpperCase", {"AGAIN"}, false}, ArgumentCase{"LowerCase", {"again"}, false},
        ArgumentCase{"Capitalised", {"Again"}, false}, ArgumentCase{"MixedCase", {"aGaIn"}, false},
        // Only the first argument counts; what follows it does not matter.
        ArgumentCase{"FollowedByAnother", {"AGAIN", "more"}, false},
        ArgumentCase{"FollowedByOneLetter", {"AGAIN", "x"}, false},
        ArgumentCase{"FollowedByAnotherInMixedCase", {"aGaIn", "x"}, false},
        ArgumentCase{"FollowedByAgainTwo", {"again", "AGAIN2"}, false},
        ArgumentCase{"FollowedByHelp", {"AGAIN", "--help"}, false},
        // The first argument is the first run of characters above the space in the command line
        // made of the arguments joined by single spaces.
        ArgumentCase{"AfterASpace", {" AGAIN"}, false},
        ArgumentCase{"AfterAnEmptyArgument", {"", "AGAIN"}, false},
        ArgumentCase{"AfterTwoEmptyArguments", {"", "", "again"}, false},
        ArgumentCase{"WithMoreInTheSameArgument", {"AGAIN now"}, false},
        ArgumentCase{"WithALetterInTheSameArgument", {"AGAIN x"}, false},
        ArgumentCase{"BetweenTabAndLineEnd", {"\tAGAIN\n"}, false},
        ArgumentCase{"BetweenControlCharacters",
                     {"\x01"
                      "AGAIN\x1f"},
                     false},
        ArgumentCase{"BeforeASpace", {"AGAIN "}, false},
        // Everything else rolls.
        ArgumentCase{"NoArguments", {}, true}, ArgumentCase{"AnEmptyArgument", {""}, true},
        ArgumentCase{"OnlySpaces", {"   "}, true},
        ArgumentCase{"AgainTwo", {"AGAIN2"}, true, "AGAIN2"},
        ArgumentCase{"Against", {"AGAINST"}, true, "AGAINST"},
        ArgumentCase{"AfterADash", {"-AGAIN"}, true, "-AGAIN"},
        ArgumentCase{"InDoubleQuotes", {"\"AGAIN\""}, true, "\"AGAIN\""},
        ArgumentCase{"InSingleQuotes", {"'again'"}, true, "'again'"},
        ArgumentCase{"OneLetterShort", {"AGAI"}, true, "AGAI"},
        ArgumentCase{"Twice", {"AGAINAGAIN"}, true, "AGAINAGAIN"},
        ArgumentCase{"SecondArgument", {"x", "AGAIN"}, true, "x"},
        ArgumentCase{"SecondArgumentAfterNow", {"now", "AGAIN"}, true, "now"},
        ArgumentCase{"SecondWordOfTheFirst", {"x AGAIN"}, true, "x"},
        ArgumentCase{"BeforeDelete", {"AGAIN\x7f"}, true, "AGAIN?"},
        ArgumentCase{"BeforeALetterAboveAscii", {"AGAIN\xe9"}, true, "AGAIN\xe9"},
        ArgumentCase{"WithALetterAboveAscii", {"\xe1gain"}, true, "\xe1gain"},
        // A character above the space is part of the argument even when it is not printable.
        ArgumentCase{"AfterANoBreakSpace",
                     {"\xa0"
                      "AGAIN"},
                     true,
                     "\xa0"
                     "AGAIN"},
        // Only the exact spellings of a request for help are one; the rest are runs, as ever.
        ArgumentCase{"HelpInCapitals", {"--HELP"}, true, "--HELP"},
        ArgumentCase{"HelpWithoutDashes", {"help"}, true, "help"},
        ArgumentCase{"HelpWithOneDash", {"-help"}, true, "-help"},
        ArgumentCase{"VersionWithAValue", {"--version=1"}, true, "--version=1"},
        ArgumentCase{"HelpAsTheSecondArgument", {"x", "--help"}, true, "x"}),
    [](const ::testing::TestParamInfo<ArgumentCase>& param_info) {
      return std::string(param_info.param.name);
    });

// With today's roll done, only FORCE as the first argument, in any letter case, rolls once more;
// every other run but AGAIN changes nothing.
struct ForceCase {
  const char* name;
  std::vector<std::string> arguments;
  bool forced;
  const char* shown = nullptr;  // as ArgumentCase::shown
};

void PrintTo(const ForceCase& c, std::ostream* out) {
  *out << c.name;
}

class ForceArgument : public ::testing::TestWithParam<ForceCase> {};

TEST_P(ForceArgument, OnlyForceInAnyLetterCaseRollsWhenTodaysRollIsDone) {
  const ForceCase& c = GetParam();
  EXPECT_EQ(app::RunModeOf(c.arguments) == app::RunMode::kForce, c.forced);
  const Bytes users = UserFile(kUsers);
  const Bytes list_before = WeeklyEntryRecord("Yesterday", 70, 50);
  MemoryFileSystem files;
  files.AddFile("Quizet.usr", users);
  files.AddFile("WEEKLY.DAT", list_before);
  files.AddFile("RANKWELL.DAY", RollRecordFile(4));  // today's, at the tests' moment

  const InMemoryRun run = RunInMemory(files, c.arguments, DaysAfter(kTestNow, 0));

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors,
            c.forced
                ? ForcedLogLine(1, 2)
                : (c.shown ? UnknownWordLine(c.shown) : "") + kDoneHint +
                      ModeLogLine(LogLine("nothing changed: today's roll-over was done already"),
                                  c.shown));
  if (c.forced) {
    EXPECT_EQ(run.console, CompleteRun(30, 1));
    ExpectEntries(run.after, {{"Quizet.usr", RolledUserFile(users)},
                              {"WEEKLY.DAT", WeeklyEntryRecord("Ann", 70, 42)},
                              {"Quizet.DAT", DefaultCategoryFile()},
                              {"RANKWELL.DAY", RollRecordFile(5, kTestNow, {kTestNow})}});
  } else {
    EXPECT_EQ(run.console,
              BannerLines(30) + "Today's roll-over was done at 00:05:00; nothing was changed.\n");
    ExpectEntries(run.after, {{"Quizet.usr", users},
                              {"WEEKLY.DAT", list_before},
                              {"Quizet.DAT", DefaultCategoryFile()},
                              {"RANKWELL.DAY", RollRecordFile(4)}});
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ForceArgument,
                         ::testing::Values(ForceCase{"UpperCase", {"FORCE"}, true},
                                           ForceCase{"LowerCase", {"force"}, true},
                                           ForceCase{"MixedCase", {"fOrCe"}, true},
                                           ForceCase{"FollowedByAnother", {"Force", "now"}, true},
                                           ForceCase{"AfterASpace", {" FORCE"}, true},
                                           ForceCase{"AfterAnEmptyArgument", {"", "force"}, true},
                                           ForceCase{
                                               "WithMoreInTheSameArgument", {"FORCE x"}, true},
                                           ForceCase{"NoArguments", {}, false},
                                           ForceCase{"Forced", {"FORCED"}, false, "FORCED"},
                                           ForceCase{"OneLetterShort", {"FORC"}, false, "FORC"},
                                           ForceCase{"SecondArgument", {"x", "FORCE"}, false, "x"},
                                           ForceCase{"AfterADash", {"-FORCE"}, false, "-FORCE"},
                                           ForceCase{"ATypoOfAgain", {"agian"}, false, "agian"}),
                         [](const ::testing::TestParamInfo<ForceCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST(FirstArgument, AgainInAnyLetterCaseKeepsTheWindowsInARunOfTheBinary) {
  TempDir dir;
  dir.Write("Quizet.usr", UserFile(kUsers));

  const RunResult result = RunRankwell(dir.path(), {"aGaIn", "x"});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.error_output, LogLine("1 user listed; no window moved (AGAIN)", dir.path()));
  EXPECT_EQ(result.output, CompleteRun(30, 1));
  ExpectEntries(dir, DirectoryAfter(false));
}

}  // namespace
}  // namespace rankwell::testing
