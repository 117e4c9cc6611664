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
  Entries made;      // what stands where a user file could be, as ExpectEntries shows it
  std::string what;  // what the words on standard error say of it
  std::vector<std::string> arguments{};
};

// The line on standard error: which file and what of it, naming the directory, since a scheduled
// job started in the wrong one would otherwise look like a good night.
std::string Words(const std::string& what) {
  return "rankwell: " + what +
         ", so no list was written and no window moved. Start the run in the game's directory, "
         "or mend the cause, then run the same command again.\n";
}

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
  // Only AGAIN among the cases' arguments, which the line names.
  EXPECT_EQ(run.errors,
            Words(c.what) + LogLine(std::string("nothing listed or rolled: no user file") +
                                    (c.arguments.empty() ? "" : " (AGAIN)")));
  ExpectEntries(run.after, After(c));
}

INSTANTIATE_TEST_SUITE_P(
    Table, MissingUserFile,
    ::testing::Values(
        MissingCase{"NoUserFile", {}, "there is no user file Quizet.usr in /srv/quizet"},
        MissingCase{
            "NoUserFileAndAgain", {}, "there is no user file Quizet.usr in /srv/quizet", {"AGAIN"}},
        MissingCase{
            "EmptyFile", {{"Quizet.usr", {}}}, "the user file Quizet.usr in /srv/quizet is empty"},
        MissingCase{"EmptyFileInCapitals",
                    {{"QUIZET.USR", {}}},
                    "the user file QUIZET.USR in /srv/quizet is empty"},
        MissingCase{"Directory",
                    {{"Quizet.usr", DirectoryEntry()}},
                    "the user file Quizet.usr in /srv/quizet is not a regular file"},
        MissingCase{"DirectoryInCapitals",
                    {{"QUIZET.USR", DirectoryEntry()}},
                    "the user file QUIZET.USR in /srv/quizet is not a regular file"},
        MissingCase{"DanglingLink",
                    {{"Quizet.usr", LinkEntry("gone")}},
                    "the user file Quizet.usr in /srv/quizet is not a regular file"},
        MissingCase{"LinkToAnEmptyFile",
                    {{"Quizet.usr", LinkEntry("users.bin")}, {"users.bin", {}}},
                    "the user file Quizet.usr in /srv/quizet is empty"}),
    [](const ::testing::TestParamInfo<MissingCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(MissingUserFile, EndsWithTheMessageInARunOfTheBinary) {
  TempDir dir;
  dir.Write("WEEKLY.DAT", PreviousList());

  const RunResult result = RunRankwell(dir.path(), {});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, BannerLines(30) + kNoUserFile);
  EXPECT_EQ(result.error_output, Words("there is no user file Quizet.usr in " + dir.path()) +
                                     LogLine("nothing listed or rolled: no user file", dir.path()));
  ExpectEntries(dir, {{"WEEKLY.DAT", PreviousList()}, {"Quizet.DAT", DefaultCategoryFile()}});
}

}  // namespace
}  // namespace rankwell::testing
