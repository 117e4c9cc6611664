// The tool's own files (RANKWELL.DAY, RANKWELL.JNL, RANKWELL.WIT and the working file
// RANKWELL.TMP) are never read or written through a symbolic link, whoever made it. In memory: an
// entry in the way of the record, the journal or the witness stops every kind of run before it
// changes anything, and a link put in place of one of them between the run's look and its open or
// its rename is not followed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/run.h"
#include "gamedata/file_layouts.h"
#include "support/expect_entries.h"
#include "support/fake_clock.h"
#include "support/fake_process.h"
#include "support/game_records.h"
#include "support/invariants.h"
#include "support/memory_file_system.h"

namespace rankwell::testing {
namespace {

const std::vector<UserSpec> kUsers = {
    {"Ann", {10, 10, 10, 10, 10, 10, 10}, {6, 6, 6, 6, 6, 6, 6}},
    {"Bob", {1, 2, 3, 4, 5, 6, 7}, {0, 1, 0, 1, 0, 1, 0}},
};
// What a link leads to: bytes that a run which read them would take for its own record of
// today's roll, and which one that wrote through the link would change.
const Bytes kBehindTheLink = RollRecordFile(9, kTestNow);

struct Outcome {
  int status = -1;
  std::string console;
  std::string errors;
  DirectorySnapshot before;
  DirectorySnapshot after;
};

// Runs the tool on `memory`; `hook` sees each call first, as FaultyFileSystem::before_call.
Outcome RunIn(MemoryFileSystem& memory, const std::vector<std::string>& arguments,
              std::function<void(const std::string&)> hook = {}) {
  Outcome outcome;
  outcome.before = memory.Snapshot();
  FaultyFileSystem files(memory);
  if (hook) {
    files.before_call = [&hook](const std::string& call) {
      hook(call);
      return platform::Status();
    };
  }
  FaultyProcess process(files, memory);
  RecordingConsole console;
  FakeBreakWatch breaks;
  FakeClock clock;
  outcome.status = app::RunAndReport({files, process, console, breaks, clock}, arguments);
  outcome.console = console.text;
  outcome.errors = console.error_text;
  outcome.after = memory.Snapshot();
  return outcome;
}

const std::string kLinkWords =
    " is a symbolic link; the tool never reads or writes its own files through one, whoever made "
    "it, and nothing it leads to was touched. Remove the link (a file of the tool's that it leads "
    "to goes back in its place), then run the same command again; rankwell-view check shows what "
    "a run would stumble on.\n";
const std::string kNotAFileWords =
    " that is not a regular file (a directory, a pipe, a device) is in the way. Remove it, then "
    "run the same command again; rankwell-view check shows what a run would stumble on.\n";

// Every shape of entry that is not the tool's file, under the name of each of the tool's files,
// in a directory rolled today and in one never rolled, for each kind of run: the run stops with
// the entry's own location and words, and every byte of every entry is as it was (no category
// file made, no list written, nothing behind a link read or written).
TEST(OwnFiles, AnEntryInTheWayStopsEveryRunBeforeItChangesAnything) {
  struct Entry {
    const char* name;
    std::function<void(MemoryFileSystem&, const std::string&)> put;
    const char* operation;
  };
  const Entry entries[] = {
      {"a directory", [](MemoryFileSystem& m, const std::string& n) { m.AddDirectory(n); }, "0016"},
      {"a link of root's to a file beside it",
       [](MemoryFileSystem& m, const std::string& n) {
         m.AddFile("elsewhere", kBehindTheLink);
         m.AddSymlink(n, "elsewhere", 0);
       },
       "0015"},
      {"a link of the run's own user",
       [](MemoryFileSystem& m, const std::string& n) {
         m.user = 1000;
         m.AddFile("elsewhere", kBehindTheLink);
         m.AddSymlink(n, "elsewhere", 1000);
       },
       "0015"},
      {"a link of another user",
       [](MemoryFileSystem& m, const std::string& n) {
         m.AddFile("elsewhere", kBehindTheLink);
         m.AddSymlink(n, "elsewhere", 4321);
       },
       "0015"},
      {"a dangling link",
       [](MemoryFileSystem& m, const std::string& n) { m.AddSymlink(n, "gone"); }, "0015"},
  };
  struct OwnFile {
    const char* name;        // as the directory spells it
    const char* words_name;  // as the words name it: as the directory spells it
    const char* file;
  };
  const OwnFile own_files[] = {{"RANKWELL.DAY", "RANKWELL.DAY", "0008"},
                               {"rankwell.day", "rankwell.day", "0008"},
                               {"RANKWELL.JNL", "RANKWELL.JNL", "0007"},
                               {"RANKWELL.WIT", "RANKWELL.WIT", "0009"}};
  for (const OwnFile& own : own_files) {
    for (const Entry& entry : entries) {
      for (const bool rolled_today : {true, false}) {
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{}, {"AGAIN"}, {"FORCE"}}) {
          SCOPED_TRACE(std::string(own.name) + " " + entry.name +
                       (rolled_today ? ", rolled today, " : ", never rolled, ") +
                       (arguments.empty() ? "plain" : arguments[0]));
          MemoryFileSystem memory;
          if (rolled_today) {
            memory.AddFile("Quizet.usr", RolledUserFile(UserFile(kUsers)));
            memory.AddFile("Quizet.DAT", DefaultCategoryFile());
            memory.AddFile("WEEKLY.DAT", WeeklyEntryRecord("Ann", 70, 42));
            if (std::string(own.file) != "0008") {
              memory.AddFile("RANKWELL.DAY", RollRecordFile(4, kTestNow));
            }
          } else {
            // No category file: a run that got as far as the categories would make one.
            memory.AddFile("Quizet.usr", UserFile(kUsers));
          }
          entry.put(memory, own.name);

          const Outcome run = RunIn(memory, arguments);

          EXPECT_EQ(run.status, 5);
          const std::string line =
              std::string("Runtime error 005 at ") + entry.operation + ":" + own.file + ".\n";
          EXPECT_EQ(run.console, BannerLines(30) + line);
          const std::string words =
              std::string(entry.operation) == "0015" ? kLinkWords : kNotAFileWords;
          EXPECT_EQ(run.errors, std::string("rankwell: an entry named ") + own.words_name + words +
                                    LogLine(std::string("stopped with ") +
                                            line.substr(0, line.size() - 2) + ModeSaid(arguments)));
          EXPECT_EQ(run.after, run.before);
        }
      }
    }
  }
}

// The look and the open, or the look and the rename, are two calls: a link put in place of the
// file between them is refused at the open, and replaced (not followed) by the rename.
TEST(OwnFiles, ALinkPutInPlaceAfterTheLookIsNotFollowed) {
  const Bytes users = UserFile(kUsers);
  const Bytes yesterday = RollRecordFile(4, DaysAfter(kTestNow, -1));
  const Bytes journal =
      ReferenceJournal(kUsers.size(), JournalEntriesOf(users, {0, 1}), 5, DaysAfter(kTestNow, -1));
  struct Case {
    const char* name;
    std::function<void(MemoryFileSystem&)> set_up;
    const char* call;  // the link is put in place of the file named last just before it
    const char* own_name;
    int status;
    std::string console;
  };
  const Case cases[] = {
      {"the record, before it is read",
       [&](MemoryFileSystem& m) { m.AddFile("RANKWELL.DAY", yesterday); }, "open RANKWELL.DAY",
       "RANKWELL.DAY", 5, BannerLines(30) + "Runtime error 005 at 0015:0008.\n"},
      {"the journal, before it is read",
       [&](MemoryFileSystem& m) {
         m.AddFile("RANKWELL.DAY", yesterday);
         m.AddFile("RANKWELL.JNL", journal);
       },
       "open RANKWELL.JNL", "RANKWELL.JNL", 5,
       BannerLines(30) + "Runtime error 005 at 0015:0007.\n"},
      {"the record, before the new one is renamed over it",
       [&](MemoryFileSystem& m) { m.AddFile("RANKWELL.DAY", yesterday); },
       "rename RANKWELL.TMP RANKWELL.DAY", "RANKWELL.DAY", 0, CompleteRun(30, 1)},
      {"a leftover working file, before it is opened to be removed",
       [&](MemoryFileSystem& m) {
         m.AddFile("RANKWELL.DAY", yesterday);
         m.AddFile("RANKWELL.TMP", Bytes(100, 0xAB));
       },
       "open RANKWELL.TMP", "RANKWELL.TMP", 0, CompleteRun(30, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem memory;
    memory.AddFile("Quizet.usr", users);
    memory.AddFile("Quizet.DAT", DefaultCategoryFile());
    memory.AddFile("elsewhere", kBehindTheLink);
    c.set_up(memory);
    bool swapped = false;
    const Outcome run = RunIn(memory, {}, [&](const std::string& call) {
      if (swapped || call != c.call) return;
      swapped = true;
      memory.Delete(c.own_name);
      memory.AddSymlink(c.own_name, "elsewhere");
    });
    ASSERT_TRUE(swapped);
    EXPECT_EQ(run.status, c.status) << run.errors;
    EXPECT_EQ(run.console, c.console);
    EXPECT_EQ(run.after.at("elsewhere"), kBehindTheLink);
    if (c.status != 0) {
      DirectorySnapshot expected = run.before;
      expected[c.own_name] = LinkEntry("elsewhere");
      EXPECT_EQ(run.after, expected);
      continue;
    }
    // The run went on as one that found no link: its record in place of the link, the link that
    // stood for a leftover gone.
    EXPECT_EQ(run.after.at("Quizet.usr"), RolledUserFile(users));
    EXPECT_EQ(run.after.at("RANKWELL.DAY"), RollRecordFile(5, kTestNow, {DaysAfter(kTestNow, -1)}));
    EXPECT_EQ(run.after.count("RANKWELL.TMP"), 0u);
  }
}

// A file of the tool's own that the run's first look leaves out would be met only once something
// has been changed: every file marked as the tool's is in the list that look walks, and nothing
// else is.
TEST(OwnFiles, EveryFileMarkedTheToolsOwnIsLookedAtFirst) {
  std::vector<const gamedata::GameFile*> marked;
  for (unsigned code = 0; code <= 0xFFFF; ++code) {
    const gamedata::GameFile* file = gamedata::GameFileOf(static_cast<gamedata::GameFileId>(code));
    if (file != nullptr && file->tools_own) marked.push_back(file);
  }
  EXPECT_FALSE(marked.empty());
  const std::vector<const gamedata::GameFile*> looked_at(std::begin(gamedata::kToolsOwnFiles),
                                                         std::end(gamedata::kToolsOwnFiles));
  for (const gamedata::GameFile* file : marked) {
    EXPECT_NE(std::find(looked_at.begin(), looked_at.end(), file), looked_at.end()) << file->name;
  }
  for (const gamedata::GameFile* file : looked_at) EXPECT_TRUE(file->tools_own) << file->name;
}

}  // namespace
}  // namespace rankwell::testing
