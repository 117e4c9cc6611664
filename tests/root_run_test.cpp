// A run as root in a game directory that another user controls. Whatever that user puts there (a
// link to a file of root's, a link swapped back and forth while root runs), the run must give no
// right that the user lacks: it runs with the user's own identity, follows only links of that
// user or of root, and refuses a directory of root's that others may write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/run.h"
#include "support/expect_entries.h"
#include "support/fake_clock.h"
#include "support/fake_process.h"
#include "support/game_dir.h"
#include "support/memory_file_system.h"

namespace rankwell::testing {
namespace {

constexpr uid_t kNobody = 65534;
constexpr uid_t kStranger = 4321;  // a user of the system who is not the game's

struct Ownership {
  uid_t owner;
  gid_t group;
  mode_t mode;
  bool operator==(const Ownership& other) const {
    return owner == other.owner && group == other.group && mode == other.mode;
  }
};

Ownership OwnershipOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return {status.st_uid, status.st_gid, status.st_mode & 07777};
}

void Give(const std::string& path, uid_t owner, mode_t mode) {
  ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
  if (mode != 0) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }
}

void Link(const std::string& target, const std::string& path, uid_t owner) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
  ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
}

const std::vector<UserSpec> kUsers = {
    {"Ann", {9, 9, 9, 9, 9, 9, 9}, {8, 8, 8, 8, 8, 8, 8}},
    {"Bob", {6, 6, 6, 6, 6, 6, 6}, {5, 5, 5, 5, 5, 5, 5}},
};

class RootRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "a run as root needs root";
    // The game's directory and files, all of the game's user.
    ASSERT_EQ(::chmod(game_.path().c_str(), 0755), 0);
    Give(game_.path(), kNobody, 0);
    game_.Write("Quizet.Cfg", SettingsRecord(30));
    game_.Write("Quizet.usr", UserFile(kUsers));
    game_.Write("Quizet.DAT", DefaultCategoryFile());
    game_.Write("WEEKLY.DAT", WeeklyEntryRecord("Last week", 10, 9));
    for (const char* name : {"Quizet.Cfg", "Quizet.usr", "Quizet.DAT", "WEEKLY.DAT"}) {
      Give(game_ / name, kNobody, 0644);
    }
    // Root's own files, which the game's user may look up but neither read nor write.
    ASSERT_EQ(::chmod(secret_.path().c_str(), 0755), 0);
    secret_.Write("settings", SettingsRecord(4242));
    secret_.Write("users", UserFile({{"Secret", {1, 1, 1, 1, 1, 1, 1}, {9, 9, 9, 9, 9, 9, 9}}}));
    secret_.Write("list", WeeklyEntryRecord("Secret", 1, 1));
    for (const char* name : {"settings", "users", "list"}) Give(secret_ / name, 0, 0600);
    secret_before_ = secret_.Snapshot();
  }

  void ExpectSecretUntouched() {
    EXPECT_EQ(secret_.Snapshot(), secret_before_);
    for (const char* name : {"settings", "users", "list"}) {
      EXPECT_TRUE(OwnershipOf(secret_ / name) == (Ownership{0, 0, 0600})) << name;
    }
  }

  TempDir game_;
  TempDir secret_;
  std::map<std::string, Bytes> secret_before_;
};

TEST_F(RootRun, RunsAsTheDirectorysOwnerAndGivesNothingAway) {
  ASSERT_EQ(::unlink((game_ / "WEEKLY.DAT").c_str()), 0);
  ASSERT_EQ(::unlink((game_ / "Quizet.DAT").c_str()), 0);
  RunOptions options;
  options.umask = 022;
  const RunResult result = RunRankwell(game_.path(), {}, options);
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(result.output, CompleteRun(30, kUsers.size()));
  EXPECT_EQ(game_.Read("WEEKLY.DAT"),
            Concat({WeeklyEntryRecord("Ann", 63, 56), WeeklyEntryRecord("Bob", 42, 35)}));
  EXPECT_EQ(game_.Read("Quizet.usr"), RolledUserFile(UserFile(kUsers)));
  // Made by the game's user (with that user's group), not by root.
  for (const char* name : {"WEEKLY.DAT", "Quizet.DAT"}) {
    EXPECT_TRUE(OwnershipOf(game_ / name) == (Ownership{kNobody, kNobody, 0644})) << name;
  }
}

// A user the system's user database does not know keeps the directory's group.
TEST_F(RootRun, UnknownOwnerRunsWithTheDirectorysGroup) {
  constexpr uid_t kUnknown = 54321;
  constexpr gid_t kUnknownGroup = 54322;
  for (const char* name : {"Quizet.Cfg", "Quizet.usr", "Quizet.DAT"}) {
    ASSERT_EQ(::chown((game_ / name).c_str(), kUnknown, kUnknownGroup), 0);
  }
  ASSERT_EQ(::unlink((game_ / "WEEKLY.DAT").c_str()), 0);
  ASSERT_EQ(::chown(game_.path().c_str(), kUnknown, kUnknownGroup), 0);
  RunOptions options;
  options.umask = 022;
  const RunResult result = RunRankwell(game_.path(), {}, options);
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_TRUE(OwnershipOf(game_ / "WEEKLY.DAT") == (Ownership{kUnknown, kUnknownGroup, 0644}));
}

struct LinkCase {
  const char* label;
  const char* name;    // the game file that is made a link
  const char* target;  // in the root-only directory, or a file of the game's user
  bool root_only;      // the target is root's
  uid_t link_owner;
  std::string output;  // after which the run stops with 5
};

void PrintTo(const LinkCase& c, std::ostream* out) {
  *out << c.label;
}

class LinkInTheGameDirectory : public RootRun, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkInTheGameDirectory, LeavesItsTargetAsItWasAndShowsNoneOfItsBytes) {
  const LinkCase& c = GetParam();
  std::string target = c.target;
  if (c.root_only) {
    target = secret_ / c.target;
  } else {
    ASSERT_EQ(::rename((game_ / c.name).c_str(), (game_ / c.target).c_str()), 0);
  }
  ASSERT_EQ(::unlink((game_ / c.name).c_str()) == 0 || errno == ENOENT, true);
  Link(target, game_ / c.name, c.link_owner);
  const auto before = game_.Snapshot();

  const RunResult result = RunRankwell(game_.path(), {});

  EXPECT_EQ(result.exit_status, 5);
  EXPECT_EQ(result.output, c.output);
  EXPECT_EQ(result.output.find("4242"), std::string::npos);
  EXPECT_EQ(result.output.find("1 users"), std::string::npos);
  ExpectSecretUntouched();
  ExpectEntries(game_, before);
  EXPECT_EQ(OwnershipOf(game_ / c.name).owner, c.link_owner);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinkInTheGameDirectory,
    ::testing::Values(
        // The game's user links to root's files: the kernel refuses that user, so the run does.
        LinkCase{"settings to root's file", "Quizet.Cfg", "settings", true, kNobody,
                 "Runtime error 005 at 0001:0001.\n"},
        LinkCase{"user file to root's file", "Quizet.usr", "users", true, kNobody,
                 BannerLines(30) + "Loading Main Data..Runtime error 005 at 0001:0002.\n"},
        LinkCase{"list to root's file", "WEEKLY.DAT", "list", true, kNobody,
                 BannerLines(30) + ScanLines(kUsers.size()) + "Runtime error 005 at 000E:0003.\n"},
        // A link of a third user is not followed at all, even to a file the run could use.
        LinkCase{"settings, link of another user", "Quizet.Cfg", "cfg.real", false, kStranger,
                 "Runtime error 005 at 0013:0001.\n"},
        LinkCase{"user file, link of another user", "Quizet.usr", "usr.real", false, kStranger,
                 BannerLines(30) + "Loading Main Data..Runtime error 005 at 0013:0002.\n"},
        LinkCase{"list, link of another user", "WEEKLY.DAT", "list.real", false, kStranger,
                 BannerLines(30) + ScanLines(kUsers.size()) + "Runtime error 005 at 0013:0003.\n"},
        LinkCase{
            "list, link of another user to root's file", "WEEKLY.DAT", "list", true, kStranger,
            BannerLines(30) + ScanLines(kUsers.size()) + "Runtime error 005 at 0013:0003.\n"}));

// The game's user swaps WEEKLY.DAT between a link to a file of its own and one to root's file
// as fast as it can while root runs again and again.
TEST_F(RootRun, ListFlippedBetweenOwnAndRootsFileNeverChangesRootsFile) {
  game_.Write("own.dat", WeeklyEntryRecord("Own", 1, 1));
  Give(game_ / "own.dat", kNobody, 0644);
  ASSERT_EQ(::unlink((game_ / "WEEKLY.DAT").c_str()), 0);
  const std::string root_file = secret_ / "list";
  struct Reaper {
    pid_t pid;
    ~Reaper() { Stop(); }
    void Stop() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
  };
  const pid_t flipper = ::fork();
  ASSERT_GE(flipper, 0);
  if (flipper == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 || ::chdir(game_.path().c_str()) != 0) {
      ::_exit(1);
    }
    for (unsigned long i = 0;; ++i) {
      ::unlink("flip.tmp");
      if (::symlink(i % 2 == 0 ? "own.dat" : root_file.c_str(), "flip.tmp") == 0) {
        ::rename("flip.tmp", "WEEKLY.DAT");
      }
    }
  }
  Reaper reaper{flipper};
  std::map<int, int> statuses;
  for (int run = 0; run < 60; ++run) {
    const RunResult result = RunRankwell(game_.path(), {"AGAIN"});
    ++statuses[result.exit_status];
    EXPECT_TRUE(result.exit_status == 0 || result.exit_status == 5 || result.exit_status == 2)
        << result.output;
    ASSERT_EQ(result.signal, 0);
  }
  reaper.Stop();
  ExpectSecretUntouched();
  for (const auto& [name, bytes] : game_.Snapshot()) {
    EXPECT_EQ(OwnershipOf(game_ / name).owner, kNobody) << name;
  }
  for (const auto& [status, count] : statuses) {
    std::cout << count << " runs ended " << status << "\n";
  }
}

TEST_F(RootRun, DirectoryOfRootsThatOthersMayWriteIsRefused) {
  for (const mode_t mode : {mode_t{0775}, mode_t{0757}, mode_t{01777}}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    dir.Write("Quizet.usr", UserFile(kUsers));
    ASSERT_EQ(::chmod(dir.path().c_str(), mode), 0);
    const auto before = dir.Snapshot();
    const RunResult result = RunRankwell(dir.path(), {});
    EXPECT_EQ(result.exit_status, 5);
    EXPECT_EQ(result.output, "Runtime error 005 at 0011:0006.\n");
    ExpectEntries(dir, before);
  }
}

// A directory that root made with mkdir and gave to a user the system does not know keeps root's
// group. Taking that group would let the user's own link rewrite a file of root's group that the
// user may not even read: the run stops before it reads anything.
TEST_F(RootRun, UnknownOwnerOfADirectoryOfRootsGroupIsRefused) {
  constexpr uid_t kUnknown = 12345;
  ASSERT_EQ(::chown(game_.path().c_str(), kUnknown, 0), 0);
  for (const char* name : {"Quizet.Cfg", "Quizet.usr", "Quizet.DAT"}) {
    ASSERT_EQ(::chown((game_ / name).c_str(), kUnknown, 0), 0);
  }
  ASSERT_EQ(::unlink((game_ / "WEEKLY.DAT").c_str()), 0);
  // Root's group may write this directory and the file in it; others may do nothing.
  TempDir group_dir;
  ASSERT_EQ(::chmod(group_dir.path().c_str(), 0770), 0);
  group_dir.Write("list", WeeklyEntryRecord("Secret", 1, 1));
  ASSERT_EQ(::chmod((group_dir / "list").c_str(), 0660), 0);
  Link(group_dir / "list", game_ / "WEEKLY.DAT", kUnknown);
  const auto group_before = group_dir.Snapshot();
  const auto before = game_.Snapshot();
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"AGAIN"}}) {
    const RunResult result = RunRankwell(game_.path(), arguments);
    EXPECT_EQ(result.exit_status, 5);
    EXPECT_EQ(result.output, "Runtime error 005 at 0014:0006.\n");
  }
  ExpectEntries(game_, before);
  EXPECT_EQ(group_dir.Snapshot(), group_before);
  EXPECT_TRUE(OwnershipOf(group_dir / "list") == (Ownership{0, 0, 0660}));
  // The viewer does not read it either.
  RunOptions view;
  view.program = RANKWELL_VIEW_BINARY_PATH;
  const RunResult viewed = RunRankwell(game_.path(), {}, view);
  EXPECT_EQ(viewed.exit_status, 2);
  EXPECT_EQ(viewed.output, "");
  EXPECT_EQ(viewed.error_output,
            "rankwell-view: the directory . belongs to a user the system does not know and to "
            "root's group; run as root, the viewer does not read it\n");
}

// --- in process: which rights a run takes ------------------------------------------------------

struct RightsCase {
  const char* label;
  bool administrator;
  std::uint32_t directory_owner;
  std::uint32_t directory_mode;
  platform::ErrorKind identity_failure;
  int status;
  std::string console;  // what the run shows, or its start
  std::optional<std::pair<std::uint32_t, std::uint32_t>> identity;
  std::uint32_t directory_group = 50;
  bool owner_known = false;  // to the system's user database
};

TEST(RunRights, AreTheDirectoryOwnersForARunAsRoot) {
  const std::string complete = CompleteRun(30, kUsers.size());
  constexpr platform::ErrorKind kFine = platform::ErrorKind::kNone;
  const RightsCase cases[] = {
      {"not root", false, 1000, 0755, kFine, 0, complete, std::nullopt},
      {"root in a directory of root's", true, 0, 0755, kFine, 0, complete, std::nullopt},
      {"root, group may write", true, 0, 0775, kFine, 5, "Runtime error 005 at 0011:0006.\n",
       std::nullopt},
      {"root, others may write", true, 0, 01777, kFine, 5, "Runtime error 005 at 0011:0006.\n",
       std::nullopt},
      {"root in the game user's directory", true, 1000, 0775, kFine, 0, complete,
       std::make_pair(1000u, 50u)},
      {"taking the identity is refused", true, 1000, 0755, platform::ErrorKind::kAccessDenied, 5,
       "Runtime error 005 at 0012:0006.\n", std::nullopt},
      {"taking the identity fails otherwise", true, 1000, 0755, platform::ErrorKind::kOther, 199,
       "Runtime error 199 at 0012:0006.\n", std::nullopt},
      // The groups of a user the system does not know are not known either: root's group would
      // be taken with the directory's.
      {"root in an unknown user's directory of root's group", true, 1000, 0755, kFine, 5,
       "Runtime error 005 at 0014:0006.\n", std::nullopt, 0},
      {"root in a known user's directory of root's group", true, 1000, 0755, kFine, 0, complete,
       std::make_pair(1000u, 0u), 0, true},
      {"not root in an unknown user's directory of root's group", false, 1000, 0755, kFine, 0,
       complete, std::nullopt, 0},
  };
  for (const RightsCase& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryFileSystem memory;
    memory.AddFile("Quizet.usr", UserFile(kUsers));
    memory.administrator = c.administrator;
    memory.directory_owner = c.directory_owner;
    memory.directory_group = c.directory_group;
    memory.directory_mode = c.directory_mode;
    if (c.owner_known) memory.known_users.insert(c.directory_owner);
    if (c.identity_failure != platform::ErrorKind::kNone) {
      memory.identity_failure = platform::Status(c.identity_failure);
    }
    const auto before = memory.Snapshot();
    FaultyFileSystem files(memory, Fault{});
    FaultyProcess process(files, memory);
    RecordingConsole console;
    FakeBreakWatch breaks;
    FakeClock clock;
    const int status = app::RunAndReport({files, process, console, breaks, clock}, {});
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(console.text, c.console);
    EXPECT_EQ(memory.identity_taken, c.identity);
    if (status != 0) {
      EXPECT_EQ(memory.Snapshot(), before);
      for (const std::string& call : files.log()) {
        EXPECT_TRUE(call == "inspect ." || call.rfind("identity ", 0) == 0) << call;
      }
    } else if (c.identity) {
      // The identity comes before anything else is touched.
      ASSERT_GE(files.log().size(), 2u);
      EXPECT_EQ(files.log()[1], "identity 1000");
    }
  }
}

}  // namespace
}  // namespace rankwell::testing
