// A run with no user file to scan: none at all, an empty one, or something of its name that is
// not a file with content. The run says so, leaves the previous list and everything else alone,
// and ends with status 0. The table runs the whole tool in memory for each case; one case runs
// the built binary, so that the real files are covered too.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/expect_entries.h"
#include "support/game_dir.h"
#include "support/in_memory_run.h"

namespace rankwell::testing {
namespace {

struct MissingCase {
  const char* name;
  Entries made;  // what stands where a user file could be, as ExpectEntries shows it
  std::vector<std::string> arguments{};
};

void PrintTo(const MissingCase& c, std::ostream* out) {
  *out << c.name;
}

// The list a run before this one left behind.
Bytes PreviousList() {
  return Concat(
      {WeeklyEntryRecord("Last week's best", 70, 69), WeeklyEntryRecord("Runner-up", 9, 8)});
}

// Puts each entry in place: a directory for DirectoryEntry(), a link for LinkEntry(), else a file.
void Place(const Entries& entries, MemoryFileSystem& files) {
  for (const auto& [name, content] : entries) {
    const std::string text(content.begin(), content.end());
    if (content == DirectoryEntry()) {
      files.AddDirectory(name);
    } else if (text.rfind("->", 0) == 0) {
      files.AddSymlink(name, text.substr(2));
    } else {
      files.AddFile(name, content);
    }
  }
}

Entries Before(const MissingCase& c) {
  Entries before = c.made;
  before["WEEKLY.DAT"] = PreviousList();
  return before;
}

Entries After(const MissingCase& c) {
  Entries after = Before(c);
  after["Quizet.DAT"] = DefaultCategoryFile();  // created before the user file is looked for
  return after;
}

class MissingUserFile : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingUserFile, EndsWithTheMessageAndLeavesTheListAlone) {
  const MissingCase& c = GetParam();
  MemoryFileSystem files;
  Place(Before(c), files);

  const InMemoryRun run = RunInMemory(files, c.arguments);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console, BannerLines(30) + kNoUserFile);
  ExpectEntries(run.after, After(c));
}

INSTANTIATE_TEST_SUITE_P(
    Table, MissingUserFile,
    ::testing::Values(MissingCase{"NoUserFile", {}},
                      MissingCase{"NoUserFileAndAgain", {}, {"AGAIN"}},
                      MissingCase{"EmptyFile", {{"Quizet.usr", {}}}},
                      MissingCase{"EmptyFileInCapitals", {{"QUIZET.USR", {}}}},
                      MissingCase{"Directory", {{"Quizet.usr", DirectoryEntry()}}},
                      MissingCase{"DirectoryInCapitals", {{"QUIZET.USR", DirectoryEntry()}}},
                      MissingCase{"DanglingLink", {{"Quizet.usr", LinkEntry("gone")}}},
                      MissingCase{"LinkToAnEmptyFile",
                                  {{"Quizet.usr", LinkEntry("users.bin")}, {"users.bin", {}}}}),
    [](const ::testing::TestParamInfo<MissingCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(MissingUserFile, EndsWithTheMessageInARunOfTheBinary) {
  TempDir dir;
  dir.Write("WEEKLY.DAT", PreviousList());

  const RunResult result = RunRankwell(dir.path(), {});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, BannerLines(30) + kNoUserFile);
  ExpectNoConsoleErrors(result);
  ExpectEntries(dir, {{"WEEKLY.DAT", PreviousList()}, {"Quizet.DAT", DefaultCategoryFile()}});
}

}  // namespace
}  // namespace rankwell::testing
