#include <gtest/gtest.h>

#include <array>
#include <ctime>

#include "support/game_dir.h"
#include "support/invariants.h"
#include "support/places_file.h"
#include "toplist/roll_record.h"

namespace rankwell::testing {
namespace {

TEST(Smoke, CompleteRunWithoutSettingsOrCategories) {
  TempDir dir;
  const Bytes users = UserFile({{"Ann", {5, 5, 5, 5, 5, 5, 5}, {5, 5, 5, 5, 5, 5, 5}}});
  dir.Write("Quizet.usr", users);
  // The tool as it ships, on the machine's own clock.
  RunOptions shipped;
  shipped.now.reset();
  const auto local_date = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return std::array<int, 3>{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  };
  const std::array<int, 3> date_before = local_date();
  const RunResult result = RunRankwell(dir.path(), {}, shipped);
  const std::array<int, 3> date_after = local_date();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, CompleteRun(30, 1));
  // Dated by the real clock, on one of the two dates.
  const auto logged_on = [&](const std::array<int, 3>& date) {
    return RolledLogLine(1, 1, dir.path(), {date[0], date[1], date[2], 0, 0, 0}).substr(0, 21);
  };
  const std::string& log = result.error_output;
  EXPECT_TRUE(log.rfind(logged_on(date_before), 0) == 0 || log.rfind(logged_on(date_after), 0) == 0)
      << log;
  const std::string rest = RolledLogLine(1, 1, dir.path()).substr(29);
  EXPECT_TRUE(log.size() == 29 + rest.size() && log.compare(29, std::string::npos, rest) == 0)
      << log;
  EXPECT_EQ(dir.Read("WEEKLY.DAT"), WeeklyEntryRecord("Ann", 35, 35));
  EXPECT_EQ(dir.Read("Quizet.usr"), RolledUserFile(users));
  EXPECT_EQ(dir.Read("Quizet.DAT"), DefaultCategoryFile());
  // The first roll recorded, on the day the run was made (whichever, if midnight fell in it).
  const Bytes record = dir.Read("RANKWELL.DAY");
  const auto decoded = toplist::DecodeRollRecord(record.data(), record.size());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->sequence, 1u);
  const std::array<int, 3> recorded = {decoded->started.year, decoded->started.month,
                                       decoded->started.day};
  EXPECT_TRUE(recorded == date_before || recorded == date_after);
  EXPECT_EQ(Joined(WitnessProblems(dir.Read("RANKWELL.WIT"), dir.Read("RANKWELL.DAY"))), "");
  // Beside them, the places of the list, which the viewer's movement reads.
  EXPECT_TRUE(KeepsList(dir.Read("RANKWELL.PLC"), dir.Read("WEEKLY.DAT")));
  EXPECT_EQ(dir.Snapshot().size(), 6u);
}

}  // namespace
}  // namespace rankwell::testing
