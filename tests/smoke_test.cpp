#include <gtest/gtest.h>

#include "support/game_dir.h"

namespace rankwell::testing {
namespace {

TEST(Smoke, CompleteRunWithoutSettingsOrCategories) {
  TempDir dir;
  const Bytes users = UserFile({{"Ann", {5, 5, 5, 5, 5, 5, 5}, {5, 5, 5, 5, 5, 5, 5}}});
  dir.Write("Quizet.usr", users);
  const RunResult result = RunRankwell(dir.path(), {});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, CompleteRun(30, 1));
  EXPECT_EQ(dir.Read("WEEKLY.DAT"), WeeklyEntryRecord("Ann", 35, 35));
  EXPECT_EQ(dir.Read("Quizet.usr"), RolledUserFile(users));
  EXPECT_EQ(dir.Read("Quizet.DAT"), DefaultCategoryFile());
  EXPECT_EQ(dir.Snapshot().size(), 3u);
}

}  // namespace
}  // namespace rankwell::testing
