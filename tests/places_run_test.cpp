// The run's keeping of the places of its list in RANKWELL.PLC: over several nights with the
// ranking changed between them, every kept list is the list that was in place; a damaged, missing
// or foreign file is mended by the next list; a failure to keep the places fails nothing else
// and is said in one line; and a run that failed before its roll and the same command again
// keep one list, not two.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "gamedata/little_endian.h"
#include "io/crc32.h"
#include "platform/read_only_file_system.h"
#include "platform/text_encoding.h"
#include "support/fake_clock.h"
#include "support/fake_process.h"
#include "support/game_records.h"
#include "support/in_memory_run.h"
#include "support/invariants.h"
#include "support/memory_file_system.h"
#include "support/places_file.h"
#include "view/view_app.h"

namespace rankwell::testing {
namespace {

const std::vector<UserSpec> kUsers = {
    {"Ann", {10, 10, 10, 10, 10, 10, 10}, {8, 8, 8, 8, 8, 8, 8}},
    {"Bob", {10, 10, 10, 10, 10, 10, 10}, {5, 5, 5, 5, 5, 5, 5}},
    {"Cy", {9, 9, 9, 9, 9, 9, 9}, {9, 9, 9, 9, 9, 9, 9}},
    {"Dee", {2, 2, 2, 2, 2, 2, 2}, {2, 2, 2, 2, 2, 2, 2}},
    {"*", {9, 9, 9, 9, 9, 9, 9}, {9, 9, 9, 9, 9, 9, 9}},
    {"Eve", {5, 5, 5, 5, 5, 5, 5}, {5, 5, 5, 5, 5, 5, 5}},
};

// What the game plays on the day before `night`: each night someone else climbs, and on the
// fourth night someone new comes in.
std::vector<Plays> PlaysBefore(int night) {
  switch (night % 4) {
    case 0:
      return {{1, 40, 40}};  // Bob climbs
    case 1:
      return {{0, 60, 0}, {5, 20, 20}};  // Ann falls, Eve climbs
    case 2:
      return {{3, 30, 30}};  // Dee is new
    default:
      return {};
  }
}

const std::string kNotKept = "; the next list shows no movement.\n";

// The list a run left in WEEKLY.DAT as the places it must keep: each listed name, and the record
// of the user file that holds it.
PlacesList ListOfTheRun(const Bytes& list, const Bytes& users, const platform::LocalTime& made,
                        bool follows, std::uint64_t roll) {
  PlacesList kept;
  kept.made = made;
  kept.check = io::Crc32(0, list.data(), list.size());
  kept.follows = follows;
  kept.roll = roll;
  for (const std::string& name : ListNames(list)) {
    std::uint64_t record = 0;
    while (record * 485 < users.size() &&
           std::string(users.begin() + static_cast<std::ptrdiff_t>(record * 485 + 1),
                       users.begin() + static_cast<std::ptrdiff_t>(record * 485 + 1 +
                                                                   users[record * 485])) != name) {
      ++record;
    }
    EXPECT_LT(record * 485, users.size()) << name << " is in no record";
    kept.places.emplace_back(record, name);
  }
  return kept;
}

std::vector<PlacesList> KeptIn(const MemoryFileSystem& files) {
  const auto snapshot = files.Snapshot();
  const auto found = snapshot.find(kPlacesName);
  if (found == snapshot.end()) return {};
  const auto lists = DecodePlacesFile(found->second);
  EXPECT_TRUE(lists.has_value()) << "RANKWELL.PLC is not whole";
  return lists.value_or(std::vector<PlacesList>{});
}

// A run with `fail` asked before each call: a status that is not ok fails the call.
InMemoryRun RunFailing(MemoryFileSystem& memory, const std::vector<std::string>& arguments,
                       const platform::LocalTime& now,
                       std::function<platform::Status(const std::string&)> fail) {
  FaultyFileSystem files(memory);
  files.before_call = std::move(fail);
  RecordingConsole console;
  FakeBreakWatch breaks;
  FakeClock clock(now);
  MemoryProcess process(memory);
  InMemoryRun run;
  run.status = app::RunAndReport({files, process, console, breaks, clock}, arguments);
  run.console = console.text;
  run.errors = console.error_text;
  run.after = memory.Snapshot();
  return run;
}

// Fails the first call that begins with `call` once the list is in place, and only that one.
std::function<platform::Status(const std::string&)> FailAfterTheList(std::string call,
                                                                     platform::ErrorKind kind) {
  auto listed = std::make_shared<bool>(false);
  auto failed = std::make_shared<bool>(false);
  return [=](const std::string& made) {
    if (made == "rename RANKWELL.TMP WEEKLY.DAT") *listed = true;
    if (*listed && !*failed && made.rfind(call, 0) == 0) {
      *failed = true;
      return platform::Status(kind);
    }
    return platform::Status();
  };
}

void SetUpGame(MemoryFileSystem& files) {
  files.AddFile("Quizet.usr", UserFile(kUsers));
  files.AddFile("Quizet.DAT", DefaultCategoryFile());
}

// Night after night, plain, AGAIN and FORCE, with the game playing between them: every list that
// was in place is kept as it was, the newest first, eight at most; each follows the one before
// it, and a plain run that changes nothing keeps nothing new.
TEST(KeptPlaces, AreTheListsThatWereInPlaceNightAfterNight) {
  MemoryFileSystem files;
  SetUpGame(files);
  std::vector<PlacesList> expected;  // every list kept, the newest last
  std::uint64_t rolls = 0;
  bool ranking_changed = false;
  for (int night = 0; night < 9; ++night) {
    const platform::LocalTime now = DaysAfter(kTestNow, night);
    files.AddFile("Quizet.usr", WithPlays(files.Snapshot().at("Quizet.usr"), PlaysBefore(night)));
    std::vector<std::vector<std::string>> runs = {{}};
    if (night == 0) runs = {{}, {}, {"AGAIN"}};  // the second changes nothing
    if (night == 3) runs = {{}, {"FORCE"}};
    for (const auto& arguments : runs) {
      SCOPED_TRACE("night " + std::to_string(night) + " " +
                   (arguments.empty() ? std::string("plain") : arguments[0]));
      const Bytes places_before =
          files.Snapshot().count(kPlacesName) != 0 ? files.Snapshot().at(kPlacesName) : Bytes{};
      const InMemoryRun run = RunInMemory(files, arguments, now);
      ASSERT_EQ(run.status, 0) << run.console << run.errors;
      EXPECT_EQ(run.errors.find("places"), std::string::npos) << run.errors;
      if (run.console.find("nothing was changed") != std::string::npos) {
        EXPECT_EQ(run.after.at(kPlacesName), places_before) << "kept something new";
        continue;
      }
      const bool rolls_now = arguments.empty() || arguments[0] != "AGAIN";
      if (rolls_now) ++rolls;
      expected.push_back(ListOfTheRun(run.after.at("WEEKLY.DAT"), files.Snapshot().at("Quizet.usr"),
                                      now, !expected.empty(), rolls_now ? rolls : 0));
      if (expected.size() >= 2) {
        ranking_changed =
            ranking_changed || expected.back().places != expected[expected.size() - 2].places;
      }
    }
  }
  EXPECT_TRUE(ranking_changed) << "the fixture never changed the ranking";
  const std::vector<PlacesList> kept = KeptIn(files);
  ASSERT_EQ(expected.size(), 11u);
  ASSERT_EQ(kept.size(), 8u);
  for (std::size_t k = 0; k < kept.size(); ++k) {
    SCOPED_TRACE("kept list " + std::to_string(k));
    EXPECT_TRUE(kept[k] == expected[expected.size() - 1 - k]);
  }
}

// Whatever lies under the name, if it is a file, the next list mends it: it is kept alone, known
// to follow nothing, and the run says nothing of it.
TEST(KeptPlaces, ADamagedMissingOrForeignFileIsMendedByTheNextList) {
  MemoryFileSystem first;
  SetUpGame(first);
  ASSERT_EQ(RunInMemory(first, {}).status, 0);
  const Bytes good = first.Snapshot().at(kPlacesName);
  Bytes foreign = good;
  foreign[0] = 'X';
  Bytes other_version = good;
  other_version[4] = 2;
  gamedata::StoreU32(io::Crc32(0, other_version.data(), other_version.size() - 4),
                     other_version.data() + other_version.size() - 4);
  Bytes flipped = good;
  flipped[30] ^= 0x10;
  struct Case {
    const char* name;
    std::optional<Bytes> file;
  };
  const Case cases[] = {
      {"missing", std::nullopt},        {"empty", Bytes{}},
      {"a bit flipped", flipped},       {"cut short", Head(good, good.size() - 5)},
      {"of another program", foreign},  {"of another version", other_version},
      {"zeros", Bytes(good.size(), 0)},
  };
  const platform::LocalTime tomorrow = DaysAfter(kTestNow, 1);
  MemoryFileSystem control;
  for (const auto& [name, bytes] : first.Snapshot()) control.AddFile(name, bytes);
  const InMemoryRun complete = RunInMemory(control, {}, tomorrow);
  ASSERT_EQ(complete.status, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    for (const auto& [name, bytes] : first.Snapshot()) files.AddFile(name, bytes);
    files.Delete(kPlacesName);
    if (c.file) files.AddFile("Rankwell.plc", *c.file);
    const InMemoryRun run = RunInMemory(files, {}, tomorrow);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, complete.console);
    EXPECT_EQ(run.errors, complete.errors);
    EXPECT_EQ(run.after.at("WEEKLY.DAT"), complete.after.at("WEEKLY.DAT"));
    const std::string name = c.file ? "Rankwell.plc" : kPlacesName;
    ASSERT_EQ(run.after.count(name), 1u) << "kept under its own spelling";
    const auto lists = DecodePlacesFile(run.after.at(name));
    ASSERT_TRUE(lists.has_value());
    ASSERT_EQ(lists->size(), 1u);
    EXPECT_TRUE(lists->front() == ListOfTheRun(run.after.at("WEEKLY.DAT"),
                                               run.after.at("Quizet.usr"), tomorrow, false, 2));
  }
}

// A failure while the places are kept costs only them: the list, the roll, the console and the
// status are those of a complete run, the file stays as it was, and standard error says it in
// one line. The next list then follows nothing.
TEST(KeptPlaces, AFailureToKeepThemFailsNothingElseAndIsSaid) {
  MemoryFileSystem yesterday;
  SetUpGame(yesterday);
  ASSERT_EQ(RunInMemory(yesterday, {}, DaysAfter(kTestNow, -1)).status, 0);
  const auto start = yesterday.Snapshot();
  MemoryFileSystem control;
  for (const auto& [name, bytes] : start) control.AddFile(name, bytes);
  const InMemoryRun complete = RunInMemory(control, {});
  ASSERT_EQ(complete.status, 0);

  using platform::ErrorKind;
  struct Case {
    const char* call;
    ErrorKind kind;
    const char* reason;
  };
  const Case cases[] = {
      {"inspect RANKWELL.PLC", ErrorKind::kDeviceError, "input/output error"},
      {"read RANKWELL.PLC", ErrorKind::kDeviceError, "input/output error"},
      {"create RANKWELL.TMP", ErrorKind::kAccessDenied, "access denied"},
      {"write RANKWELL.TMP", ErrorKind::kNoSpace,
       "no space left (a full disk, a quota or the file-size limit)"},
      {"sync RANKWELL.TMP", ErrorKind::kDeviceError, "input/output error"},
      {"rename RANKWELL.TMP RANKWELL.PLC", ErrorKind::kDeviceError, "input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    MemoryFileSystem files;
    for (const auto& [name, bytes] : start) files.AddFile(name, bytes);
    const InMemoryRun run = RunFailing(files, {}, kTestNow, FailAfterTheList(c.call, c.kind));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, complete.console);
    EXPECT_EQ(run.errors, "rankwell: the places of this list were not kept: " +
                              std::string(c.reason) + kNotKept + complete.errors);
    for (const char* name : {"WEEKLY.DAT", "Quizet.usr", "Quizet.DAT", "RANKWELL.DAY"}) {
      EXPECT_EQ(run.after.at(name), complete.after.at(name)) << name;
    }
    EXPECT_EQ(run.after.at(kPlacesName), start.at(kPlacesName)) << "RANKWELL.PLC changed";
    EXPECT_EQ(run.after.count("RANKWELL.TMP"), 0u);

    const platform::LocalTime tomorrow = DaysAfter(kTestNow, 1);
    ASSERT_EQ(RunInMemory(files, {}, tomorrow).status, 0);
    const std::vector<PlacesList> kept = KeptIn(files);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_FALSE(kept[0].follows) << "it replaced a list whose places were not kept";
  }
}

// A run whose roll never came (its journal could not be written) and the same command again list
// one window, with or without a list made again (AGAIN) between them: its places are kept once,
// following the list before as the first run's did, and the directory is as one complete run
// leaves it.
TEST(KeptPlaces, ARunThatFailedBeforeItsRollAndTheSameCommandAgainKeepOneList) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> between;
  };
  const Case cases[] = {{"the same command at once", {}}, {"AGAIN between", {{"AGAIN"}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    SetUpGame(files);
    ASSERT_EQ(RunInMemory(files, {}, DaysAfter(kTestNow, -1)).status, 0);
    MemoryFileSystem control;
    for (const auto& [name, bytes] : files.Snapshot()) control.AddFile(name, bytes);
    ASSERT_EQ(RunInMemory(control, {}).status, 0);

    const InMemoryRun failed =
        RunFailing(files, {}, kTestNow,
                   FailAfterTheList("write RANKWELL.JNL", platform::ErrorKind::kDeviceError));
    ASSERT_NE(failed.status, 0) << failed.console;
    ASSERT_EQ(KeptIn(files).size(), 2u) << "kept before the roll";
    for (const auto& arguments : c.between) {
      ASSERT_EQ(RunInMemory(files, arguments).status, 0);
      EXPECT_EQ(KeptIn(files).size(), 2u) << "the list made again counted as another window";
    }
    const InMemoryRun again = RunInMemory(files, {});
    EXPECT_EQ(again.status, 0) << again.console;
    EXPECT_NE(again.console.find("Writing data to file"), std::string::npos)
        << "the same command did not list again: " << again.console;
    const std::vector<PlacesList> kept = KeptIn(files);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_TRUE(kept[0].follows);
    EXPECT_EQ(files.Snapshot().at(kPlacesName), control.Snapshot().at(kPlacesName));
  }
}

// The viewer's output of `arguments` on `files`, its clock at kTestNow.
std::string ViewerShows(MemoryFileSystem& files, const std::vector<std::string>& arguments) {
  const std::unique_ptr<platform::TextEncoding> encoding = platform::OpenPcTextEncoding();
  MemoryProcess process(files);
  FakeClock clock;
  const view::ViewPlatform platform{
      [&](const std::string&) { return std::make_unique<platform::ReadOnlyFileSystem>(files); },
      encoding.get(), [] { return std::unique_ptr<platform::FileSystem>(); }, &clock, &process};
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(view::ViewMain(platform, arguments, out, err), 0) << err.str();
  return out.str();
}

// A list made again (AGAIN) once a run failed before its roll lists the same window as that run
// and takes its list's place, but as a list made again: the window is the one the last roll
// opened, still in play, and the bulletin says so and when it was made, as for any list made
// again after the last roll; the same command again then takes its place in turn.
TEST(KeptPlaces, AListMadeAgainInPlaceOfARunThatFailedBeforeItsRollIsKeptAsMadeAgain) {
  MemoryFileSystem files;
  SetUpGame(files);
  ASSERT_EQ(RunInMemory(files, {}, DaysAfter(kTestNow, -1)).status, 0);
  const InMemoryRun failed =
      RunFailing(files, {}, kTestNow,
                 FailAfterTheList("write RANKWELL.JNL", platform::ErrorKind::kDeviceError));
  ASSERT_NE(failed.status, 0) << failed.console;
  ASSERT_EQ(RunInMemory(files, {"AGAIN"}, platform::LocalTime{2026, 3, 14, 15, 20, 0}).status, 0);
  std::vector<PlacesList> kept = KeptIn(files);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].roll, 0u);
  EXPECT_TRUE(kept[0].follows);

  const std::string bulletin = ViewerShows(files, {"--format", "ans"});
  EXPECT_NE(bulletin.find("The seven days from Saturday 2026-03-07 to Friday 2026-03-13 so far."),
            std::string::npos)
      << bulletin;
  EXPECT_NE(bulletin.find("List made again: Saturday 2026-03-14, 15:20:00"), std::string::npos)
      << bulletin;

  ASSERT_EQ(RunInMemory(files, {}).status, 0);
  kept = KeptIn(files);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].roll, 2u);
  EXPECT_TRUE(kept[0].follows);
}

// A list made again late in the evening lists the window that the night's run lists next; the
// night's list takes its place, so that its movement is since the night before, not since a
// list of its own window a few minutes older.
TEST(KeptPlaces, TheNightsListTakesThePlaceOfAListMadeAgainOfItsWindow) {
  MemoryFileSystem files;
  SetUpGame(files);
  ASSERT_EQ(RunInMemory(files, {}, DaysAfter(kTestNow, -1)).status, 0);
  const std::vector<PlacesList> night_before = KeptIn(files);
  ASSERT_EQ(night_before.size(), 1u);
  files.AddFile("Quizet.usr", WithPlays(files.Snapshot().at("Quizet.usr"), PlaysBefore(0)));
  ASSERT_EQ(RunInMemory(files, {"AGAIN"}, platform::LocalTime{2026, 3, 13, 23, 50, 0}).status, 0);
  ASSERT_EQ(KeptIn(files).size(), 2u) << "the list made again is kept until the night's";
  ASSERT_EQ(RunInMemory(files, {}).status, 0);
  const std::vector<PlacesList> kept = KeptIn(files);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1], night_before[0]);
  EXPECT_TRUE(kept[0].follows);
}

// The first run of a directory fails before its roll, the first: a list made again and the same
// command again list its one window, which is kept once.
TEST(KeptPlaces, AFirstRunThatFailedBeforeItsRollAndAListMadeAgainKeepOneList) {
  MemoryFileSystem files;
  SetUpGame(files);
  const InMemoryRun failed =
      RunFailing(files, {}, kTestNow,
                 FailAfterTheList("write RANKWELL.JNL", platform::ErrorKind::kDeviceError));
  ASSERT_NE(failed.status, 0) << failed.console;
  ASSERT_EQ(RunInMemory(files, {"AGAIN"}).status, 0);
  EXPECT_EQ(KeptIn(files).size(), 1u) << "the list made again counted as another window";
  ASSERT_EQ(RunInMemory(files, {}).status, 0);
  const std::vector<PlacesList> kept = KeptIn(files);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].roll, 1u);
  EXPECT_FALSE(kept[0].follows);
}

}  // namespace
}  // namespace rankwell::testing
