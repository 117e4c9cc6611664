// A refusal for want of rights, run by the binaries on a real file system: the words on standard
// error name whom the system refused (the game user's identity, where a run as root took it), the
// entry with its owner, group and mode as the system gives them, and the command that mends the
// usual cause, while standard output and every file stay as a failed run leaves them. Each case
// plays an operator's commonest slip; all need root, to give files away or to become nobody.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/game_dir.h"
#include "support/game_records.h"

namespace rankwell::testing {
namespace {

const std::string kAgain = ", then run the same command again";
const std::string kCheck = "; rankwell-view check shows what a run would stumble on";

void Give(const std::string& path, std::uint32_t owner, mode_t mode) {
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

const std::vector<UserSpec> kUsers = {{"Ann", {9, 9, 9, 9, 9, 9, 9}, {8, 8, 8, 8, 8, 8, 8}}};

TEST(PermissionWords, EachRefusalNamesWhoTheEntryAndTheMend) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "giving the files away and running as nobody need root";
  }
  const std::string nobody = UserAndGroupWords(kGameUserId, kGameUserId);
  const std::string chown_nobody = "chown " + ChownOwner(kGameUserId, kGameUserId);
  const std::string root = UserAndGroupWords(0, 0);
  const std::string taken = ", the owner of the game directory, whose identity it took as root";
  const std::string denied = "access denied (the system says: Permission denied)";
  struct Case {
    const char* what;
    // Spoils the game directory (the game's user's, 0755, every file its own and 0644); `www` is
    // an empty directory of root's, 0755.
    std::function<void(const TempDir& game, const TempDir& www)> spoil;
    // The viewer's arguments (--output www/top.html given as "www"), else rankwell with none.
    std::vector<std::string> viewer;
    RunOptions options;
    int status;
    std::string output_end;
    // The words, given the game directory and www.
    std::function<std::string(const TempDir& game, const TempDir& www)> words;
  };
  const Case cases[] = {
      {"a user file restored by root without -p, as a run as root",
       [](const TempDir& game, const TempDir&) { Give(game / "Quizet.usr", 0, 0644); },
       {},
       RunOptions(),
       5,
       "Loading Main Data..Runtime error 005 at 0001:0002.\n",
       [&](const TempDir&, const TempDir&) {
         return "rankwell: cannot open Quizet.usr for reading and writing: " + denied +
                "; the run acts as " + nobody + taken + "; Quizet.usr belongs to " + root +
                ", mode 0644. Give it to that user: " + chown_nobody + " Quizet.usr" + kAgain +
                kCheck + ".\n";
       }},
      {"a read-only settings file, as the game's user",
       [](const TempDir& game, const TempDir&) { Give(game / "Quizet.Cfg", kGameUserId, 0444); },
       {},
       AsNobody(),
       5,
       "Runtime error 005 at 0001:0001.\n",
       [&](const TempDir&, const TempDir&) {
         return "rankwell: cannot open Quizet.Cfg for reading and writing: " + denied +
                "; the run acts as " + nobody + "; Quizet.Cfg belongs to " + nobody +
                ", mode 0444. Let its owner write it: chmod u+w Quizet.Cfg" + kAgain + kCheck +
                ".\n";
       }},
      {"a directory its owner may not write, as a run as root",
       [](const TempDir& game, const TempDir&) { Give(game.path(), kGameUserId, 0555); },
       {},
       RunOptions(),
       5,
       "Runtime error 005 at 0002:0005.\n",
       [&](const TempDir& game, const TempDir&) {
         return "rankwell: cannot create the data lock Main.Tmp: " + denied + "; the run acts as " +
                nobody + taken + "; the game directory " + game.path() +
                ", in which it makes and removes its files, belongs to " + nobody +
                ", mode 0555. Let its owner write it: chmod u+w " + game.path() + kAgain + ".\n";
       }},
      {"the viewer's --output in a web root of root's, as root",
       [](const TempDir&, const TempDir&) {},
       {"--format", "html", "--output", "www"},
       RunOptions(),
       2,
       "",
       [&](const TempDir&, const TempDir& www) {
         return "rankwell-view: cannot create the working file .top.html.rankwell-tmp beside " +
                (www / "top.html") + ": access denied; the viewer acts as " + nobody + taken +
                "; the directory " + www.path() +
                ", in which it makes and removes its files, belongs to " + root +
                ", mode 0755. Give the directory to that user: " + chown_nobody + " " + www.path() +
                "\n";
       }},
      {"the viewer on a list of root's that only root may read, as root",
       [](const TempDir& game, const TempDir&) { Give(game / "WEEKLY.DAT", 0, 0600); },
       {"list"},
       RunOptions(),
       2,
       "",
       [&](const TempDir&, const TempDir&) {
         return "rankwell-view: cannot read WEEKLY.DAT: access denied; the viewer acts as " +
                nobody + taken + "; WEEKLY.DAT belongs to " + root +
                ", mode 0600. Give it to that user: " + chown_nobody + " WEEKLY.DAT\n";
       }},
      {"the viewer in a directory its owner may not read, as root",
       [](const TempDir& game, const TempDir&) { Give(game.path(), kGameUserId, 0300); },
       {"check"},
       RunOptions(),
       2,
       "",
       [&](const TempDir& game, const TempDir&) {
         return "rankwell-view: cannot read the directory .: access denied; the viewer acts as " +
                nobody + taken + "; the directory " + game.path() +
                ", which it lists, belongs to " + nobody +
                ", mode 0300. Let its owner read it: chmod u+r " + game.path() + "\n";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir game;
    TempDir www;
    game.Write("Quizet.Cfg", SettingsRecord(30));
    game.Write("Quizet.usr", UserFile(kUsers));
    game.Write("Quizet.DAT", DefaultCategoryFile());
    game.Write("WEEKLY.DAT", WeeklyEntryRecord("Last week", 10, 9));
    for (const char* name : {"Quizet.Cfg", "Quizet.usr", "Quizet.DAT", "WEEKLY.DAT"}) {
      Give(game / name, kGameUserId, 0644);
    }
    Give(game.path(), kGameUserId, 0755);
    Give(www.path(), 0, 0755);
    c.spoil(game, www);
    const auto before = SnapshotOf(game.path());
    RunOptions options = c.options;
    std::vector<std::string> arguments = c.viewer;
    if (!arguments.empty()) options.program = RANKWELL_VIEW_BINARY_PATH;
    for (std::string& argument : arguments) {
      if (argument == "www") argument = www / "top.html";
    }
    const RunResult result = RunRankwell(game.path(), arguments, options);
    EXPECT_EQ(result.exit_status, c.status);
    ASSERT_GE(result.output.size(), c.output_end.size()) << result.output;
    EXPECT_EQ(result.output.substr(result.output.size() - c.output_end.size()), c.output_end);
    std::string words = c.words(game, www);
    if (c.viewer.empty()) {
      std::string line = c.output_end.substr(c.output_end.find("Runtime error"));
      line.resize(line.size() - 2);
      words += LogLine("stopped with " + line, game.path());
    }
    EXPECT_EQ(result.error_output, words);
    EXPECT_EQ(SnapshotOf(game.path()), before);
    EXPECT_TRUE(SnapshotOf(www.path()).empty());
  }
}

}  // namespace
}  // namespace rankwell::testing
