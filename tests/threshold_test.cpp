// Who is listed: only users who answered more questions in the week than the threshold, which is
// the first settings record's minimum, or 30 when there is none, and which the banner shows. The
// table runs the whole tool in memory for each case and checks every console line and every byte
// of every file; one case runs the built binary, so that the real files are covered too.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/expect_entries.h"
#include "support/game_dir.h"
#include "support/in_memory_run.h"

namespace rankwell::testing {
namespace {

struct ThresholdCase {
  const char* name;
  std::optional<Bytes> settings;      // no Quizet.Cfg when empty
  unsigned shown;                     // the threshold the banner shows and the run applies
  std::vector<UserSpec> users{};      // no user file when empty
  std::vector<std::size_t> listed{};  // the users in the list, by their place in `users`, in order
  bool previous_list = false;         // a WEEKLY.DAT from an earlier run
};

void PrintTo(const ThresholdCase& c, std::ostream* out) {
  *out << c.name;
}

// The list a run before this one left behind.
Bytes PreviousList() {
  return Concat(
      {WeeklyEntryRecord("Last week's best", 70, 69), WeeklyEntryRecord("Runner-up", 9, 8)});
}

// One user who asked 700 questions in the week and answered as `answered` says.
std::vector<UserSpec> Solo(const Days& answered) {
  return {{"Solo", Spread(700), answered}};
}

struct Scene {
  Entries before;
  Entries after;
  std::string console;
};

Scene SceneFor(const ThresholdCase& c) {
  Scene scene;
  if (c.settings) scene.before["Quizet.Cfg"] = *c.settings;  // never written
  if (c.previous_list) scene.before["WEEKLY.DAT"] = PreviousList();
  scene.after = scene.before;
  scene.after["Quizet.DAT"] = DefaultCategoryFile();
  if (c.users.empty()) {
    scene.console = BannerLines(c.shown) + kNoUserFile;
    return scene;
  }
  const Bytes users = UserFile(c.users);
  scene.before["Quizet.usr"] = users;
  scene.after["Quizet.usr"] = RolledUserFile(users);
  scene.after["RANKWELL.DAY"] = RollRecordFile(1);
  Bytes list;
  for (const std::size_t user : c.listed) list = Concat({list, WeeklyEntryOf(c.users[user])});
  scene.after["WEEKLY.DAT"] = list;
  scene.console = CompleteRun(c.shown, c.listed.size());
  return scene;
}

class Threshold : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(Threshold, ListsOnlyWeekSumsAboveTheThresholdTheBannerShows) {
  const Scene scene = SceneFor(GetParam());
  MemoryFileSystem files;
  for (const auto& [name, bytes] : scene.before) files.AddFile(name, bytes);

  const InMemoryRun run = RunInMemory(files, {});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console, scene.console);
  ExpectEntries(run.after, scene.after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Threshold,
    ::testing::Values(
        // The threshold comes from the first settings record, or is 30.
        ThresholdCase{"NoSettingsFile", std::nullopt, 30},
        ThresholdCase{"EmptySettingsFile", Bytes{}, 30},
        ThresholdCase{"TenFromBytes0A00", SettingsRecord(10), 10},
        ThresholdCase{"HighByteCountsFromBytes0001", SettingsRecord(256), 256},
        ThresholdCase{"Zero", SettingsRecord(0), 0},
        ThresholdCase{"Largest", SettingsRecord(65535), 65535},
        // The 64 bytes after the record start another record whose threshold would read as 99.
        ThresholdCase{"OnlyTheFirstOfTwoRecords",
                      Concat({SettingsRecord(10), Head(SettingsRecord(99), 64)}), 10},
        ThresholdCase{"DirectScreenWritesOff", SettingsRecord(25, 0), 25},
        ThresholdCase{"DirectScreenWritesAllBitsSet", SettingsRecord(25, 0xFF), 25},
        // Exactly the threshold is not listed; one more is.
        ThresholdCase{"ZeroListsOneAnswer",
                      SettingsRecord(0),
                      0,
                      {{"Zero", {3, 3, 3, 3, 3, 3, 3}, {0, 0, 0, 0, 0, 0, 0}},
                       {"One", {3, 3, 3, 3, 3, 3, 3}, {0, 0, 0, 0, 0, 0, 1}}},
                      {1}},
        ThresholdCase{"TenListsEleven",
                      SettingsRecord(10),
                      10,
                      {{"Ten", {9, 9, 9, 9, 9, 9, 9}, {1, 1, 1, 1, 2, 2, 2}},
                       {"Eleven", {9, 9, 9, 9, 9, 9, 9}, {1, 1, 1, 2, 2, 2, 2}}},
                      {1}},
        // Sums are not cut to 16 bits, so 65535 still lets a week of 65536 answers through.
        ThresholdCase{"LargestListsOneMore",
                      SettingsRecord(65535),
                      65535,
                      {{"Max", {1, 1, 1, 1, 1, 1, 1}, {65535, 0, 0, 0, 0, 0, 0}},
                       {"Over", {1, 1, 1, 1, 1, 1, 1}, {65535, 1, 0, 0, 0, 0, 0}}},
                      {1}},
        // The previous list is replaced, by an empty one when nobody is above the threshold.
        ThresholdCase{
            "DefaultLeavesOutExactly30", std::nullopt, 30, Solo({5, 5, 5, 5, 5, 5, 0}), {}, true},
        ThresholdCase{"DefaultLists31", std::nullopt, 30, Solo({5, 5, 5, 5, 5, 5, 1}), {0}, true},
        ThresholdCase{"DefaultListsAllOnTheOldestDay",
                      std::nullopt,
                      30,
                      Solo({31, 0, 0, 0, 0, 0, 0}),
                      {0},
                      true},
        ThresholdCase{"TenLeavesOutExactlyTenOnOneDay",
                      SettingsRecord(10),
                      10,
                      Solo({0, 0, 0, 0, 0, 0, 10}),
                      {},
                      true},
        ThresholdCase{"TenListsElevenOverTwoDays",
                      SettingsRecord(10),
                      10,
                      Solo({1, 0, 0, 0, 0, 0, 10}),
                      {0},
                      true},
        ThresholdCase{"ZeroLeavesOutNothingAnswered",
                      SettingsRecord(0),
                      0,
                      Solo({0, 0, 0, 0, 0, 0, 0}),
                      {},
                      true},
        ThresholdCase{
            "ZeroListsOneAnswered", SettingsRecord(0), 0, Solo({0, 0, 0, 1, 0, 0, 0}), {0}, true},
        ThresholdCase{"LargestLeavesOutExactlyTheLargest",
                      SettingsRecord(65535),
                      65535,
                      Solo({65535, 0, 0, 0, 0, 0, 0}),
                      {},
                      true},
        // Nobody listed, whether at, below or far above the threshold (but unlisted): the run
        // still shows every line and writes an empty list.
        ThresholdCase{"NobodyListedAtTheThresholdEmptiesTheList",
                      std::nullopt,
                      30,
                      {{"Ann", Spread(90), Spread(30)},
                       {"*", Spread(900), Spread(800)},
                       {"Bob", Spread(0), Spread(0)}},
                      {},
                      true},
        ThresholdCase{"NobodyListedBelowTheThresholdEmptiesTheList",
                      std::nullopt,
                      30,
                      {Player("Ann", 4), Player("*", 9), Player("Cy", 0)},
                      {},
                      true},
        // The true sums: wrapped to 16 bits these would be 4464 and 0.
        ThresholdCase{
            "LargestLists70000", SettingsRecord(65535), 65535, Solo(Spread(70000)), {0}, true},
        ThresholdCase{
            "DefaultLists65536", std::nullopt, 30, Solo({65535, 1, 0, 0, 0, 0, 0}), {0}, true}),
    [](const ::testing::TestParamInfo<ThresholdCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(Threshold, TheSettingsThresholdDecidesInARunOfTheBinary) {
  const ThresholdCase c{"TenListsEleven",
                        SettingsRecord(10),
                        10,
                        {{"Ten", {9, 9, 9, 9, 9, 9, 9}, {1, 1, 1, 1, 2, 2, 2}},
                         {"Eleven", {9, 9, 9, 9, 9, 9, 9}, {1, 1, 1, 2, 2, 2, 2}}},
                        {1},
                        true};
  const Scene scene = SceneFor(c);
  TempDir dir;
  for (const auto& [name, bytes] : scene.before) dir.Write(name, bytes);

  const RunResult result = RunRankwell(dir.path(), {});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, scene.console);
  ExpectNoConsoleErrors(result);
  ExpectEntries(dir, scene.after);
}

}  // namespace
}  // namespace rankwell::testing
