// A scheduler may start the tool with standard input, output or error closed. The numbers of the
// closed streams must not pass to the game's files, or console text would land in them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/game_dir.h"
#include "support/invariants.h"
#include "support/places_file.h"

namespace rankwell::testing {
namespace {

struct ClosedStreams {
  const char* name;
  const char* redirections;  // as a shell writes them
};

void PrintTo(const ClosedStreams& c, std::ostream* out) {
  *out << c.redirections;
}

class RunWithClosedStreams : public ::testing::TestWithParam<ClosedStreams> {};

TEST_P(RunWithClosedStreams, LeavesTheGamesFilesAsACompleteRunDoes) {
  TempDir dir;
  const Bytes users = UserFile({{"Ann", {9, 9, 9, 9, 9, 9, 9}, {8, 8, 8, 8, 8, 8, 8}},
                                {"Bob", {5, 5, 5, 5, 5, 5, 5}, {5, 5, 5, 5, 5, 5, 5}}});
  dir.Write("Quizet.usr", users);
  dir.Write("WEEKLY.DAT", WeeklyEntryRecord("Yesterday", 70, 50));

  RunOptions through_shell;
  through_shell.program = "/bin/sh";
  const std::string script = std::string("exec \"$0\" ") + GetParam().redirections;
  const RunResult result =
      RunRankwell(dir.path(), {"-c", script, FixedClockBinary()}, through_shell);

  EXPECT_EQ(result.exit_status, 0) << result.output << result.error_output;
  EXPECT_EQ(dir.Read("Quizet.usr"), RolledUserFile(users));
  EXPECT_EQ(dir.Read("WEEKLY.DAT"),
            Concat({WeeklyEntryRecord("Bob", 35, 35), WeeklyEntryRecord("Ann", 63, 56)}));
  EXPECT_EQ(dir.Read("Quizet.DAT"), DefaultCategoryFile());
  EXPECT_EQ(dir.Read("RANKWELL.DAY"), RollRecordFile(1));
  EXPECT_EQ(Joined(WitnessProblems(dir.Read("RANKWELL.WIT"), dir.Read("RANKWELL.DAY"))), "");
  // Beside them, the places of the list, which the viewer's movement reads.
  EXPECT_TRUE(KeepsList(dir.Read("RANKWELL.PLC"), dir.Read("WEEKLY.DAT")));
  EXPECT_EQ(dir.Snapshot().size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Streams, RunWithClosedStreams,
                         ::testing::Values(ClosedStreams{"Output", ">&-"},
                                           ClosedStreams{"Input", "<&-"},
                                           ClosedStreams{"Error", "2>&-"},
                                           ClosedStreams{"All", "<&- >&- 2>&-"}),
                         [](const ::testing::TestParamInfo<ClosedStreams>& param_info) {
                           return param_info.param.name;
                         });

}  // namespace
}  // namespace rankwell::testing
