// How a run finds a game file: the directory's own spelling of its name in any letter case, from
// one listing that serves every look, and the one rule for what a run makes of the entry, which
// the viewer's check asks as well.
#include "gamedata/file_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/run.h"
#include "gamedata/directory_listing.h"
#include "gamedata/file_layouts.h"
#include "gamedata/run_error.h"
#include "support/fake_clock.h"
#include "support/fake_process.h"
#include "support/game_records.h"
#include "support/invariants.h"
#include "support/memory_file_system.h"

namespace rankwell::testing {
namespace {

using gamedata::DirectoryListing;
using gamedata::FileOperation;
using gamedata::kUserFile;
using gamedata::Presence;

struct SpellingCase {
  const char* name;
  std::vector<std::string> entries;
  std::optional<std::string> spelling;
};

TEST(FileLookup, TheExactSpellingWinsElseTheFirstMatchInByteOrder) {
  const SpellingCase cases[] = {
      {"None", {"Quizet.Cfg", "Quizet.usr.bak", "uizet.usr"}, std::nullopt},
      {"Exact", {"QUIZET.USR", "Quizet.usr", "quizet.usr"}, "Quizet.usr"},
      {"OnlyOtherCases", {"quizet.usr", "QUIZET.USR", "QuIzEt.UsR"}, "QUIZET.USR"},
      {"OneOtherCase", {"Main.Tmp", "qUIZET.USR"}, "qUIZET.USR"},
      // Only a to z have two cases: a byte that differs from another by the case bit alone is
      // not taken for it.
      {"OnlyLettersHaveCases", {"Quizet\x0eusr"}, std::nullopt},
  };
  for (const SpellingCase& c : cases) {
    MemoryFileSystem files;
    for (const std::string& entry : c.entries) files.AddFile(entry, {1});
    EXPECT_EQ(gamedata::DirectorySpelling(files, kUserFile.name), c.spelling) << c.name;
    DirectoryListing listing;
    EXPECT_EQ(listing.Spelling(files, kUserFile), c.spelling) << c.name;
  }
}

TEST(FileLookup, ADirectoryThatCannotBeListedEndsTheRunButNotTheViewersLook) {
  MemoryFileSystem disk;
  disk.AddFile("Quizet.usr", {1});
  FaultyFileSystem files(disk, {1, platform::ErrorKind::kAccessDenied});
  DirectoryListing listing;
  try {
    listing.Spelling(files, kUserFile);
    ADD_FAILURE() << "no run-time error";
  } catch (const gamedata::RunError& error) {
    EXPECT_EQ(error.number(), 5);
    EXPECT_EQ(error.operation(), FileOperation::kListDirectory);
    EXPECT_EQ(error.file(), kUserFile.id);
  }
  FaultyFileSystem viewer_files(disk, {1, platform::ErrorKind::kAccessDenied});
  EXPECT_EQ(gamedata::DirectorySpelling(viewer_files, kUserFile.name), std::nullopt);
}

// How many times the directory has been listed so far.
std::size_t Listings(const FaultyFileSystem& files) {
  return static_cast<std::size_t>(
      std::count(files.log().begin(), files.log().end(), std::string("list .")));
}

TEST(DirectoryListing, OneListingServesEveryLookUntilItIsRenewed) {
  MemoryFileSystem disk;
  disk.AddFile("QUIZET.USR", {1});
  disk.AddFile("Quizet.Cfg", {1});
  FaultyFileSystem files(disk);
  DirectoryListing listing;
  EXPECT_EQ(listing.Spelling(files, kUserFile), "QUIZET.USR");
  EXPECT_EQ(listing.Spelling(files, gamedata::kSettingsFile), "Quizet.Cfg");
  EXPECT_EQ(listing.Spelling(files, gamedata::kCategoryFile), std::nullopt);
  EXPECT_EQ(Listings(files), 1u);

  // Made by someone else after the listing: seen once the listing is renewed.
  disk.AddFile("quizet.dat", {1});
  listing.Renew();
  EXPECT_EQ(listing.Spelling(files, gamedata::kCategoryFile), "quizet.dat");
  EXPECT_EQ(Listings(files), 2u);

  // Made by the run itself: it says so, and no listing is needed to find it.
  disk.AddFile("WEEKLY.DAT", {1});
  listing.Add("WEEKLY.DAT");
  EXPECT_EQ(listing.Spelling(files, gamedata::kWeeklyFile), "WEEKLY.DAT");
  EXPECT_EQ(Listings(files), 2u);
}

// A whole run: every game file is looked up in one listing, taken at the first look; the data
// lock's two looks and the look under it are the only others, whatever the run finds.
TEST(DirectoryListing, ARunListsTheDirectoryOnceAndAgainOnlyForTheDataLock) {
  const Bytes users = UserFile({Player("Ann", 9), Player("Bob", 4)});
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Bytes>> files;
  };
  const Case cases[] = {
      {"a first run, no file but the users", {{"Quizet.usr", users}}},
      {"a day after the last roll",
       {{"Quizet.usr", users},
        {"Quizet.Cfg", SettingsRecord(20)},
        {"Quizet.DAT", DefaultCategoryFile()},
        {"WEEKLY.DAT", WeeklyEntryRecord("Ann", 70, 63)},
        {"RANKWELL.DAY", RollRecordFile(1, DaysAfter(kTestNow, -1))}}},
      // Its finishing makes RANKWELL.DAY, which the day's roll then replaces.
      {"an unfinished roll of yesterday",
       {{"quizet.USR", users},
        {"RANKWELL.JNL", ReferenceJournal(2, JournalEntriesOf(users, {0, 1}))}}},
  };
  for (const Case& c : cases) {
    MemoryFileSystem disk;
    for (const auto& [name, bytes] : c.files) disk.AddFile(name, bytes);
    FaultyFileSystem files(disk);
    FaultyProcess process(files, disk);
    RecordingConsole console;
    FakeBreakWatch breaks;
    FakeClock clock;
    EXPECT_EQ(app::RunAndReport({files, process, console, breaks, clock}, {}), 0) << c.name << "\n"
                                                                                  << console.text;
    EXPECT_EQ(disk.Snapshot().count("RANKWELL.DAY"), 1u) << c.name;
    EXPECT_EQ(Listings(files), 4u) << c.name;
  }
}

struct PresenceCase {
  const char* name;
  std::function<void(MemoryFileSystem&)> arrange;
  Presence presence;
};

TEST(FileLookup, OnePresenceRuleForEveryKindOfEntry) {
  const PresenceCase cases[] = {
      {"Missing", [](MemoryFileSystem&) {}, Presence::kMissing},
      {"Present", [](MemoryFileSystem& f) { f.AddFile("quizet.USR", {1}); }, Presence::kPresent},
      {"Empty", [](MemoryFileSystem& f) { f.AddFile("Quizet.usr", {}); }, Presence::kEmpty},
      {"Directory", [](MemoryFileSystem& f) { f.AddDirectory("Quizet.usr"); }, Presence::kNotAFile},
      {"LinkToAFile",
       [](MemoryFileSystem& f) {
         f.AddFile("users", {1, 2});
         f.AddSymlink("Quizet.usr", "users");
       },
       Presence::kPresent},
      {"DanglingLink", [](MemoryFileSystem& f) { f.AddSymlink("Quizet.usr", "gone"); },
       Presence::kNotAFile},
      // Another user's link is refused whatever it leads to, a file that is there included.
      {"LinkOfAnotherUser",
       [](MemoryFileSystem& f) {
         f.AddFile("users", {1, 2});
         f.AddSymlink("Quizet.usr", "users", 1000);
       },
       Presence::kRefusedLink},
  };
  for (const PresenceCase& c : cases) {
    MemoryFileSystem files;
    c.arrange(files);
    DirectoryListing listing;
    const auto entry = gamedata::FindGameEntry(files, listing, kUserFile);
    EXPECT_EQ(gamedata::PresenceOf(entry), c.presence) << c.name;
    if (c.presence == Presence::kRefusedLink) {
      try {
        gamedata::FilePresent(files, listing, kUserFile);
        ADD_FAILURE() << c.name << ": no run-time error";
      } catch (const gamedata::RunError& error) {
        const gamedata::RunError refused = gamedata::RefusedLinkError(kUserFile);
        EXPECT_EQ(error.number(), refused.number()) << c.name;
        EXPECT_EQ(error.operation(), FileOperation::kFollowLink) << c.name;
      }
    } else {
      EXPECT_EQ(gamedata::FilePresent(files, listing, kUserFile), c.presence == Presence::kPresent)
          << c.name;
    }
  }
}

TEST(FileLookup, AnEntryGoneBetweenTheListingAndTheLookIsMissing) {
  MemoryFileSystem disk;
  disk.AddFile("Quizet.usr", {1});
  FaultyFileSystem files(disk);
  files.before_call = [&disk](const std::string& call) {
    if (call.rfind("inspect", 0) == 0) disk.Delete("Quizet.usr");
    return platform::Status();
  };
  DirectoryListing listing;
  EXPECT_EQ(gamedata::FindGameEntry(files, listing, kUserFile), std::nullopt);
}

TEST(FileLookup, ALookThatFailsOtherwiseEndsTheRunAtTheInspection) {
  MemoryFileSystem disk;
  disk.AddFile("Quizet.usr", {1});
  FaultyFileSystem files(disk, {2, platform::ErrorKind::kDeviceError});
  DirectoryListing listing;
  try {
    gamedata::FindGameEntry(files, listing, kUserFile);
    ADD_FAILURE() << "no run-time error";
  } catch (const gamedata::RunError& error) {
    EXPECT_EQ(error.number(), 162);
    EXPECT_EQ(error.operation(), FileOperation::kInspect);
  }
}

}  // namespace
}  // namespace rankwell::testing
