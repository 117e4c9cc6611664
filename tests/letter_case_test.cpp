// Which file a run takes for the settings, the users and the list when the directory spells the
// names in other letter cases: the exact spelling where there is one, else the first spelling in
// byte order; names that only look alike do not count. The file taken is read, rolled or replaced
// under its own name and every other spelling is left alone. The table runs the whole tool in
// memory for each case; one case runs the built binary, whose directory lists names in no order.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/expect_entries.h"
#include "support/game_dir.h"
#include "support/in_memory_run.h"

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

}  // namespace
}  // namespace rankwell::testing
