// A real full disk: the binary runs under a file-size limit (as `ulimit -f` sets it), so that the
// kernel itself cuts a write short and then refuses it. The run must end with 101 and leave every
// file whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expect_entries.h"
#include "support/game_dir.h"
#include "support/invariants.h"

namespace rankwell::testing {
namespace {

constexpr std::size_t kUsers = 200;

// Every user qualifies, so the list (200 x 239 bytes) is far larger than a small limit; users
// with an even number answer more, so the list is not in file order.
Bytes AllQualifying() {
  std::vector<UserSpec> users;
  for (std::size_t k = 0; k < kUsers; ++k) {
    const auto extra = static_cast<std::uint16_t>(k % 2 == 0 ? 5 : 1);
    users.push_back(
        {"player" + std::to_string(k), {10, 10, 10, 10, 10, 10, 10}, {5, 5, 5, 5, 5, 5, extra}});
  }
  return UserFile(users);
}

// Only the first user qualifies: the list is one entry.
Bytes OneQualifying() {
  std::vector<UserSpec> users;
  for (std::size_t k = 0; k < kUsers; ++k) {
    const auto day = static_cast<std::uint16_t>(k == 0 ? 9 : 1);
    users.push_back(
        {"player" + std::to_string(k), {9, 9, 9, 9, 9, 9, 9}, {day, day, day, day, day, day, day}});
  }
  return UserFile(users);
}

Bytes OwnCategories() {
  Bytes record = DefaultCategoryFile();
  record[1] = 'g';  // "general Knowledge Category": the game's, not the default
  return record;
}

struct FullDiskCase {
  const char* name;
  bool all_qualify;
  bool with_categories;
  std::uint64_t limit;
  std::string console_after_banner;
  // How many leading user records the run rolled before the limit stopped it.
  std::size_t rolled_records;
  bool new_list;
};

void PrintTo(const FullDiskCase& c, std::ostream* out) {
  *out << c.name;
}

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, EndsWith101AndKeepsEveryFileWhole) {
  const FullDiskCase& c = GetParam();
  TempDir dir;
  const Bytes users = c.all_qualify ? AllQualifying() : OneQualifying();
  const Bytes previous_list = WeeklyEntryRecord("Last week", 100, 99);
  dir.Write("Quizet.Cfg", SettingsRecord(30));
  dir.Write("Quizet.usr", users);
  dir.Write("WEEKLY.DAT", previous_list);
  if (c.with_categories) dir.Write("Quizet.DAT", OwnCategories());
  const DirectorySnapshot before = dir.Snapshot();

  RunOptions options;
  options.file_size_limit = c.limit;
  const RunResult result = RunRankwell(dir.path(), {}, options);

  EXPECT_EQ(result.exit_status, 101);
  EXPECT_EQ(result.output, BannerLines(30) + c.console_after_banner);
  EXPECT_EQ(result.error_output, "");
  const auto problems = CheckInvariants(before, dir.Snapshot(), {},
                                        {result.exit_status, result.signal, result.output, false});
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);

  // Every byte, as the case says it must be.
  Bytes expected_users = users;
  const Bytes rolled = RolledUserFile(users);
  std::copy_n(rolled.begin(), c.rolled_records * 485, expected_users.begin());
  Entries expected = {
      {"Quizet.Cfg", SettingsRecord(30)},
      {"Quizet.usr", expected_users},
      {"WEEKLY.DAT", c.new_list ? WeeklyEntryRecord("player0", 63, 63) : previous_list}};
  if (c.with_categories) expected["Quizet.DAT"] = OwnCategories();
  ExpectEntries(dir, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FullDisk,
    ::testing::Values(
        FullDiskCase{"NoRoomForTheList", true, true, 20000,
                     "Loading Main Data...Done!\n"
                     "200 users will be included in todays weekly toplist\n"
                     "Sorting data...Done!\n"
                     "Writing data to file..Runtime error 101 at 0004:0003.\n",
                     0, false},
        FullDiskCase{"NoRoomForTheDefaultCategories", true, false, 500,
                     "Runtime error 101 at 0004:0004.\n", 0, false},
        // The list fits, the user file does not: the limit shows before the roll begins, so no
        // window has moved (the list is today's, and a run once the limit is lifted rolls).
        FullDiskCase{"UserFileBeyondTheLimit", false, true, std::uint64_t{100} * 485,
                     "Loading Main Data...Done!\n"
                     "1 users will be included in todays weekly toplist\n"
                     "Sorting data...Done!\n"
                     "Writing data to file..Done!\n"
                     "Runtime error 101 at 0004:0002.\n",
                     0, true}),
    [](const ::testing::TestParamInfo<FullDiskCase>& param_info) {
      return std::string(param_info.param.name);
    });

// When the limit falls inside a record's day arrays, the kernel writes the block up to the limit;
// the record at the limit must not be left half rolled (its asked days moved on, its answered
// days not).
TEST(FullDisk, RollStoppedInsideARecordLeavesNoTornRecord) {
  TempDir dir;
  std::vector<UserSpec> users;
  for (std::uint16_t k = 0; k < kUsers; ++k) {
    users.push_back({"player" + std::to_string(k),
                     {1, 2, 3, 4, 5, 6, 7},
                     {k, 1, 2, 3, 4, 5, 6}});  // every day different, so a half roll shows
  }
  dir.Write("Quizet.usr", UserFile(users));
  dir.Write("Quizet.DAT", OwnCategories());
  const DirectorySnapshot before = dir.Snapshot();
  RunOptions options;
  options.file_size_limit = std::uint64_t{100} * 485 + 290;
  const RunResult result = RunRankwell(dir.path(), {}, options);
  EXPECT_EQ(result.exit_status, 101);
  const auto problems = CheckInvariants(before, dir.Snapshot(), {},
                                        {result.exit_status, result.signal, result.output, false});
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
}

}  // namespace
}  // namespace rankwell::testing
