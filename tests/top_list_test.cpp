// The tool's main job, run end to end: which users are listed, in which order, how WEEKLY.DAT is
// written and replaced, and how the user file's windows move on. Every test runs the built binary
// in a fresh directory and checks the exit status, the whole console output and every byte of
// every file left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/expect_entries.h"
#include "support/game_dir.h"
#include "support/places_file.h"
#include "toplist/user_record.h"
#include "toplist/user_roll.h"
#include "toplist/user_scan.h"

namespace rankwell::testing {
namespace {

// Takes asked before answered, the order of UserSpec; Numbered and Rows further down take the
// answered count first and swap it here.
UserSpec User(const std::string& name, std::uint32_t asked, std::uint32_t answered) {
  return {name, Spread(asked), Spread(answered)};
}

// The list a run before this one left behind.
Bytes PreviousList() {
  // None of the tests below has a user with either of these names, so an entry surviving from the
  // old list cannot be mistaken for a new one.
  return Concat(
      {WeeklyEntryRecord("Last week's best", 70, 69), WeeklyEntryRecord("Runner-up", 9, 8)});
}

// Uses lstat, so for a link it reports the link's own mode and not the target's. The mask drops
// the file type and keeps the permission, setuid, setgid and sticky bits. When lstat fails the
// test is marked as failed and the zeroed status gives 0.
std::uint32_t ModeOf(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) ADD_FAILURE() << "cannot stat " << path;
  return static_cast<std::uint32_t>(status.st_mode & 07777);
}

// chmod sets exactly these bits whatever the umask is, and follows a link to its target. The
// ASSERT leaves only this function, so after a failure the calling test still goes on.
void ChangeMode(const std::string& path, mode_t mode) {
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// A directory that uid 65534 can work in, with every game file writable by it.
void OpenToNobody(const TempDir& dir) {
  // Call this before tightening any single mode, because it sets every regular file directly in
  // the directory back to 0666. Subdirectories keep their mode and are not entered, but
  // is_regular_file follows links, so the target of a link to a file is opened as well.
  ChangeMode(dir.path(), 0777);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.is_regular_file()) ChangeMode(entry.path().string(), 0666);
  }
}

// The console output is checked by each test; nothing may go to standard error.
RunResult RunTool(const TempDir& dir, const std::vector<std::string>& arguments,
                  const RunOptions& options = {}) {
  RunResult result = RunRankwell(dir.path(), arguments, options);
  ExpectNoConsoleErrors(result);
  return result;
}

// Gives the user file expected after one rolling run; a run with "again" is compared with plain
// UserFile(users) instead.
Bytes Rolled(const std::vector<UserSpec>& users) {
  return RolledUserFile(UserFile(users));
}

// --- who is listed -----------------------------------------------------------------------------

TEST(Listing, OnlyTheSingleAsteriskMarksAnUnlistedUser) {
  TempDir dir;
  // All six answered 40, above the default 30, so only the name can keep one out. The last name is
  // built with an explicit length of 2 to keep its zero byte; without the length it would end at
  // that byte and be a second plain "*".
  const std::vector<UserSpec> users = {
      User("*", 40, 40),  // would top the list
      User("*a", 80, 40),
      User("**", 50, 40),
      User(" *", 70, 40),
      User("", 60, 40),
      User(std::string("*\0", 2), 45, 40),
  };
  dir.Write("Quizet.usr", UserFile(users));

  const RunResult result = RunTool(dir, {});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, CompleteRun(30, 5));
  // By share of answers: 40 of 45 is 89%, then 80%, 67%, 57% and 50%. The plain "*" had 100% and
  // is missing, yet its record is still rolled with the others.
  ExpectEntries(
      dir,
      {{"Quizet.usr", Rolled(users)},
       {"Quizet.DAT", DefaultCategoryFile()},
       {"RANKWELL.DAY", RollRecordFile(1)},
       {"WEEKLY.DAT", Concat({WeeklyEntryRecord(std::string("*\0", 2), 45, 40),
                              WeeklyEntryRecord("**", 50, 40), WeeklyEntryRecord("", 60, 40),
                              WeeklyEntryRecord(" *", 70, 40), WeeklyEntryRecord("*a", 80, 40)})}});
}

// --- the roll ----------------------------------------------------------------------------------

TEST(Roll, MovesBothWindowsOnByOneDayAfterJudgingByTheWeekBefore) {
  TempDir dir;
  // Index 0 is the oldest day and index 6 the current one. A roll drops index 0, moves the rest
  // down by one and puts 0 at index 6, so {1,2,3,4,5,6,7} becomes {2,3,4,5,6,7,0}.
  const Days one_to_seven = {1, 2, 3, 4, 5, 6, 7};
  const std::vector<UserSpec> users = {
      {"Counting", one_to_seven, one_to_seven},                        // 28: not listed
      {"Oldest day", {40, 0, 0, 0, 0, 0, 0}, {31, 0, 0, 0, 0, 0, 0}},  // listed, then emptied
      {"Current day", {0, 0, 0, 0, 0, 0, 31}, {0, 0, 0, 0, 0, 0, 31}},
      {"*", {9, 9, 9, 9, 9, 9, 9}, {8, 8, 8, 8, 8, 8, 8}},
  };
  dir.Write("Quizet.usr", UserFile(users));

  const RunResult result = RunTool(dir, {});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, CompleteRun(30, 2));
  // Built from the moved day counts with the same filler, so every other byte must be unchanged.
  const Days two_to_zero = {2, 3, 4, 5, 6, 7, 0};
  // The second argument follows the record's place in the file and has to, since the filler
  // depends on it. The unlisted "*" and the user below the threshold are rolled like the rest.
  const Bytes rolled = Concat({
      UserRecord({"Counting", two_to_zero, two_to_zero}, 0),
      UserRecord({"Oldest day", {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}}, 1),
      UserRecord({"Current day", {0, 0, 0, 0, 0, 31, 0}, {0, 0, 0, 0, 0, 31, 0}}, 2),
      UserRecord({"*", {9, 9, 9, 9, 9, 9, 0}, {8, 8, 8, 8, 8, 8, 0}}, 3),
  });
  // "Oldest day" has an empty window in the rolled file but is still listed with 31 of 40, which
  // shows that the list is made from the counts before the roll. Its 77.5% puts it behind the 100%
  // of "Current day".
  ExpectEntries(dir, {{"Quizet.usr", rolled},
                      {"Quizet.DAT", DefaultCategoryFile()},
                      {"RANKWELL.DAY", RollRecordFile(1)},
                      {"WEEKLY.DAT", Concat({WeeklyEntryRecord("Current day", 31, 31),
                                             WeeklyEntryRecord("Oldest day", 40, 31)})}});
}

TEST(Roll, TwoRunsWithAgainGiveTheSameListAndChangeNothing) {
  TempDir dir;
  const std::vector<UserSpec> users = {User("Ann", 60, 45), User("Bob", 80, 50), User("Cy", 10, 5)};
  dir.Write("Quizet.usr", UserFile(users));
  // With "again" the day counts stay as they were and no RANKWELL.DAY appears. Ann has 45 of 60,
  // 75%, and Bob 50 of 80, 62.5%; Cy's 5 answers are too few to be listed.
  const Entries expected = {
      {"Quizet.usr", UserFile(users)},
      {"Quizet.DAT", DefaultCategoryFile()},
      {"WEEKLY.DAT", Concat({WeeklyEntryRecord("Ann", 60, 45), WeeklyEntryRecord("Bob", 80, 50)})}};

  // The second pass starts from what the first left behind, so any change made by an "again" run
  // would show there. The trace names the pass in a failure message.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const RunResult result = RunTool(dir, {"again"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, CompleteRun(30, 2));
    ExpectEntries(dir, expected);
  }
}

TEST(Roll, RollingRunsOnTwoDaysRollTwiceAndTheSecondListsTheNewWindow) {
  TempDir dir;
  const std::vector<UserSpec> users = {
      {"Early", {50, 0, 0, 0, 0, 0, 0}, {40, 0, 0, 0, 0, 0, 0}},  // gone after one roll
      {"Steady", Spread(70), Spread(35)},                         // 5 a day: 30 after one roll
      {"Late", {0, 0, 0, 0, 0, 0, 40}, {0, 0, 0, 0, 0, 0, 36}},
  };
  const Bytes original = UserFile(users);
  dir.Write("Quizet.usr", original);

  const RunResult first = RunTool(dir, {});
  EXPECT_EQ(first.exit_status, 0);
  EXPECT_EQ(first.output, CompleteRun(30, 3));
  // Judged before the first roll, Late has 90%, Early 80% and Steady 50%, and all three are above
  // 30 answers.
  ExpectEntries(
      dir,
      {{"Quizet.usr", RolledUserFile(original)},
       {"Quizet.DAT", DefaultCategoryFile()},
       {"RANKWELL.DAY", RollRecordFile(1)},
       {"WEEKLY.DAT", Concat({WeeklyEntryRecord("Late", 40, 36), WeeklyEntryRecord("Early", 50, 40),
                              WeeklyEntryRecord("Steady", 70, 35)})}});

  // The next day's run.
  const platform::LocalTime tomorrow = DaysAfter(kTestNow, 1);
  // The clock is moved on by a day for this run, so that it counts as a new day and rolls again.
  const RunResult second = RunTool(dir, {}, At(tomorrow));
  EXPECT_EQ(second.exit_status, 0);
  EXPECT_EQ(second.output, CompleteRun(30, 1));
  // The second list is made from the once-rolled window. Early's 40 answers have dropped out,
  // Steady is down from 35 to exactly 30, which is not enough, and Late still has all 36. The user
  // file has by now been rolled twice, and the expected day record is built from both times.
  ExpectEntries(dir, {{"Quizet.usr", RolledUserFile(RolledUserFile(original))},
                      {"Quizet.DAT", DefaultCategoryFile()},
                      {"RANKWELL.DAY", RollRecordFile(2, tomorrow, {kTestNow})},
                      {"WEEKLY.DAT", WeeklyEntryRecord("Late", 40, 36)}});
}

// --- ranking -----------------------------------------------------------------------------------

struct RankingCase {
  const char* why;
  std::vector<UserSpec> users;  // named U0, U1, ... in file order
  // Indices into users, best first. Its size is also the number of listed users expected on the
  // console, so a user that should not be listed would simply be left out.
  std::vector<std::size_t> order;
};

// The arguments are in the order of the table's pairs, answered first, and are swapped for User.
UserSpec Numbered(std::size_t index, std::uint32_t answered, std::uint32_t asked) {
  return User("U" + std::to_string(index), asked, answered);
}

// (answered, asked) pairs in file order.
std::vector<UserSpec> Rows(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& rows) {
  std::vector<UserSpec> users;
  users.reserve(rows.size());
  for (const auto& [answered, asked] : rows) {
    // The size before the push is the new user's index, so the first row becomes U0 and the names
    // match the indices used in RankingCase::order.
    users.push_back(Numbered(users.size(), answered, asked));
  }
  return users;
}

// GoogleTest finds this through the namespace of RankingCase and prints the short text in place of
// the raw bytes of the parameter.
void PrintTo(const RankingCase& c, std::ostream* out) {
  *out << c.why;
}

class Ranking : public ::testing::TestWithParam<RankingCase> {};

TEST_P(Ranking, WritesTheListInRankOrder) {
  const RankingCase& c = GetParam();
  TempDir dir;
  dir.Write("Quizet.usr", UserFile(c.users));

  // "AGAIN" keeps the roll out of these cases: the user file must come back unchanged and only the
  // ranking is at stake.
  const RunResult result = RunTool(dir, {"AGAIN"});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, CompleteRun(30, c.order.size()));
  std::vector<Bytes> entries;
  for (const std::size_t index : c.order) {
    // The totals are added up again from the days in 32 bits. A day holds 16 bits, so a week can
    // reach 7 times 65535, which is 458745.
    std::uint32_t asked = 0;
    std::uint32_t answered = 0;
    for (const std::uint16_t day : c.users[index].asked) asked += day;
    for (const std::uint16_t day : c.users[index].answered) answered += day;
    entries.push_back(WeeklyEntryRecord(c.users[index].name, asked, answered));
  }
  ExpectEntries(dir, {{"Quizet.usr", UserFile(c.users)},
                      {"Quizet.DAT", DefaultCategoryFile()},
                      {"WEEKLY.DAT", Concat(entries)}});
}

// Every row has more than 30 answers, so each order names all users. In the first case 60 of 80
// leads with 75%, and the two rows at 50% are settled by 40 answers against 35. The adjacent
// fractions are as close as can be: 65534 times 65534 is 4294705156, while 65533 times 65535 is
// 4294705155. In the "asked 0" case the 40 comes first, the two 31s keep file order, and only then
// comes 458745 of 1.
INSTANTIATE_TEST_SUITE_P(
    Table, Ranking,
    ::testing::Values(
        RankingCase{"share, then answered", Rows({{40, 80}, {60, 80}, {35, 70}}), {1, 0, 2}},
        RankingCase{"equal rows keep file order", Rows({{36, 72}, {36, 72}, {36, 72}}), {0, 1, 2}},
        RankingCase{"above 100 percent first", Rows({{40, 40}, {41, 40}, {35, 50}}), {1, 0, 2}},
        RankingCase{"adjacent 16-bit fractions", Rows({{65533, 65534}, {65534, 65535}}), {1, 0}},
        // Wrapped to 16 bits the second would be 26784 of 65529 and come last.
        RankingCase{"32-bit sums", Rows({{50, 100}, {420000, 458745}}), {1, 0}},
        // Nobody asked: no division, above every finite share, then answered, then file order.
        RankingCase{"asked 0",
                    Rows({{35, 70}, {31, 0}, {458745, 1}, {40, 0}, {31, 0}, {33, 33}}),
                    {3, 1, 4, 2, 5, 0}},
        RankingCase{"one user, asked 0", Rows({{31, 0}}), {0}}));

// --- the list's bytes --------------------------------------------------------------------------

TEST(WeeklyFile, EntriesFollowTheGamesLayout) {
  TempDir dir;
  const std::string long_name = "Abcdefghijklmnopqrstuvwxyz 01234567";  // 35 characters
  ASSERT_EQ(long_name.size(), 35u);
  const std::vector<UserSpec> users = {
      {"Cy", Spread(22), Spread(11)},       // 50%
      {long_name, Spread(40), Spread(30)},  // 75%
      {"Bo", Spread(11), Spread(11)},       // 100%
  };
  // The lower threshold is needed for the small counts: with the default of 30 none of these
  // three, with 11, 30 and 11 answers, would be listed.
  dir.Write("Quizet.Cfg", SettingsRecord(10));
  dir.Write("Quizet.usr", UserFile(users));

  const RunResult result = RunTool(dir, {});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, CompleteRun(10, 3));
  // The bytes are read by position here, so that the layout is checked without the help of
  // WeeklyEntryRecord, on which the comparison at the end relies.
  const Bytes list = dir.Read("WEEKLY.DAT");
  // Three entries of 239 bytes: a length byte, 30 for the name, 4 for asked, 4 for answered and
  // 200 zeros. The ASSERT must come before the slicing below, which would otherwise run past the
  // end of a short list.
  ASSERT_EQ(list.size(), 717u);
  // Read straight off the bytes: Bo, the long name cut to 30, then Cy, whose name bytes past its
  // length must be zeros and not what the long name left there.
  const auto entry = [&](std::size_t rank) {
    return Bytes(list.begin() + static_cast<std::ptrdiff_t>(239 * rank),
                 list.begin() + static_cast<std::ptrdiff_t>(239 * (rank + 1)));
  };
  const Bytes second = entry(1);
  EXPECT_EQ(second[0], 30);
  EXPECT_EQ(std::string(second.begin() + 1, second.begin() + 31), long_name.substr(0, 30));
  // Asked, then answered, each in four bytes with the lowest first: 0x28 is 40 and 0x1E is 30.
  EXPECT_EQ(Bytes(second.begin() + 31, second.begin() + 39),
            (Bytes{0x28, 0x00, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Bytes(second.begin() + 39, second.end()), Bytes(200, 0));
  const Bytes third = entry(2);
  EXPECT_EQ(Bytes(third.begin(), third.begin() + 3), (Bytes{2, 'C', 'y'}));
  // Two of the 30 name bytes are used, which leaves 28 that must be zero.
  EXPECT_EQ(Bytes(third.begin() + 3, third.begin() + 31), Bytes(28, 0));
  EXPECT_EQ(Bytes(third.begin() + 31, third.begin() + 39), (Bytes{22, 0, 0, 0, 11, 0, 0, 0}));

  ExpectEntries(
      dir,
      {{"Quizet.Cfg", SettingsRecord(10)},
       {"Quizet.usr", Rolled(users)},
       {"Quizet.DAT", DefaultCategoryFile()},
       {"RANKWELL.DAY", RollRecordFile(1)},
       {"WEEKLY.DAT", Concat({WeeklyEntryRecord("Bo", 11, 11), WeeklyEntryRecord(long_name, 40, 30),
                              WeeklyEntryRecord("Cy", 22, 11)})}});
}

TEST(WeeklyFile, SumsAboveSixteenBitsAreWrittenWhole) {
  TempDir dir;
  // 458745 is the largest possible week, 65535 on each of seven days.
  const std::vector<UserSpec> users = {{"Max", Spread(458745), Spread(458745)}};
  dir.Write("Quizet.usr", UserFile(users));

  const RunResult result = RunTool(dir, {});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, CompleteRun(30, 1));
  const Bytes list = dir.Read("WEEKLY.DAT");
  ASSERT_EQ(list.size(), 239u);
  // 458745 is 0x0006FFF9, stored lowest byte first. A sum cut to 16 bits would have a zero in
  // place of the 0x06 and read as 65529.
  EXPECT_EQ(Bytes(list.begin() + 31, list.begin() + 39),
            (Bytes{0xF9, 0xFF, 0x06, 0x00, 0xF9, 0xFF, 0x06, 0x00}));
  ExpectEntries(dir, {{"Quizet.usr", Rolled(users)},
                      {"Quizet.DAT", DefaultCategoryFile()},
                      {"RANKWELL.DAY", RollRecordFile(1)},
                      {"WEEKLY.DAT", WeeklyEntryRecord("Max", 458745, 458745)}});
}

// --- large files -------------------------------------------------------------------------------

TEST(LargeUserFile, RecordNumbersGoPastSixteenBits) {
  TempDir dir;
  // Most users answered too little, but every window holds something the roll must move.
  std::vector<UserSpec> users(65540, UserSpec{"n", {1, 2, 3, 4, 5, 6, 7}, {7, 6, 5, 4, 3, 2, 1}});
  // The filler users answered 28 and stay unlisted. These four sit at the first record, at the
  // last number that fits 16 bits, just past it and at the very end. Their shares differ, so each
  // entry shows which record it was read from.
  users[0] = User("First", 100, 40);
  users[65535] = User("Edge", 100, 50);
  users[65536] = User("Past", 100, 60);  // read as record 0 if numbers wrapped
  users[65539] = User("Last", 100, 70);
  const Bytes original = UserFile(users);
  dir.Write("Quizet.usr", original);

  const RunResult result = RunTool(dir, {});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, CompleteRun(30, 4));
  ExpectEntries(
      dir, {{"Quizet.usr", RolledUserFile(original)},
            {"Quizet.DAT", DefaultCategoryFile()},
            {"RANKWELL.DAY", RollRecordFile(1)},
            {"WEEKLY.DAT",
             Concat({WeeklyEntryRecord("Last", 100, 70), WeeklyEntryRecord("Past", 100, 60),
                     WeeklyEntryRecord("Edge", 100, 50), WeeklyEntryRecord("First", 100, 40)})}});
}

TEST(LargeUserFile, EveryRecordIsJudgedAndRolledAndTheBest8000Written) {
  TempDir dir;
  std::vector<UserSpec> users;
  // These 8002 equal users alone are more than the 8000 entries the list takes, so a better user
  // found after them has to push one out.
  for (std::size_t i = 0; i < 8002; ++i) users.push_back(User("U" + std::to_string(i), 80, 40));
  // The 8003rd to qualify. Its long name goes first into the list's first block of entries; the
  // entry in that place of the next block has a short name, and no byte of the long one may show.
  const std::string best = "Best of the week, by a long way";
  // The name has 31 characters, one more than an entry holds, so it fills the whole name field.
  users.push_back(User(best, 40, 40));
  // With 100% and 400 answers this user would rank above the best one; being unlisted, it must not
  // take up a place. The "Low" user after it answered 28 and is only there to be rolled.
  users.push_back(User("*", 400, 400));
  users.push_back({"Low", {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7}});
  const Bytes original = UserFile(users);
  dir.Write("Quizet.usr", original);

  const RunResult result = RunTool(dir, {});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, CompleteRun(30, 8000));
  // Best, then the equal rows in file order until the list is full.
  std::vector<Bytes> entries = {WeeklyEntryRecord(best, 40, 40)};
  // The best user and U0 to U7998 make 8000 entries. U7999, U8000 and U8001 qualify but are left
  // out, being last among equals.
  for (std::size_t i = 0; i < 7999; ++i) {
    entries.push_back(WeeklyEntryRecord("U" + std::to_string(i), 80, 40));
  }
  ExpectEntries(dir, {{"Quizet.usr", RolledUserFile(original)},
                      {"Quizet.DAT", DefaultCategoryFile()},
                      {"RANKWELL.DAY", RollRecordFile(1)},
                      {"WEEKLY.DAT", Concat(entries)}});
}

// A file of more than one stretch of the roll, every window moving: the progress mark after the
// first stretch goes on disk while the roll goes on (on a thread of its own on this platform), and
// every record is still rolled exactly once, with nothing left behind but the tool's own files.
TEST(LargeUserFile, ARollOfMoreThanOneStretchRollsEveryRecordOnce) {
  TempDir dir;
  // The division comes first and gives the whole records in one stretch; half as many again make
  // the file longer than one stretch but shorter than two.
  const std::size_t count = toplist::kRollStretchBytes / 485 * 3 / 2;
  std::vector<UserSpec> users;
  users.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The current day's asked count changes from record to record, wrapping at 16 bits, so
    // neighbours differ and a record rolled twice or written to the wrong place shows up. Two
    // answers each keep everyone off the list.
    users.push_back({"P" + std::to_string(i),
                     {1, 2, 3, 4, 5, 6, static_cast<std::uint16_t>(i)},
                     {1, 0, 0, 0, 0, 0, 1}});
  }
  const Bytes original = UserFile(users);
  users.clear();
  dir.Write("Quizet.usr", original);

  const RunResult result = RunTool(dir, {});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, CompleteRun(30, 0));
  // With nobody listed WEEKLY.DAT must still exist, with no bytes in it.
  ExpectEntries(dir, {{"Quizet.usr", RolledUserFile(original)},
                      {"Quizet.DAT", DefaultCategoryFile()},
                      {"RANKWELL.DAY", RollRecordFile(1)},
                      {"WEEKLY.DAT", {}}});
}

// --- runs that fail change nothing -------------------------------------------------------------

// Five listed users, a previous list and a category file: a run that fails must leave exactly
// these bytes.
struct FailureFixture {
  // Everyone answered 35 while the asked counts rise from 40 to 80, so the shares fall and the
  // rank order is the file order.
  std::vector<UserSpec> users = {User("A", 40, 35), User("B", 50, 35), User("C", 60, 35),
                                 User("D", 70, 35), User("E", 80, 35)};
  // Serves both as the files to start from and as those expected afterwards. A test that puts
  // something else in the place of WEEKLY.DAT must change its entry here too.
  Entries before;

  explicit FailureFixture(const TempDir& dir) {
    before = {{"Quizet.usr", UserFile(users)},
              {"Quizet.DAT", DefaultCategoryFile()},
              {"WEEKLY.DAT", PreviousList()}};
    for (const auto& [name, bytes] : before) dir.Write(name, bytes);
  }
};

TEST(FailedRun, FileSizeLimitWhileWritingTheListKeepsTheOldListAndEveryDay) {
  TempDir dir;
  const FailureFixture fixture(dir);
  RunOptions options;
  // Four entries of 239 bytes, 956 in all, would fit under the limit, so the write fails only with
  // part of the list already produced.
  options.file_size_limit = 1024;  // the new list needs 1195 bytes

  const RunResult result = RunTool(dir, {}, options);

  EXPECT_EQ(result.exit_status, 101);
  // The error text continues the progress line with no line break between them, and its number is
  // also the exit status. The unchanged user file and the absence of RANKWELL.DAY show that the
  // roll does not start before the list has been written.
  EXPECT_EQ(result.output, BannerLines(30) + ScanLines(5) +
                               "Writing data to file..Runtime error 101 at 0004:0003.\n");
  ExpectEntries(dir, fixture.before);
}

TEST(FailedRun, PartialTailRecordStopsBeforeAnythingIsWritten) {
  TempDir dir;
  // Two whole records that would both be listed, followed by 30 bytes that are too few for a
  // third.
  const Bytes users = Concat({UserFile({User("A", 40, 35), User("B", 50, 35)}), Bytes(30, 0x5A)});
  dir.Write("Quizet.usr", users);
  dir.Write("WEEKLY.DAT", PreviousList());

  const RunResult result = RunTool(dir, {});

  EXPECT_EQ(result.exit_status, 100);
  EXPECT_EQ(result.output,
            BannerLines(30) + "Loading Main Data..Runtime error 100 at 0003:0002.\n");
  // The category file was not there before the run: it is created even though the run then fails.
  // The user file and the old list keep their bytes, and no day record is made.
  ExpectEntries(dir, {{"Quizet.usr", users},
                      {"Quizet.DAT", DefaultCategoryFile()},
                      {"WEEKLY.DAT", PreviousList()}});
}

// The parameter is the argument list of the run. With "AGAIN" the user file would not be changed
// at all, and the run must still refuse one it cannot write.
class ReadOnlyUserFile : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ReadOnlyUserFile, StopsWithAccessDeniedEvenWhenNothingWouldBeWritten) {
  TempDir dir;
  const FailureFixture fixture(dir);
  OpenToNobody(dir);
  // This has to follow OpenToNobody, which would set the file back to 0666. Permission bits do not
  // hold back root, hence the run as another user.
  ChangeMode(dir / "Quizet.usr", 0444);
  RunOptions options;
  options.as_nobody = true;

  const RunResult result = RunTool(dir, GetParam(), options);

  EXPECT_EQ(result.exit_status, 5);
  EXPECT_EQ(result.output,
            BannerLines(30) + "Loading Main Data..Runtime error 005 at 0001:0002.\n");
  ExpectEntries(dir, fixture.before);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutAgain, ReadOnlyUserFile,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"AGAIN"}));

enum class BadList { kDirectory, kDanglingLink, kFifo, kReadOnlyToNobody, kLinkIntoReadOnlyDir };

void PrintTo(BadList kind, std::ostream* out) {
  // Indexed by the value of the enumerator, so these texts must stay in the order of BadList and a
  // new kind needs its text at the same place.
  const char* const names[] = {"directory", "dangling link", "fifo", "read-only to the user",
                               "link into a read-only directory"};
  *out << names[static_cast<int>(kind)];
}

class ListCannotBeReplaced : public ::testing::TestWithParam<BadList> {};

TEST_P(ListCannotBeReplaced, StopsWithAccessDeniedBeforeWritingAndChangesNothing) {
  TempDir dir;
  FailureFixture fixture(dir);
  // The fixture wrote an ordinary list; it is removed in every case so that the switch can put
  // something else under that name.
  ASSERT_EQ(::unlink((dir / "WEEKLY.DAT").c_str()), 0);
  RunOptions options;
  const std::string inner = dir / "lists";  // a directory the list lives in or points into
  std::optional<Entries> inside;            // what it must still hold afterwards
  switch (GetParam()) {
    case BadList::kDirectory:
      ASSERT_TRUE(std::filesystem::create_directory(dir / "WEEKLY.DAT"));
      // A file inside the directory, so that a run which emptied or replaced the directory would
      // be noticed.
      WriteFileBytes(dir / "WEEKLY.DAT/keep.me", PreviousList());
      fixture.before["WEEKLY.DAT"] = DirectoryEntry();
      break;
    case BadList::kDanglingLink:
      // The target is never created, and as fixture.before has no gone.dat, the run must not
      // create it through the link either.
      std::filesystem::create_symlink("gone.dat", dir / "WEEKLY.DAT");
      fixture.before["WEEKLY.DAT"] = LinkEntry("gone.dat");
      break;
    case BadList::kFifo:
      // Opening a fifo for writing normally waits for a reader, and there is none here, so such an
      // open would hang the run instead of giving the error. The expected entry is the same
      // DirectoryEntry() that stands for a directory.
      ASSERT_EQ(::mkfifo((dir / "WEEKLY.DAT").c_str(), 0666), 0);
      fixture.before["WEEKLY.DAT"] = DirectoryEntry();
      break;
    case BadList::kReadOnlyToNobody:
      dir.Write("WEEKLY.DAT", PreviousList());
      OpenToNobody(dir);
      ChangeMode(dir / "WEEKLY.DAT", 0444);
      options.as_nobody = true;
      break;
    case BadList::kLinkIntoReadOnlyDir:
      // The list itself may be written, but no working file can be made beside it.
      ASSERT_TRUE(std::filesystem::create_directory(inner));
      WriteFileBytes(inner + "/week.dat", PreviousList());
      ChangeMode(inner + "/week.dat", 0666);
      std::filesystem::create_symlink("lists/week.dat", dir / "WEEKLY.DAT");
      fixture.before["WEEKLY.DAT"] = LinkEntry("lists/week.dat");
      fixture.before["lists"] = DirectoryEntry();
      inside = Entries{{"week.dat", PreviousList()}};
      OpenToNobody(dir);
      // Mode 0555 still lets the user enter and read the directory but not create anything in it.
      // It comes last because week.dat has to be written there first.
      ChangeMode(inner, 0555);
      options.as_nobody = true;
      break;
  }

  const RunResult result = RunTool(dir, {}, options);

  // Each cause has its own location, so that the line says which one the operator must mend:
  // something that is not a file, a list this user may not write, or a directory in which no
  // working file can be made.
  const char* const location = GetParam() == BadList::kReadOnlyToNobody      ? "000E:0003"
                               : GetParam() == BadList::kLinkIntoReadOnlyDir ? "0002:0003"
                                                                             : "000B:0003";
  EXPECT_EQ(result.exit_status, 5);
  // The scan lines are there but "Writing data to file" is not: the list is checked after the
  // users have been judged and before any of it is written.
  EXPECT_EQ(result.output,
            BannerLines(30) + ScanLines(5) + "Runtime error 005 at " + location + ".\n");
  ExpectEntries(dir, fixture.before);
  // The comparison above sees only that WEEKLY.DAT is a directory, so its contents are compared
  // separately; the same goes for the directory the link points into.
  if (GetParam() == BadList::kDirectory) {
    ExpectEntries(SnapshotOf(dir / "WEEKLY.DAT"), {{"keep.me", PreviousList()}});
  }
  if (inside) ExpectEntries(SnapshotOf(inner), *inside);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ListCannotBeReplaced,
                         ::testing::Values(BadList::kDirectory, BadList::kDanglingLink,
                                           BadList::kFifo, BadList::kReadOnlyToNobody,
                                           BadList::kLinkIntoReadOnlyDir));

// --- how the list is replaced ------------------------------------------------------------------

const std::vector<UserSpec> kTwoUsers = {User("Ann", 60, 45), User("Bob", 80, 50)};

// Goes with kTwoUsers and must be changed together with it: Ann's 75% comes before Bob's 62.5%.
Bytes TwoUsersList() {
  return Concat({WeeklyEntryRecord("Ann", 60, 45), WeeklyEntryRecord("Bob", 80, 50)});
}

struct ModeCase {
  std::optional<mode_t> previous;  // no previous list when empty
  mode_t umask;
  // The permission bits WEEKLY.DAT must have after the run, as ModeOf reads them.
  std::uint32_t expected;
};

// "NewUnderUmask022", "Previous0640UnderUmask077": what the test shows, as a name.
std::string NameOf(const ModeCase& c) {
  std::ostringstream name;
  // The fill and the octal base stay set, while setw holds for one value only and is repeated.
  // Mode 0640 becomes "0640" and umask 0 becomes "000". GoogleTest needs these names to be unique
  // and made of letters, digits and underscores.
  name << std::oct << std::setfill('0');
  if (c.previous) {
    name << "Previous" << std::setw(4) << *c.previous;
  } else {
    name << "New";
  }
  name << "UnderUmask" << std::setw(3) << c.umask;
  return name.str();
}

void PrintTo(const ModeCase& c, std::ostream* out) {
  *out << NameOf(c);
}

class ListMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ListMode, KeepsThePreviousBitsOrTakesThoseOfAPlainCreation) {
  const ModeCase& c = GetParam();
  TempDir dir;
  dir.Write("Quizet.usr", UserFile(kTwoUsers));
  dir.Write("Quizet.DAT", DefaultCategoryFile());
  if (c.previous) {
    dir.Write("WEEKLY.DAT", PreviousList());
    ChangeMode(dir / "WEEKLY.DAT", *c.previous);
  }
  RunOptions options;
  options.umask = c.umask;

  const RunResult result = RunTool(dir, {}, options);

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, CompleteRun(30, 2));
  ExpectEntries(dir, {{"Quizet.usr", Rolled(kTwoUsers)},
                      {"Quizet.DAT", DefaultCategoryFile()},
                      {"RANKWELL.DAY", RollRecordFile(1)},
                      {"WEEKLY.DAT", TwoUsersList()}});
  EXPECT_EQ(ModeOf(dir / "WEEKLY.DAT"), c.expected);
}

// A new list gets 0666 without the umask's bits: 022 gives 0644 and 027 gives 0640. A previous
// list's bits win over the umask, so 0604 stays 0604 under 077, where a new file would get 0600.
INSTANTIATE_TEST_SUITE_P(
    Table, ListMode,
    ::testing::Values(ModeCase{std::nullopt, 022, 0644}, ModeCase{std::nullopt, 0, 0666},
                      ModeCase{std::nullopt, 077, 0600}, ModeCase{std::nullopt, 027, 0640},
                      ModeCase{0640, 022, 0640}, ModeCase{0604, 077, 0604},
                      ModeCase{0666, 077, 0666}),
    [](const ::testing::TestParamInfo<ModeCase>& param_info) { return NameOf(param_info.param); });

TEST(ListReplacement, LinkStaysAndItsTargetIsReplacedWithItsBits) {
  TempDir dir;
  dir.Write("Quizet.usr", UserFile(kTwoUsers));
  std::filesystem::create_directory(dir / "lists");
  WriteFileBytes(dir / "lists/week.dat", PreviousList());
  ChangeMode(dir / "lists/week.dat", 0640);
  std::filesystem::create_symlink("lists/week.dat", dir / "WEEKLY.DAT");

  const RunResult result = RunTool(dir, {}, RunOptions{});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, CompleteRun(30, 2));
  // The places of the list stay in the game directory, beside the link.
  const Bytes places = dir.Read("RANKWELL.PLC");
  EXPECT_TRUE(KeepsList(places, TwoUsersList()));
  ExpectEntries(dir, {{"Quizet.usr", Rolled(kTwoUsers)},
                      {"Quizet.DAT", DefaultCategoryFile()},
                      {"RANKWELL.DAY", RollRecordFile(1)},
                      {"RANKWELL.PLC", places},
                      {"lists", DirectoryEntry()},
                      {"WEEKLY.DAT", LinkEntry("lists/week.dat")}});
  ExpectEntries(SnapshotOf(dir / "lists"), {{"week.dat", TwoUsersList()}});
  EXPECT_EQ(ModeOf(dir / "lists/week.dat"), 0640u);
}

TEST(ListReplacement, WorkingFileLeftByAKilledRunIsCleared) {
  TempDir dir;
  dir.Write("Quizet.usr", UserFile(kTwoUsers));
  dir.Write("WEEKLY.DAT", PreviousList());
  // At 1000 bytes this is longer than the new list of 478, so writing over it without cutting it
  // short would leave 0xEE bytes at the end of WEEKLY.DAT.
  dir.Write("RANKWELL.TMP", Bytes(1000, 0xEE));

  const RunResult result = RunTool(dir, {});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, CompleteRun(30, 2));
  // RANKWELL.TMP is not among the expected files, so it must be gone after a run that succeeds.
  ExpectEntries(dir, {{"Quizet.usr", Rolled(kTwoUsers)},
                      {"Quizet.DAT", DefaultCategoryFile()},
                      {"RANKWELL.DAY", RollRecordFile(1)},
                      {"WEEKLY.DAT", TwoUsersList()}});
}

}  // namespace
}  // namespace rankwell::testing
