// The remembered roll-overs as rankwell-view check lists them after nights of runs: which FORCE
// made (as the witness keeps it, across the rolls that follow and a roll that a later run
// finishes), and the missed night that the last week had, where it had one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "platform/read_only_file_system.h"
#include "platform/text_encoding.h"
#include "support/fake_clock.h"
#include "support/fake_process.h"
#include "support/game_records.h"
#include "support/in_memory_run.h"
#include "support/memory_file_system.h"
#include "view/check_command.h"

namespace rankwell::testing {
namespace {

using platform::LocalTime;

const std::vector<UserSpec> kUsers = {
    {"Ann", {10, 10, 10, 10, 10, 10, 10}, {6, 6, 6, 6, 6, 6, 6}},
    {"Bob", {1, 2, 3, 4, 5, 6, 7}, {0, 1, 0, 1, 0, 1, 0}},
};

// The moment `days` after kTestNow's date, at the time of day given.
LocalTime At(int days, int hour, int minute) {
  LocalTime moment = DaysAfter(kTestNow, days);
  moment.hour = hour;
  moment.minute = minute;
  return moment;
}

struct Night {
  LocalTime now;
  std::vector<std::string> arguments;
  // The run's second write to the user file fails: after its journal and the witness's word
  // that the roll began, before any window moved; the next run finishes the roll.
  bool stopped_in_its_roll = false;
};

Night Plain(int days) {
  return {At(days, 0, 5), {}};
}
Night Force(int days, int hour) {
  return {At(days, hour, 0), {"FORCE"}};
}

// One run on `files`, as the program runs it; with `stopped_in_its_roll`, on a file system that
// fails the run's second write to the user file.
int RunNight(MemoryFileSystem& files, const Night& night) {
  if (!night.stopped_in_its_roll) return RunInMemory(files, night.arguments, night.now).status;
  FaultyFileSystem faulty(files);
  int writes = 0;
  faulty.before_call = [&writes](const std::string& call) {
    if (call.rfind("write Quizet.usr ", 0) == 0 && ++writes == 2) {
      return platform::Status(platform::ErrorKind::kOther, 5, "I/O error");
    }
    return platform::Status();
  };
  RecordingConsole console;
  FakeBreakWatch breaks;
  FakeClock clock(night.now);
  MemoryProcess process(files);
  return app::RunAndReport({faulty, process, console, breaks, clock}, night.arguments);
}

// What check says at `now`, findings and all.
std::string CheckAt(MemoryFileSystem& files, const LocalTime& now) {
  platform::ReadOnlyFileSystem viewed(std::make_unique<FaultyFileSystem>(files));
  const std::unique_ptr<platform::TextEncoding> encoding = platform::OpenPcTextEncoding();
  view::ViewOptions options;
  options.command = view::Command::kCheck;
  std::ostringstream out;
  view::CheckCommand(viewed, *encoding, now, options, out);
  return out.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(RollHistory, CheckListsTheRollsWithThoseForceMadeAndTheNightsMissed) {
  const std::string today =
      "The last roll-over was done on 2026-03-14 at 00:05:00: today's is done.";
  const std::string sound = "No problems found.";
  const std::string missed_one =
      "The last week had a day without a roll-over (2026-03-13): a missed night, which rankwell "
      "FORCE catches up.";
  const std::string missed_one_of_two =
      "The last week had 2 days without a roll-over (2026-03-11, 2026-03-13): a missed night not "
      "made up since, which rankwell FORCE catches up.";
  const std::string missed_two =
      "The last week had 2 days without a roll-over (2026-03-12, 2026-03-13): 2 missed nights, "
      "which rankwell FORCE catches up, a run for each.";
  struct Case {
    const char* name;
    std::vector<Night> nights;
    std::vector<std::string> lines;  // what check says at 09:30 today
    // Done to the directory after the runs, given the witness as it was before the last run.
    std::function<void(MemoryFileSystem&, const Bytes&)> then = nullptr;
  };
  const Case cases[] = {
      {"plain nights",
       {Plain(-2), Plain(-1), Plain(0)},
       {today, "Roll-over 3: 2026-03-14 at 00:05:00", "Roll-over 2: 2026-03-13 at 00:05:00",
        "Roll-over 1: 2026-03-12 at 00:05:00", sound}},
      {"FORCE, then a plain run the next night",
       {Plain(-2), Plain(-1), Force(-1, 10), Plain(0)},
       {today, "Roll-over 4: 2026-03-14 at 00:05:00",
        "Roll-over 3: 2026-03-13 at 10:00:00 (rankwell FORCE)",
        "Roll-over 2: 2026-03-13 at 00:05:00", "Roll-over 1: 2026-03-12 at 00:05:00", sound}},
      {"a FORCE run is the first one, and nine nights follow it",
       {Force(-9, 9), Plain(-8), Plain(-7), Plain(-6), Plain(-5), Plain(-4), Plain(-3), Plain(-2),
        Plain(-1), Plain(0)},
       // As many as RANKWELL.DAY keeps are listed; the witness remembers the FORCE run beyond.
       {today, "Roll-over 10: 2026-03-14 at 00:05:00", "Roll-over 9: 2026-03-13 at 00:05:00",
        "Roll-over 8: 2026-03-12 at 00:05:00", "Roll-over 7: 2026-03-11 at 00:05:00",
        "Roll-over 6: 2026-03-10 at 00:05:00", "Roll-over 5: 2026-03-09 at 00:05:00",
        "Roll-over 4: 2026-03-08 at 00:05:00", "Roll-over 3: 2026-03-07 at 00:05:00", sound}},
      {"a missed night",
       {Plain(-3), Plain(-2), Plain(0)},
       {today, "Roll-over 3: 2026-03-14 at 00:05:00", "Roll-over 2: 2026-03-12 at 00:05:00",
        "Roll-over 1: 2026-03-11 at 00:05:00", missed_one, sound}},
      {"a missed night that FORCE caught up",
       {Plain(-3), Plain(-2), Plain(0), Force(0, 9)},
       {"The last roll-over was done on 2026-03-14 at 09:00:00: today's is done.",
        "Roll-over 4: 2026-03-14 at 09:00:00 (rankwell FORCE)",
        "Roll-over 3: 2026-03-14 at 00:05:00", "Roll-over 2: 2026-03-12 at 00:05:00",
        "Roll-over 1: 2026-03-11 at 00:05:00", sound}},
      {"two missed nights, one caught up",
       {Plain(-5), Plain(-4), Plain(-2), Force(-2, 8), Plain(0)},
       {today, "Roll-over 5: 2026-03-14 at 00:05:00",
        "Roll-over 4: 2026-03-12 at 08:00:00 (rankwell FORCE)",
        "Roll-over 3: 2026-03-12 at 00:05:00", "Roll-over 2: 2026-03-10 at 00:05:00",
        "Roll-over 1: 2026-03-09 at 00:05:00", missed_one_of_two, sound}},
      {"two missed nights, and today's not done yet",
       {Plain(-4), Plain(-3)},
       {"The last roll-over was done on 2026-03-11 at 00:05:00: today's is not done.",
        "Roll-over 2: 2026-03-11 at 00:05:00", "Roll-over 1: 2026-03-10 at 00:05:00", missed_two,
        sound}},
      {"nights missed before the tool's first run are none",
       {Plain(-1), Plain(0)},
       {today, "Roll-over 2: 2026-03-14 at 00:05:00", "Roll-over 1: 2026-03-13 at 00:05:00",
        sound}},
      {"a FORCE run stopped inside its roll, finished by the next night's run",
       {Plain(-2), Plain(-1), {At(-1, 11, 0), {"FORCE"}, true}, Plain(0)},
       {today, "Roll-over 4: 2026-03-14 at 00:05:00",
        "Roll-over 3: 2026-03-13 at 11:00:00 (rankwell FORCE)",
        "Roll-over 2: 2026-03-13 at 00:05:00", "Roll-over 1: 2026-03-12 at 00:05:00", sound}},
      {"the witness removed: RANKWELL.DAY cannot tell which FORCE made",
       {Plain(-2), Force(-2, 10), Plain(-1), Plain(0)},
       {today, "Roll-over 4: 2026-03-14 at 00:05:00", "Roll-over 3: 2026-03-13 at 00:05:00",
        "Roll-over 2: 2026-03-12 at 10:00:00", "Roll-over 1: 2026-03-12 at 00:05:00", sound},
       [](MemoryFileSystem& files, const Bytes&) { files.Remove("RANKWELL.WIT"); }},
      {"the record a roll ahead of the witness: that roll is not known to be forced",
       {Plain(-2), Force(-2, 10), Plain(-1), Force(0, 1)},
       {"The last roll-over was done on 2026-03-14 at 01:00:00: today's is done.",
        "Roll-over 4: 2026-03-14 at 01:00:00", "Roll-over 3: 2026-03-13 at 00:05:00",
        "Roll-over 2: 2026-03-12 at 10:00:00 (rankwell FORCE)",
        "Roll-over 1: 2026-03-12 at 00:05:00", sound},
       // The witness as the roll before the last left it: the last run's writes of it lost.
       [](MemoryFileSystem& files, const Bytes& before_last) {
         files.Remove("RANKWELL.WIT");
         files.AddFile("RANKWELL.WIT", before_last);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    files.AddFile("Quizet.usr", UserFile(kUsers));
    files.AddFile("Quizet.Cfg", SettingsRecord(30));
    files.AddFile("Quizet.DAT", DefaultCategoryFile());
    Bytes witness_before_last;
    for (const Night& night : c.nights) {
      if (files.Snapshot().count("RANKWELL.WIT") != 0) {
        witness_before_last = files.Snapshot().at("RANKWELL.WIT");
      }
      const int status = RunNight(files, night);
      if (night.stopped_in_its_roll) {
        EXPECT_NE(status, 0);
        EXPECT_EQ(files.Snapshot().count("RANKWELL.JNL"), 1u) << "no roll was left to finish";
      } else {
        EXPECT_EQ(status, 0);
      }
    }
    if (c.then) c.then(files, witness_before_last);
    EXPECT_EQ(Lines(CheckAt(files, At(0, 9, 30))), c.lines);
  }
}

}  // namespace
}  // namespace rankwell::testing
