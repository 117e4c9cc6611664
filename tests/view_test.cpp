// rankwell-view end to end: fixture directories built byte by byte, the built binary run in them,
// and every line it prints and every byte of the directory afterwards checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_process.h"
#include "platform/read_only_file_system.h"
#include "platform/text_encoding.h"
#include "support/fake_clock.h"
#include "support/fake_process.h"
#include "support/game_dir.h"
#include "support/invariants.h"
#include "support/memory_file_system.h"
#include "view/directory_check.h"
#include "view/text_output.h"
#include "view/view_app.h"

namespace rankwell::testing {
namespace {

using namespace std::chrono_literals;

// What check adds when everything it found is a note.
const std::string kNotesOnly =
    "No problems found; a run mends what the note above says by itself.\n";
// The plural form is expected as soon as check finds two or more notes and no problem. The case
// below with a damaged name in place 2 and impossible counts in place 3 is the one that needs it.
const std::string kNotesOnlyPlural =
    "No problems found; a run mends what the notes above say by itself.\n";

// Names as the game stores them, in code page 437, and as UTF-8.
const std::string kJuergenPc = "J\x81rgen K\x94nig";            // 0x81 ü, 0x94 ö
// This takes 14 bytes for 12 characters, because ü and ö are two bytes each. The tables below rely
// on that difference to show that columns are padded by characters and not by bytes.
const std::string kJuergenUtf8 = "J\xC3\xBCrgen K\xC3\xB6nig";  // Jürgen König
// The literal is split after the escape because a hex escape takes every hex digit that follows
// it. Written in one piece, the "e" of "enbahn" would be read as part of the escape and the byte
// would no longer be 0xE1. The other names need no split, since the letters after their escapes
// are not hex digits.
const std::string kStrassePc =
    "Stra\xE1"
    "enbahn";  // 0xE1 ß
const std::string kStrasseUtf8 =
    "Stra\xC3\x9F"
    "enbahn";  // Straßenbahn

// The path is fixed when the tests are compiled, so they run that one binary and not whatever a
// search of PATH would find.
std::string ViewBinary() {
  return RANKWELL_VIEW_BINARY_PATH;
}

// The options are taken by value, so setting the program here leaves the caller's copy alone. A
// program the caller has set is overwritten: through this helper the viewer is what runs.
RunResult RunView(const std::string& directory, const std::vector<std::string>& arguments,
                  RunOptions options = {}) {
  options.program = ViewBinary();
  return RunRankwell(directory, arguments, options);
}

// Runs the view in `dir` and checks that nothing there changed, whatever it printed.
RunResult RunViewUnchanged(const TempDir& dir, const std::vector<std::string>& arguments,
                           const RunOptions& options = {}) {
  // The snapshot has to be taken after the fixture is complete and right before the run. Anything
  // a test changes between the two snapshots would be blamed on the viewer.
  const auto before = dir.Snapshot();
  RunResult result = RunView(dir.path(), arguments, options);
  // This is an expectation and not an assertion, so the result still goes back to the caller and
  // its own checks on status and output are reported as well.
  EXPECT_EQ(dir.Snapshot(), before) << "the viewer changed the directory";
  return result;
}

// Runs the viewer in this process on `dir` with its clock at `now`, and checks that nothing there
// changed: for what depends on today's date.
RunResult RunViewAt(const TempDir& dir, std::vector<std::string> arguments,
                    const platform::LocalTime& now) {
  const auto before = dir.Snapshot();
  FakeClock clock(now);
  platform::PosixProcess process;
  const std::unique_ptr<platform::TextEncoding> encoding = platform::OpenPcTextEncoding();
  // The first function opens the game directory behind the read-only wrapper, while the third
  // opens the plain file system on the process's own working directory. The encoding, the clock
  // and the process are handed over as bare pointers, so these locals have to stay alive until
  // ViewMain has returned.
  const view::ViewPlatform platform{[](const std::string& directory) {
                                      return std::make_unique<platform::ReadOnlyFileSystem>(
                                          std::make_unique<platform::PosixFileSystem>(directory));
                                    },
                                    encoding.get(),
                                    [] { return std::make_unique<platform::PosixFileSystem>("."); },
                                    &clock, &process};
  // The viewer runs inside the test process, whose working directory is not the fixture, so the
  // directory is put in front as an option. Callers must not pass -C themselves: a second one is
  // refused with "-C given twice".
  arguments.insert(arguments.begin(), {"-C", dir.path()});
  std::ostringstream out;
  std::ostringstream err;
  // Only the exit status and the two outputs are filled in here. A test that looks at the signal
  // or at the peak memory has to start the binary through RunView.
  RunResult result;
  result.exit_status = view::ViewMain(platform, arguments, out, err);
  result.output = out.str();
  result.error_output = err.str();
  EXPECT_EQ(dir.Snapshot(), before) << "the viewer changed the directory";
  return result;
}

// What check says first in a directory where no roll is recorded.
const std::string kNoRollYet = "No roll-over is recorded yet: today's is not done.\n";

// Parses `input` with python3's own parser and gives what the script prints.
std::string PythonReads(const std::string& script, const std::string& input) {
  // The input goes through a file in a directory of its own, so it needs no quoting on a command
  // line and leaves the game fixture untouched. With python's -c, sys.argv[1] is the first
  // argument after the script, here "input", which is found because the run takes place in the
  // scratch directory.
  TempDir scratch;
  scratch.Write("input", Bytes(input.begin(), input.end()));
  RunOptions options;
  options.program = "/usr/bin/python3";
  const RunResult result = RunRankwell(scratch.path(), {"-c", script, "input"}, options);
  EXPECT_EQ(result.exit_status, 0) << result.error_output;
  return result.output;
}

// JSON as python reads it, printed back in one canonical form (keys sorted, ASCII escapes).
std::string CanonicalJson(const std::string& json) {
  return PythonReads(
      "import json,sys\n"
      "print(json.dumps(json.load(open(sys.argv[1], encoding='utf-8')), sort_keys=True))",
      json);
}

// CSV rows as python's csv reader splits them, printed as a JSON list of lists.
std::string CsvRowsAsJson(const std::string& csv) {
  // Opening with newline='' hands the \r\n line ends and any line break inside quotes to the csv
  // reader unchanged. Python's newline translation would otherwise alter them before the reader
  // saw them.
  return PythonReads(
      "import csv,json,sys\n"
      "print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))))",
      csv);
}

// A list file is nothing but its entries end to end, 239 bytes each, with no header. The entry at
// place n starts at byte (n - 1) * 239, which is what the tests that cut a file short or overwrite
// a single byte count on.
Bytes ListFile(const std::vector<Bytes>& entries) {
  return Concat(entries);
}

// A directory a run has nothing to complain about: settings, users, categories and the list
// that those users give, in ranking order.
void WriteSoundGame(const TempDir& dir) {
  // The limit is 30, and a user is listed with more than that many answered, so 31 is the least
  // that counts. The texts "more than 30" further down come from this number.
  dir.Write("Quizet.Cfg", SettingsRecord(30));
  // Each user has seven days asked, then seven days answered, oldest first. The first one sums to
  // 60 asked and 45 answered, Ann to 40 and 32. "*" has 63 answered and none asked but is an
  // unused record, and "Idle" has nothing, so neither belongs in the list. Tests refer to these
  // users by position, 0 to 3.
  dir.Write("Quizet.usr", UserFile({{kJuergenPc, {10, 10, 10, 10, 10, 5, 5}, {8, 8, 8, 8, 8, 3, 2}},
                                    {"Ann", {6, 6, 6, 6, 6, 6, 4}, {5, 5, 5, 5, 5, 5, 2}},
                                    {"*", {0, 0, 0, 0, 0, 0, 0}, {9, 9, 9, 9, 9, 9, 9}},
                                    {"Idle", {}, {}}}));
  dir.Write("Quizet.DAT", DefaultCategoryFile());
  // Ann comes first although she answered fewer: 32 of 40 is 80%, 45 of 60 is 75%. If the users
  // above change, these two entries must change with them, or the fixture no longer holds the list
  // that its users give.
  dir.Write("WEEKLY.DAT",
            ListFile({WeeklyEntryRecord("Ann", 40, 32), WeeklyEntryRecord(kJuergenPc, 60, 45)}));
}

// --- list ------------------------------------------------------------------------------------

const std::string kThreeEntryTable =
    "Place  Name          Answered  Asked  Share\n"
    "    1  " +
    kJuergenUtf8 +
    "        45     60  75.0%\n"
    "    2  " +
    kStrasseUtf8 +
    "         30     40  75.0%\n"
    "    3  Eve                 12      0      \xE2\x80\x94\n";

// WeeklyEntryRecord takes the name, then asked, then answered, while the table and the CSV print
// answered first. The first two entries both have a share of 75%, and the one with more answered
// stands first. Eve was asked nothing, so she has no share: a dash in the table, an empty CSV
// field, null in JSON.
void WriteThreeEntryList(const TempDir& dir, const std::string& name = "WEEKLY.DAT") {
  dir.Write(name,
            ListFile({WeeklyEntryRecord(kJuergenPc, 60, 45), WeeklyEntryRecord(kStrassePc, 40, 30),
                      WeeklyEntryRecord("Eve", 0, 12)}));
}

// The name column is as wide as its longest name, 12 characters, plus a gap of two. Padding by the
// UTF-8 length would take "Jürgen König" as 14 wide and push the numbers out of line. The
// arguments vary in where the options stand and in whether the command is named, and each variant
// has to give the same table, also with a --top larger than the list.
TEST(ViewList, TextTableAlignsByCharactersWhateverTheSpelling) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"no command", {}},
      {"list", {"list"}},
      {"text format after the command", {"list", "--format", "text"}},
      {"format before the command", {"--format=text", "list"}},
      {"top beyond the list", {"--top", "10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteThreeEntryList(dir);
    const RunResult result = RunViewUnchanged(dir, c.arguments);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, kThreeEntryTable);
    EXPECT_EQ(result.error_output, "");
  }
}

// The run starts in an empty directory and reaches the list through -C, written apart, joined to
// its value, and after the command. Both directories are checked by hand, since RunViewUnchanged
// watches only the one the viewer starts in.
TEST(ViewList, FindsTheListInAnyLetterCaseAndInAnotherDirectory) {
  TempDir dir;
  WriteThreeEntryList(dir, "weekly.dat");
  TempDir elsewhere;
  const auto before = dir.Snapshot();
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"-C", dir.path()}, {"-C" + dir.path(), "list"}, {"list", "-C", dir.path()}}) {
    const RunResult result = RunView(elsewhere.path(), arguments);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, kThreeEntryTable);
    EXPECT_EQ(result.error_output, "");
  }
  EXPECT_EQ(dir.Snapshot(), before);
  EXPECT_TRUE(elsewhere.Snapshot().empty());
}

// The cut happens in the viewer's output only: the file keeps its three entries, and leaving one
// out by request is neither an error nor worth a message.
TEST(ViewList, TopShowsTheFirstEntriesOnly) {
  TempDir dir;
  WriteThreeEntryList(dir);
  const RunResult result = RunViewUnchanged(dir, {"--top", "2"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output,
            "Place  Name          Answered  Asked  Share\n"
            "    1  " +
                kJuergenUtf8 +
                "        45     60  75.0%\n"
                "    2  " +
                kStrasseUtf8 + "         30     40  75.0%\n");
}

// Half a tenth goes up: 1 of 16 is exactly 6.25, which gives 6.3, where rounding to even would
// give 6.2. A share above 100 is shown as it is, so 50 answered of 40 asked stays 125.0. The
// values of 65535 show that large counts neither overflow nor lose their place.
TEST(ViewList, ShareIsRoundedHalfUpToOneDecimal) {
  TempDir dir;
  dir.Write("WEEKLY.DAT", ListFile({WeeklyEntryRecord("over", 40, 50),      // 125.0
                                    WeeklyEntryRecord("two", 3, 2),         // 66.66.. -> 66.7
                                    WeeklyEntryRecord("sixteenth", 16, 1),  // 6.25 -> 6.3
                                    WeeklyEntryRecord("third", 3, 1),       // 33.33.. -> 33.3
                                    WeeklyEntryRecord("tiny", 65535, 1),    // 0.0015.. -> 0.0
                                    WeeklyEntryRecord("big", 65535, 65535)}));
  const RunResult result = RunViewUnchanged(dir, {"--format", "csv"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output,
            "place,name,answered,asked,share\r\n"
            "1,over,50,40,125.0\r\n"
            "2,two,2,3,66.7\r\n"
            "3,sixteenth,1,16,6.3\r\n"
            "4,third,1,3,33.3\r\n"
            "5,tiny,1,65535,0.0\r\n"
            "6,big,65535,65535,100.0\r\n");
}

// The output is compared twice: as exact bytes, which fixes the \r\n line ends and the quoting,
// and through python's reader, which shows that the quoted field comes back as one field. The
// comma and the quotes in Bob's name are what force the quoting, with each inner quote doubled.
TEST(ViewList, CsvReadsBackWithARealCsvReader) {
  TempDir dir;
  dir.Write("WEEKLY.DAT", ListFile({WeeklyEntryRecord(kJuergenPc, 60, 45),
                                    WeeklyEntryRecord("Bob \"Q\", Jr", 40, 30),
                                    WeeklyEntryRecord("Eve", 0, 12)}));
  const RunResult result = RunViewUnchanged(dir, {"list", "--format", "csv"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.error_output, "");
  EXPECT_EQ(result.output,
            "place,name,answered,asked,share\r\n"
            "1," +
                kJuergenUtf8 +
                ",45,60,75.0\r\n"
                "2,\"Bob \"\"Q\"\", Jr\",30,40,75.0\r\n"
                "3,Eve,12,0,\r\n");
  EXPECT_EQ(CsvRowsAsJson(result.output),
            "[[\"place\", \"name\", \"answered\", \"asked\", \"share\"], "
            "[\"1\", \"J\\u00fcrgen K\\u00f6nig\", \"45\", \"60\", \"75.0\"], "
            "[\"2\", \"Bob \\\"Q\\\", Jr\", \"30\", \"40\", \"75.0\"], "
            "[\"3\", \"Eve\", \"12\", \"0\", \"\"]]\n");
}

TEST(ViewList, JsonReadsBackWithARealJsonParser) {
  TempDir dir;
  dir.Write("WEEKLY.DAT", ListFile({WeeklyEntryRecord(kStrassePc, 60, 45),
                                    WeeklyEntryRecord("back\\slash \"q\"\x01", 40, 30),
                                    WeeklyEntryRecord("Eve", 0, 12)}));
  const RunResult result = RunViewUnchanged(dir, {"--format", "json"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.error_output, "");
  EXPECT_EQ(
      CanonicalJson(result.output),
      "[{\"answered\": 45, \"asked\": 60, \"name\": \"Stra\\u00dfenbahn\", \"place\": 1, "
      "\"share\": 75.0}, "
      "{\"answered\": 30, \"asked\": 40, \"name\": \"back\\\\slash \\\"q\\\"\\u0001\", "
      "\"place\": 2, \"share\": 75.0}, "
      "{\"answered\": 12, \"asked\": 0, \"name\": \"Eve\", \"place\": 3, \"share\": null}]\n");
}

// Each control character becomes U+FFFD, the bytes EF BF BD, and the printable rest of the escape
// sequence stays as plain text. The replacement counts as one column: the name is then 7
// characters wide, so the heading "Name" is followed by five spaces.
TEST(ViewList, ControlCharactersInANameCannotReachTheTerminal) {
  TempDir dir;
  dir.Write("WEEKLY.DAT", ListFile({WeeklyEntryRecord("a\x1b[2Jb\x7f", 2, 1)}));
  RunResult result = RunViewUnchanged(dir, {});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output,
            "Place  Name     Answered  Asked  Share\n"
            "    1  a\xEF\xBF\xBD[2Jb\xEF\xBF\xBD         1      2  50.0%\n");

  // CSV lands on terminals too (a pager, a cat); a line break in a name is a control character
  // like the others, so the field needs no quotes for it.
  dir.Write("WEEKLY.DAT", ListFile({WeeklyEntryRecord("a\x1b]0;x\x07\r\nb\x7f", 2, 1)}));
  result = RunViewUnchanged(dir, {"--format", "csv"});
  EXPECT_EQ(result.exit_status, 0);
  // Five characters are replaced one for one: the escape, the bell, the carriage return, the line
  // feed and the delete. The \r\n in the name does not collapse into a single replacement, and the
  // row stays on one line.
  EXPECT_EQ(result.output,
            "place,name,answered,asked,share\r\n"
            "1,a\xEF\xBF\xBD]0;x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "b\xEF\xBF\xBD,1,2,50.0\r\n");
}

// A list never holds more than 8000 entries; a file that does is shown and checked up to them,
// and the rest is named, not read.
TEST(ViewList, FileOfMoreEntriesThanAListHoldsIsReadUpToTheCapacity) {
  TempDir dir;
  std::vector<Bytes> entries;
  // Asked grows by one per place while answered stays at 10, so the shares fall from 10 of 100 to
  // 10 of 8099. The first 8000 entries are thus in ranking order, and check has nothing to say
  // about them.
  for (std::uint32_t i = 0; i < 8000; ++i) entries.push_back(WeeklyEntryRecord("n", 100 + i, 10));
  // Placed above the one before it: a check that read it would report the order.
  entries.push_back(WeeklyEntryRecord("last", 1, 1));
  // The sound game comes first because it writes a WEEKLY.DAT of its own, which the next line
  // replaces. Its other files are there so that the check further down finds nothing except the
  // length of the list.
  WriteSoundGame(dir);
  dir.Write("WEEKLY.DAT", ListFile(entries));

  RunResult result = RunViewUnchanged(dir, {"--format", "csv"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.error_output,
            "rankwell-view: WEEKLY.DAT is damaged: it holds 8001 entries, more than the 8000 a "
            "list holds; only the first 8000 are shown\n");
  // That is one line for the headings and one for each of the 8000 entries shown. The last of them
  // has 10 answered of 8099 asked, 0.12%, which prints as 0.1.
  EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 8001);
  EXPECT_NE(result.output.find("\r\n8000,n,10,8099,0.1\r\n"), std::string::npos);
  EXPECT_EQ(result.output.find("last"), std::string::npos);

  // With --top 2 the missing entries lie beyond what was asked for, so the output is complete and
  // the viewer neither complains nor returns 1.
  result = RunViewUnchanged(dir, {"--top", "2"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.error_output, "");

  // The next run replaces the list whole, so the check reports it as a note and passes.
  result = RunViewUnchanged(dir, {"check"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output,
            kNoRollYet +
                "WEEKLY.DAT: note: 8001 entries, more than the 8000 a list holds; the entries past "
                "them are not checked\n" +
                kNotesOnly);
}

// A planted or damaged list of gigabytes costs no more memory than a list of 8000 entries, also
// when root runs the viewer in a directory of the game's user (and reads as that user).
TEST(ViewList, PeakMemoryOnAHugeSparseListStaysSmall) {
  // The test repeats for each owner the helper offers, as the way the viewer reads can depend on
  // who owns the directory. One user is written too, so that the user command has a record to show
  // before it searches the list.
  for (const DirectoryOwner owner : DirectoryOwnersToTry()) {
    TempDir dir;
    dir.Write("Quizet.usr", UserFile({{"Ann", {9, 9, 9, 9, 9, 9, 9}, {8, 8, 8, 8, 8, 8, 8}}}));
    // The product is 4,799,999,998 bytes, more than 32 bits hold, so the multiplication has to be
    // done in off_t and not in int. As a multiple of 239 the size leaves no cut-short entry at the
    // end.
    const off_t size = off_t{20083682} * 239;  // 4.8 GB of whole entries, all holes
    const int fd = ::open((dir / "WEEKLY.DAT").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const bool made = ::ftruncate(fd, size) == 0;
    ::close(fd);
    if (!made) GTEST_SKIP() << "the temporary directory holds no sparse file of 4.8 GB";
    GiveDirectory(dir, owner);
    // 64 MiB is ample for the 8000 entries a list holds, about 1.9 MB in the file, and far below
    // the size of the file. A viewer that loaded it whole could not stay under this limit.
    constexpr long kLimitKib = 64 * 1024;
    const std::vector<std::vector<std::string>> commands = {
        {"list"}, {"list", "--format", "json"}, {"check"}, {"user", "Ann"}};
    for (const auto& command : commands) {
      SCOPED_TRACE(command.front() + (command.size() > 1 ? " " + command.back() : "") + " " +
                   DescribeOwner(owner));
      const RunResult result = RunView(dir.path(), command);
      EXPECT_EQ(result.signal, 0);
      // Status 0 or 1 will do here, since the oversized list may be shown with a complaint or just
      // noted. Status 2 would mean the viewer gave up without reading, and its low memory would
      // then prove nothing.
      EXPECT_NE(result.exit_status, 2) << result.error_output;
      EXPECT_LT(result.peak_resident_kib, kLimitKib);
      std::cout << "peak resident memory " << result.peak_resident_kib << " KiB\n";
    }
  }
}

// A list file of zero bytes is a sound list with nobody in it: status 0 and no complaint. It
// differs from a missing file, which ends with status 2. With no names to fit, the name column
// shrinks to the width of its heading, and JSON gives an empty array, not an empty output.
TEST(ViewList, EmptyListGivesTheHeadingsOnly) {
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
  };
  const Case cases[] = {
      {{}, "Place  Name  Answered  Asked  Share\n"},
      {{"--format", "csv"}, "place,name,answered,asked,share\r\n"},
      {{"--format", "json"}, "[]\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("WEEKLY.DAT", {});
    const RunResult result = RunViewUnchanged(dir, c.arguments);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.error_output, "");
  }
}

TEST(ViewList, DamagedListShowsItsWholeEntriesAndNamesTheRest) {
  TempDir dir;
  Bytes file = ListFile({WeeklyEntryRecord("Ann", 40, 32), WeeklyEntryRecord("Bo", 10, 5)});
  const Bytes cut = WeeklyEntryRecord("Cy", 10, 4);
  // Two whole entries and the first 100 bytes of a third make 578 bytes. The whole ones are still
  // shown, and the complaint goes to the error output, so the JSON on standard output remains
  // valid.
  file.insert(file.end(), cut.begin(), cut.begin() + 100);
  dir.Write("WEEKLY.DAT", file);
  const std::string complaint =
      "rankwell-view: WEEKLY.DAT is damaged: its last 100 bytes are not a whole entry (an entry "
      "is 239 bytes); they are not shown\n";

  RunResult result = RunViewUnchanged(dir, {});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output,
            "Place  Name  Answered  Asked  Share\n"
            "    1  Ann         32     40  80.0%\n"
            "    2  Bo           5     10  50.0%\n");
  EXPECT_EQ(result.error_output, complaint);

  result = RunViewUnchanged(dir, {"--format", "json"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.error_output, complaint);
  EXPECT_EQ(CanonicalJson(result.output),
            "[{\"answered\": 32, \"asked\": 40, \"name\": \"Ann\", \"place\": 1, \"share\": 80.0}, "
            "{\"answered\": 5, \"asked\": 10, \"name\": \"Bo\", \"place\": 2, \"share\": 50.0}]\n");

  // 578 less 99 leaves 479 bytes, two entries and a single byte, which is the case where the
  // message turns to the singular "its last byte".
  file.resize(file.size() - 99);
  dir.Write("WEEKLY.DAT", file);
  result = RunViewUnchanged(dir, {});
  EXPECT_EQ(result.error_output,
            "rankwell-view: WEEKLY.DAT is damaged: its last byte is not a whole entry (an entry is "
            "239 bytes); it is not shown\n");
}

// Neither the list nor its directory can be written here, so a viewer that opened the list for
// writing, or put a temporary or lock file beside it, would fail.
TEST(ViewList, ReadsFilesItMayNotWrite) {
  TempDir dir;
  WriteThreeEntryList(dir);
  ::chmod((dir / "WEEKLY.DAT").c_str(), 0444);
  ::chmod(dir.path().c_str(), 0555);
  // Permission bits do not bind root, so if the tests run as root the viewer has to run as another
  // user for the modes set above to mean anything.
  RunOptions nobody;
  nobody.as_nobody = true;
  // The directory gets its write permission back only after this run and its second snapshot. It
  // has to get it back, or a test run by an ordinary user could not delete the file in it at the
  // end.
  const RunResult result = RunViewUnchanged(dir, {}, nobody);
  ::chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(result.exit_status, 0) << result.error_output;
  EXPECT_EQ(result.output, kThreeEntryTable);
  EXPECT_EQ(result.error_output, "");
}

TEST(ViewList, MissingOrUnreadableListIsAClearFailure) {
  TempDir dir;
  RunResult result = RunViewUnchanged(dir, {});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error_output,
            "rankwell-view: there is no WEEKLY.DAT in . (rankwell writes it on its first run)\n");

  std::filesystem::create_directory(dir / "Weekly.Dat");
  result = RunViewUnchanged(dir, {});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error_output, "rankwell-view: Weekly.Dat is not a regular file\n");

  std::filesystem::remove(dir / "Weekly.Dat");
  WriteThreeEntryList(dir);
  const auto before = dir.Snapshot();
  ::chmod((dir / "WEEKLY.DAT").c_str(), 0000);
  ::chmod(dir.path().c_str(), 0755);
  RunOptions nobody;
  nobody.as_nobody = true;
  result = RunView(dir.path(), {}, nobody);
  ::chmod((dir / "WEEKLY.DAT").c_str(), 0644);  // so that a test run by its owner can read it
  EXPECT_EQ(dir.Snapshot(), before);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.output, "");
  // Whom, the file and its mend: under root, nobody, refused a file of root's; else the runner,
  // who owns it but took its bits away.
  const std::uint32_t user = ActingUser(nobody);
  const std::uint32_t group = ActingGroup(nobody);
  const std::string mend = user == ::geteuid() ? "Let its owner read it: chmod u+r WEEKLY.DAT"
                                               : "Give it to that user: chown " +
                                                     ChownOwner(user, group) + " WEEKLY.DAT";
  EXPECT_EQ(result.error_output,
            "rankwell-view: cannot read WEEKLY.DAT: access denied; the "
            "viewer acts as " +
                UserAndGroupWords(user, group) + "; WEEKLY.DAT belongs to " +
                UserAndGroupWords(::geteuid(), ::getegid()) + ", mode 0000. " + mend + "\n");
}

// --- the command line --------------------------------------------------------------------------

TEST(ViewCommandLine, BadArgumentsAreRefusedBeforeAnythingIsRead) {
  struct Case {
    std::vector<std::string> arguments;
    std::string complaint;
  };
  // The values for --top cover zero, a sign, trailing letters and a number of 20 digits that no
  // 64-bit integer holds, and each is repeated in the message as typed. "-3" after --top is read
  // as its value, not as another option. The later cases are options that exist but do not fit the
  // command.
  const Case cases[] = {
      {{"--top", "0"}, "--top needs a whole number of 1 or more, not '0'"},
      {{"--top", "-3"}, "--top needs a whole number of 1 or more, not '-3'"},
      {{"--top=12x"}, "--top needs a whole number of 1 or more, not '12x'"},
      {{"--top", "99999999999999999999"},
       "--top needs a whole number of 1 or more, not '99999999999999999999'"},
      {{"--top"}, "--top needs a value"},
      {{"--top", "2", "--top", "3"}, "--top given twice"},
      {{"--format", "xml"}, "unknown format 'xml' (text, csv, json, html or ans)"},
      {{"--frob"}, "unknown option '--frob'"},
      {{"show"}, "unknown command 'show' (list, check or user)"},
      {{"list", "extra"}, "unexpected argument 'extra'"},
      {{"user"}, "user needs a NAME"},
      {{"user", "Ann", "Bob"}, "unexpected argument 'Bob'"},
      {{"check", "--format", "csv"}, "check has no csv format (text or json)"},
      {{"check", "--top", "3"}, "--top belongs to the list command"},
      {{"user", "Ann", "--format", "json"}, "user shows text only"},
      {{"-C"}, "-C needs a directory"},
      {{"-C", "a", "-C", "b"}, "-C given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.complaint);
    TempDir dir;
    WriteSoundGame(dir);
    // The directory is a sound one on purpose: if the arguments were let through, the viewer would
    // find files to show, and the empty output expected below would not hold.
    const RunResult result = RunViewUnchanged(dir, c.arguments);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.error_output,
              "rankwell-view: " + c.complaint + "\nTry 'rankwell-view --help'.\n");
  }
}

TEST(ViewCommandLine, HelpWinsOverEverythingElseOnTheLine) {
  // Some of these lines would fail without --help: "--top 0" is a bad value, and /nowhere is a
  // directory that should not be there. Help is still printed with status 0. "--version --help"
  // shows that help also wins over the version, whichever comes first.
  for (const auto& arguments :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"-h"},
                                             {"-?"},
                                             {"/?"},
                                             {"--version", "--help"},
                                             {"check", "--help"},
                                             {"--top", "0", "--help"},
                                             {"-C", "/nowhere", "--help"}}) {
    TempDir dir;
    const RunResult result = RunViewUnchanged(dir, arguments);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.error_output, "");
    // rfind with position 0 can only match at the very start, so this tests that the text begins
    // with the usage line. The rest of the help is checked by a few words, so that its wording can
    // change without breaking the test.
    EXPECT_EQ(result.output.rfind("Usage: rankwell-view [-C DIR] [list]", 0), 0u) << result.output;
    for (const char* word :
         {"\n  list ", "\n  check ", "\n  user NAME ", "--format", "--top", "Exit status"}) {
      EXPECT_NE(result.output.find(word), std::string::npos) << word;
    }
  }
}

// As with help, the version comes out even when another argument is invalid, and it needs no game
// file: the directories in the loop are empty. The number is the one the tests were compiled with,
// so tests and viewer have to be built from the same project version.
TEST(ViewCommandLine, VersionIsTheProjectsWhateverElseIsOnTheLine) {
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--version"}, {"check", "--version"}, {"--top", "0", "--version"}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    TempDir dir;
    const RunResult result = RunViewUnchanged(dir, arguments);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, std::string("rankwell-view ") + RANKWELL_PROJECT_VERSION + "\n");
    EXPECT_EQ(result.error_output, "");
  }
  // After "--" it is a user's name like any other.
  TempDir dir;
  dir.Write("Quizet.usr", UserFile({{"Ann", {}, {}}}));
  const RunResult result = RunViewUnchanged(dir, {"user", "--", "--version"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.error_output, "rankwell-view: no user named \"--version\" in Quizet.usr\n");
}

// Without the "--" this name would be taken for an option and refused as unknown. The check looks
// at the first line only, since the rest of a user's window is covered by the user tests.
TEST(ViewCommandLine, DashDashLetsANameBeginWithADash) {
  TempDir dir;
  dir.Write("Quizet.usr", UserFile({{"-dash", {1, 0, 0, 0, 0, 0, 2}, {1, 0, 0, 0, 0, 0, 1}}}));
  const RunResult result = RunViewUnchanged(dir, {"user", "--", "-dash"});
  EXPECT_EQ(result.exit_status, 0) << result.error_output;
  EXPECT_EQ(result.output.rfind("-dash, record 0 of Quizet.usr\n", 0), 0u) << result.output;
}

TEST(ViewCommandLine, DirectoryThatCannotBeReadIsStatusTwo) {
  for (const std::string command : {"list", "check", "user"}) {
    SCOPED_TRACE(command);
    TempDir dir;
    std::vector<std::string> arguments = {"-C", dir / "absent", command};
    // The user command is refused when it has no name, so one has to be given for the run to get
    // as far as the directory.
    if (command == "user") arguments.push_back("Ann");
    const RunResult result = RunViewUnchanged(dir, arguments);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.error_output,
              "rankwell-view: cannot read the directory " + (dir / "absent") + ": not found\n");
  }
}

// --- check -------------------------------------------------------------------------------------

TEST(ViewCheck, SoundDirectoryHasNothingToReport) {
  TempDir dir;
  WriteSoundGame(dir);
  RunResult result = RunViewUnchanged(dir, {"check"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, kNoRollYet + "No problems found.\n");
  EXPECT_EQ(result.error_output, "");
  // The line about the last roll-over and the closing sentence belong to the text form only. In
  // JSON a sound directory is an empty array, so a script can simply count the findings.
  result = RunViewUnchanged(dir, {"check", "--format", "json"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(CanonicalJson(result.output), "[]\n");
}

TEST(ViewCheck, DirectoryThatRankwellHasJustDoneIsSound) {
  TempDir dir;
  dir.Write("Quizet.Cfg", SettingsRecord(10));
  dir.Write("Quizet.usr", UserFile({{"Low", {9, 9, 9, 9, 9, 9, 9}, {2, 2, 2, 2, 2, 2, 2}},
                                    {kJuergenPc, {5, 5, 5, 5, 5, 5, 5}, {4, 4, 4, 4, 4, 4, 4}},
                                    {"Tie", {5, 5, 5, 5, 5, 5, 5}, {4, 4, 4, 4, 4, 4, 4}},
                                    {"Top", {3, 3, 3, 3, 3, 3, 3}, {3, 3, 3, 3, 3, 3, 3}}}));
  ASSERT_EQ(RunRankwell(dir.path(), {}, At(kTestNow)).exit_status, 0);
  RunResult result = RunViewAt(dir, {"check"}, kTestNow);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output,
            "The last roll-over was done on 2026-03-14 at 00:05:00: today's is done.\n"
            "Roll-over 1: 2026-03-14 at 00:05:00\n"
            "No problems found.\n");
  result = RunViewUnchanged(dir, {});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output,
            "Place  Name          Answered  Asked   Share\n"
            "    1  Top                 21     21  100.0%\n"
            "    2  " +
                kJuergenUtf8 +
                "        28     35   80.0%\n"
                "    3  Tie                 28     35   80.0%\n"
                "    4  Low                 14     63   22.2%\n");
}

// The built tool's FORCE run, told apart from its plain run by the witness, as check lists them.
TEST(ViewCheck, MarksTheRollThatTheBuiltToolsForceRunMade) {
  TempDir dir;
  WriteSoundGame(dir);
  platform::LocalTime morning = kTestNow;
  morning.hour = 9;
  ASSERT_EQ(RunRankwell(dir.path(), {}, At(kTestNow)).exit_status, 0);
  ASSERT_EQ(RunRankwell(dir.path(), {"FORCE"}, At(morning)).exit_status, 0);
  const std::optional<WitnessContent> witness = DecodeWitnessFile(dir.Read("RANKWELL.WIT"));
  ASSERT_TRUE(witness.has_value());
  EXPECT_EQ(witness->forced, (std::vector<bool>{true, false}));
  platform::LocalTime later = morning;
  later.minute = 30;
  const RunResult result = RunViewAt(dir, {"check"}, later);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output,
            "The last roll-over was done on 2026-03-14 at 09:05:00: today's is done.\n"
            "Roll-over 2: 2026-03-14 at 09:05:00 (rankwell FORCE)\n"
            "Roll-over 1: 2026-03-14 at 00:05:00\n"
            "No problems found.\n");
  EXPECT_EQ(result.error_output, "");
}

struct CheckCase {
  const char* what;
  // Called on a directory that already holds the sound game, so each case makes only the change it
  // is about, and the remaining files give no finding.
  std::function<void(const TempDir&)> spoil;
  // The whole expected output, except for the line that no roll-over is recorded. The loop puts
  // that one in front when RANKWELL.DAY does not exist; a case that creates a readable record
  // starts with its own sentence about the last roll-over.
  std::string lines;
  int status = 1;  // 0 where everything found is a note: a run mends it by itself
};

// The journal of a roll of the sound game's users (three of the four have days to move), an
// unfinished roll of yesterday numbered `sequence`.
void WriteJournal(const TempDir& dir, std::uint64_t record_count, std::uint64_t sequence = 1) {
  // The journal is made from the user file as it is on disk, so that file has to be written first.
  // Records 0, 1 and 2 are the ones with days to move, and the idle record 3 is left out. The
  // count of 4 matches the sound game's user file; any other count makes the journal disagree with
  // it.
  dir.Write("RANKWELL.JNL",
            ReferenceJournal(record_count, JournalEntriesOf(dir.Read("Quizet.usr"), {0, 1, 2}),
                             sequence));
}

TEST(ViewCheck, FindsEachProblemInAFixtureMadeToHaveIt) {
  const auto user_file_with = [](std::vector<UserSpec> extra) {
    std::vector<UserSpec> users = {{"Ann", {6, 6, 6, 6, 6, 6, 4}, {5, 5, 5, 5, 5, 5, 2}}};
    users.insert(users.end(), extra.begin(), extra.end());
    return UserFile(users);
  };
  const CheckCase cases[] = {
      {"settings missing", [](const TempDir& d) { std::filesystem::remove(d / "Quizet.Cfg"); },
       "Quizet.Cfg: missing; a run takes the defaults (listed with more than 30 answered)\n"},
      {"settings empty", [](const TempDir& d) { d.Write("Quizet.Cfg", {}); },
       "Quizet.Cfg: empty; a run takes the defaults (listed with more than 30 answered)\n"},
      {"settings short", [](const TempDir& d) { d.Write("Quizet.Cfg", Bytes(100, 7)); },
       "Quizet.Cfg: 100 bytes, shorter than its 236-byte record; a run stops with error 100\n"},
      {"settings of one byte", [](const TempDir& d) { d.Write("Quizet.Cfg", Bytes(1, 7)); },
       "Quizet.Cfg: 1 byte, shorter than its 236-byte record; a run stops with error 100\n"},
      {"settings a directory",
       [](const TempDir& d) {
         std::filesystem::remove(d / "Quizet.Cfg");
         std::filesystem::create_directory(d / "Quizet.Cfg");
       },
       "Quizet.Cfg: not a regular file; a run takes the defaults (listed with more than 30 "
       "answered)\n"},
      {"users missing", [](const TempDir& d) { std::filesystem::remove(d / "Quizet.usr"); },
       "Quizet.usr: missing; a run lists nobody and leaves the list as it is\n"},
      {"users empty",
       [](const TempDir& d) {
         d.Write("quizet.USR", {});
         std::filesystem::remove(d / "Quizet.usr");
       },
       "quizet.USR: empty; a run lists nobody and leaves the list as it is\n"},
      {"users a directory",
       [](const TempDir& d) {
         std::filesystem::remove(d / "Quizet.usr");
         std::filesystem::create_directory(d / "Quizet.usr");
       },
       "Quizet.usr: not a regular file; a run lists nobody and leaves the list as it is\n"},
      {"users partial tail",
       [&](const TempDir& d) {
         Bytes users = user_file_with({});
         users.resize(users.size() + 30, 1);
         d.Write("Quizet.usr", users);
       },
       "Quizet.usr: 515 bytes: 1 whole record and 30 bytes of a cut-short one; a run stops with "
       "error 100\n"},
      {"answered above asked",
       [&](const TempDir& d) {
         d.Write("Quizet.usr",
                 user_file_with({{kStrassePc, {5, 5, 5, 5, 5, 5, 10}, {5, 5, 5, 5, 5, 5, 11}},
                                 // the game's unused records and idle users are no finding
                                 {"*", {}, {9, 9, 9, 9, 9, 9, 9}},
                                 {"Idle", {}, {}}}));
       },
       "Quizet.usr: record 1 \"" + kStrasseUtf8 +
           "\": 41 answered but only 40 asked in the week\n"},
      {"asked zero",
       [&](const TempDir& d) {
         d.Write("Quizet.usr", user_file_with({{"Few", {}, {1, 0, 0, 0, 0, 0, 0}},
                                               {"Many", {}, {5, 5, 5, 5, 5, 5, 5}}}));
       },
       "Quizet.usr: record 1 \"Few\": 1 answered but none asked in the week\n"
       "Quizet.usr: record 2 \"Many\": 35 answered but none asked in the week; a run puts this "
       "user above every share\n"},
      {"categories missing", [](const TempDir& d) { std::filesystem::remove(d / "Quizet.DAT"); },
       "Quizet.DAT: note: missing; a run creates it with the default category\n" + kNotesOnly, 0},
      {"categories empty", [](const TempDir& d) { d.Write("Quizet.DAT", {}); },
       "Quizet.DAT: note: empty; a run replaces it with the default category\n" + kNotesOnly, 0},
      {"a note beside a problem does not pass",
       [](const TempDir& d) {
         std::filesystem::remove(d / "Quizet.DAT");
         d.Write("Quizet.Cfg", Bytes(1, 7));
       },
       "Quizet.Cfg: 1 byte, shorter than its 236-byte record; a run stops with error 100\n"
       "Quizet.DAT: note: missing; a run creates it with the default category\n"},
      {"categories short", [](const TempDir& d) { d.Write("Quizet.DAT", Bytes(500, 3)); },
       "Quizet.DAT: 500 bytes, shorter than its 910-byte record; a run stops with error 100\n"},
      {"lock held for hours",
       [](const TempDir& d) {
         d.Write("main.TMP", {});
         std::filesystem::last_write_time(d / "main.TMP",
                                          std::filesystem::file_time_type::clock::now() - 3h - 30s);
       },
       "main.TMP: the data lock is held, for 3 h 0 min; a run waits until it is removed\n"},
      {"lock that is a directory",
       [](const TempDir& d) { std::filesystem::create_directory(d / "Main.tmp"); },
       "Main.tmp: an entry of the data lock's name that is not a regular file; a run stops with "
       "error 005\n"},
      {"list partial tail",
       [](const TempDir& d) {
         Bytes list = d.Read("WEEKLY.DAT");
         list.resize(list.size() + 22);
         d.Write("WEEKLY.DAT", list);
       },
       "WEEKLY.DAT: note: 500 bytes: 2 whole entries and 22 bytes of a cut-short one\n" +
           kNotesOnly,
       0},
      {"list of one entry and one byte",
       [](const TempDir& d) {
         Bytes list = WeeklyEntryRecord("Ann", 40, 32);
         list.push_back(0);
         d.Write("WEEKLY.DAT", list);
       },
       "WEEKLY.DAT: note: 240 bytes: 1 whole entry and 1 byte of a cut-short one\n" + kNotesOnly,
       0},
      {"list out of order",
       [](const TempDir& d) {
         d.Write("WEEKLY.DAT",
                 ListFile({WeeklyEntryRecord("Ann", 40, 32), WeeklyEntryRecord("Bo", 40, 20),
                           WeeklyEntryRecord("Cy", 40, 30), WeeklyEntryRecord("Di", 40, 30),
                           WeeklyEntryRecord("Ed", 40, 31)}));
       },
       "WEEKLY.DAT: note: not in ranking order: place 3 \"Cy\" (30 of 40) ranks above place 2 "
       "\"Bo\" (20 of 40); 2 places are out of order\n" +
           kNotesOnly,
       0},
      {"equal entries in either order are in order",
       [](const TempDir& d) {
         d.Write("WEEKLY.DAT",
                 ListFile({WeeklyEntryRecord("Ann", 10, 5), WeeklyEntryRecord("Bo", 20, 10),
                           WeeklyEntryRecord("Cy", 20, 10)}));
       },
       "WEEKLY.DAT: note: not in ranking order: place 2 \"Bo\" (10 of 20) ranks above place 1 "
       "\"Ann\" (5 of 10); 1 place is out of order\n" +
           kNotesOnly,
       0},
      {"list entry with a damaged name and impossible counts",
       [](const TempDir& d) {
         Bytes list = d.Read("WEEKLY.DAT");
         list[239] = 45;
         Bytes third = WeeklyEntryRecord("Zed", 0xFFFFFFFF, 1);
         list.insert(list.end(), third.begin(), third.end());
         d.Write("WEEKLY.DAT", list);
       },
       "WEEKLY.DAT: note: place 2: a name of 45 characters, more than the 30 an entry holds\n"
       "WEEKLY.DAT: note: place 3 \"Zed\" (1 of 4294967295): counts no week can reach\n" +
           kNotesOnlyPlural,
       0},
      {"an unfinished roll", [&](const TempDir& d) { WriteJournal(d, 4); },
       "RANKWELL.JNL: an unfinished roll: a run stopped while it moved the windows of 3 users "
       "on; mend the cause and run the same command again: it finishes that roll first\n"},
      {"an incomplete journal",
       [&](const TempDir& d) {
         WriteJournal(d, 4);
         Bytes journal = d.Read("RANKWELL.JNL");
         journal.resize(journal.size() - 1);
         d.Write("RANKWELL.JNL", journal);
       },
       "RANKWELL.JNL: note: an incomplete roll journal: a run was stopped before its roll began, "
       "so no window moved; a run removes it\n" +
           kNotesOnly,
       0},
      {"a journal of a roll that is complete",
       [&](const TempDir& d) {
         d.Write("RANKWELL.DAY", RollRecordFile(3, DaysAfter(kTestNow, -1)));
         WriteJournal(d, 4, 3);
       },
       "The last roll-over was done on 2026-03-13 at 00:05:00: today's is not done.\n"
       "Roll-over 3: 2026-03-13 at 00:05:00\n"
       "RANKWELL.JNL: note: the journal of a roll-over that is complete (RANKWELL.DAY records "
       "it); a run removes it\n" +
           kNotesOnly,
       0},
      {"a damaged roll record",
       [](const TempDir& d) { d.Write("RANKWELL.DAY", Head(RollRecordFile(3), 27)); },
       "RANKWELL.DAY: the record of the last roll-over is damaged; a run takes it as absent, so "
       "that a run rolls even when today's roll-over is done, and writes it anew\n"},
      {"a directory of the roll record's name",
       [](const TempDir& d) { std::filesystem::create_directory(d / "RANKWELL.DAY"); },
       "RANKWELL.DAY: an entry named RANKWELL.DAY that is not a regular file (a directory, a "
       "pipe, a device) is in the way. Remove it; a run stops at it with Runtime error 005 at "
       "0016:0008, before it changes anything\n"},
      {"a roll record of today",
       [](const TempDir& d) { d.Write("RANKWELL.DAY", RollRecordFile(3, kTestNow)); },
       "The last roll-over was done on 2026-03-14 at 00:05:00: today's is done.\n"
       "Roll-over 3: 2026-03-14 at 00:05:00\n"
       "No problems found.\n",
       0},
      {"a roll record dated after today, with today's remembered",
       [](const TempDir& d) {
         d.Write("RANKWELL.DAY", RollRecordFile(4, DaysAfter(kTestNow, 1), {kTestNow}));
       },
       "The last roll-over was done on 2026-03-15 at 00:05:00, after today's date: today's is "
       "done.\n"
       "Roll-over 4: 2026-03-15 at 00:05:00\n"
       "Roll-over 3: 2026-03-14 at 00:05:00\n"
       "No problems found.\n",
       0},
      {"a journal of more users than the file holds", [&](const TempDir& d) { WriteJournal(d, 5); },
       "RANKWELL.JNL: an unfinished roll of 5 records, but the user file is shorter or missing "
       "(restored from a backup?); a run stops with error 100\n"},
      {"a directory of the journal's name",
       [](const TempDir& d) { std::filesystem::create_directory(d / "rankwell.jnl"); },
       "rankwell.jnl: an entry named rankwell.jnl that is not a regular file (a directory, a "
       "pipe, a device) is in the way. Remove it; a run stops at it with Runtime error 005 at "
       "0016:0007, before it changes anything\n"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteSoundGame(dir);
    c.spoil(dir);
    const RunResult result = RunViewAt(dir, {"check"}, kTestNow);
    EXPECT_EQ(result.exit_status, c.status);
    const bool recorded = std::filesystem::exists(dir / "RANKWELL.DAY");
    EXPECT_EQ(result.output, (recorded ? "" : kNoRollYet) + c.lines);
    EXPECT_EQ(result.error_output, "");
  }
}

// Past a number of findings of one kind, the rest are counted in one line of that kind, in the
// place of the first one left out; other kinds are not held back by them.
TEST(ViewCheck, FindingsOfOneKindAreCutAndCounted) {
  TempDir dir;
  WriteSoundGame(dir);
  std::vector<UserSpec> users;
  // The users are laid out so that one kind of finding is interrupted: records 0 to 22 have
  // answers but none asked, record 23 has more answered than asked, and records 24 and 25 are of
  // the first kind again. That makes 25 of the first kind, of which 20 are shown and 5 counted.
  for (int i = 0; i < 23; ++i)
    users.push_back({"Z" + std::to_string(i), {}, {1, 0, 0, 0, 0, 0, 0}});
  users.push_back({"Over", {1, 0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0, 0}});
  for (int i = 0; i < 2; ++i) users.push_back({"Y" + std::to_string(i), {}, {1, 0, 0, 0, 0, 0, 0}});
  dir.Write("Quizet.usr", UserFile(users));
  std::filesystem::remove(dir / "Quizet.DAT");
  std::string expected;
  // Only the first 20 are spelled out. The counting line stands where record 20 would have been,
  // ahead of record 23, although two of the five it counts come after that record.
  for (int i = 0; i < 20; ++i) {
    expected += "Quizet.usr: record " + std::to_string(i) + " \"Z" + std::to_string(i) +
                "\": 1 answered but none asked in the week\n";
  }
  expected +=
      "Quizet.usr: and 5 more like these, not shown\n"
      "Quizet.usr: record 23 \"Over\": 2 answered but only 1 asked in the week\n"
      "Quizet.DAT: note: missing; a run creates it with the default category\n";
  RunResult result = RunViewUnchanged(dir, {"check"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, kNoRollYet + expected);
  EXPECT_EQ(result.error_output, "");
  // The line that counts them is of their kind, with no record of its own.
  result = RunViewUnchanged(dir, {"check", "--format", "json"});
  // The 23 findings are 20 users, the counting line, the one with more answered than asked, and
  // the missing categories. Index 20, counted from zero, is therefore the counting line.
  EXPECT_EQ(PythonReads("import json,sys\n"
                        "f=json.load(open(sys.argv[1]))\n"
                        "print(len(f), json.dumps(f[20], sort_keys=True))",
                        result.output),
            "23 {\"file\": \"Quizet.usr\", \"message\": \"and 5 more like these, not shown\", "
            "\"place\": null, \"problem\": \"asked-zero\", \"record\": null, \"severity\": "
            "\"warning\"}\n");
}

// Record numbers count from 0 as in the user file, places from 1 as in the printed list, and
// whichever does not apply is null. The message leaves out the file's name, since that has a field
// of its own. Two warnings beside the note give status 1.
TEST(ViewCheck, JsonGivesTheFindingsAsData) {
  TempDir dir;
  WriteSoundGame(dir);
  std::filesystem::remove(dir / "Quizet.Cfg");
  dir.Write("Quizet.usr", UserFile({{"Ann", {6, 6, 6, 6, 6, 6, 4}, {5, 5, 5, 5, 5, 5, 2}},
                                    {kJuergenPc, {1, 0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0, 0}}}));
  dir.Write("WEEKLY.DAT",
            ListFile({WeeklyEntryRecord("Bo", 40, 20), WeeklyEntryRecord("Ann", 40, 32)}));
  const RunResult result = RunViewUnchanged(dir, {"check", "--format=json"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.error_output, "");
  EXPECT_EQ(CanonicalJson(result.output),
            "[{\"file\": \"Quizet.Cfg\", \"message\": \"missing; a run takes the defaults (listed "
            "with more than 30 answered)\", \"place\": null, \"problem\": \"settings-missing\", "
            "\"record\": null, \"severity\": \"warning\"}, "
            "{\"file\": \"Quizet.usr\", \"message\": \"record 1 \\\"J\\u00fcrgen K\\u00f6nig\\\": "
            "2 answered but only 1 asked in the week\", \"place\": null, \"problem\": "
            "\"answered-above-asked\", \"record\": 1, \"severity\": \"warning\"}, "
            "{\"file\": \"WEEKLY.DAT\", \"message\": \"not in ranking order: place 2 \\\"Ann\\\" "
            "(32 of 40) ranks above place 1 \\\"Bo\\\" (20 of 40); 1 place is out of order\", "
            "\"place\": 2, \"problem\": \"weekly-order\", \"record\": null, \"severity\": "
            "\"note\"}]\n");
}

// Nothing is wrong with the contents here; each finding is about a write that a run would attempt
// and fail. The directory comes last under the name "." because a run also has to create files in
// it, so its own mode matters besides those of the files.
TEST(ViewCheck, FilesARunCouldNotWriteAreFindings) {
  TempDir dir;
  WriteSoundGame(dir);
  for (const char* name : {"Quizet.Cfg", "Quizet.usr", "Quizet.DAT", "WEEKLY.DAT"}) {
    ::chmod((dir / name).c_str(), 0444);
  }
  ::chmod(dir.path().c_str(), 0555);
  RunOptions nobody;
  nobody.as_nobody = true;
  const RunResult result = RunViewUnchanged(dir, {"check"}, nobody);
  ::chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.error_output, "");
  EXPECT_EQ(result.output, kNoRollYet +
                               "Quizet.Cfg: cannot be written; a run stops with error 005\n"
                               "Quizet.usr: cannot be written; a run stops with error 005\n"
                               "Quizet.DAT: cannot be written; a run stops with error 005\n"
                               "WEEKLY.DAT: cannot be written; a run stops with error 005\n"
                               ".: the directory cannot be written; a run stops with error 005\n");
}

// Here the directory is open to everyone, so unlike the test before there is no finding about the
// directory itself. For the file that cannot even be read, the finding is about reading and does
// not add that it cannot be written. The viewer carries on with the other files.
TEST(ViewCheck, FileThatCannotBeReadIsAFinding) {
  TempDir dir;
  WriteSoundGame(dir);
  const auto before = dir.Snapshot();
  for (const char* name : {"Quizet.Cfg", "Quizet.DAT", "WEEKLY.DAT"}) {
    ::chmod((dir / name).c_str(), 0444);
  }
  ::chmod((dir / "Quizet.usr").c_str(), 0000);
  ::chmod(dir.path().c_str(), 0777);
  RunOptions nobody;
  nobody.as_nobody = true;
  const RunResult result = RunView(dir.path(), {"check"}, nobody);
  ::chmod((dir / "Quizet.usr").c_str(), 0644);  // so that a test run by its owner can read it
  EXPECT_EQ(dir.Snapshot(), before);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.error_output, "");
  EXPECT_EQ(result.output, kNoRollYet +
                               "Quizet.Cfg: cannot be written; a run stops with error 005\n"
                               "Quizet.usr: cannot be read (access denied); a run stops there too\n"
                               "Quizet.DAT: cannot be written; a run stops with error 005\n"
                               "WEEKLY.DAT: cannot be written; a run stops with error 005\n");
}

// --- user --------------------------------------------------------------------------------------

TEST(ViewUser, ShowsTheWindowOldestFirstAndThePlaceInTheList) {
  TempDir dir;
  WriteSoundGame(dir);
  const std::string expected =
      kJuergenUtf8 +
      ", record 0 of Quizet.usr\n"
      "Day          Asked  Answered\n"
      "1 (oldest)      10         8\n"
      "2               10         8\n"
      "3               10         8\n"
      "4               10         8\n"
      "5               10         8\n"
      "6                5         3\n"
      "7 (current)      5         2\n"
      "Week            60        45\n"
      "A run now would list this user: 45 answered, more than 30.\n"
      "In the week's list in WEEKLY.DAT at place 2 of 2 (45 answered of 60 asked).\n";
  // The second spelling has the case of its plain letters reversed, while ü and ö stay as they
  // are. The heading shows the name as the file stores it, not as it was typed, so both spellings
  // give the same output.
  for (const std::string& typed : {kJuergenUtf8, std::string("j\xC3\xBCRGEN k\xC3\xB6NIG")}) {
    const RunResult result = RunViewUnchanged(dir, {"user", typed});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(result.error_output, "");
  }
}

// Two records differ only in letter case. "Ann" is an exact spelling and shows record 0 alone;
// "ANN" is the spelling of neither, so both are shown with an empty line between them. Not being
// in the list, or having no list at all, is information and not a failure, so the status stays 0.
TEST(ViewUser, UserOutsideTheList) {
  TempDir dir;
  dir.Write("Quizet.Cfg", SettingsRecord(30));
  dir.Write("Quizet.usr", UserFile({{"Ann", {1, 2, 3, 4, 5, 6, 7}, {1, 1, 1, 1, 1, 1, 1}},
                                    {"ann", {0, 0, 0, 0, 0, 0, 9}, {0, 0, 0, 0, 0, 0, 9}}}));
  const std::string ann_window =
      "Day          Asked  Answered\n"
      "1 (oldest)       1         1\n"
      "2                2         1\n"
      "3                3         1\n"
      "4                4         1\n"
      "5                5         1\n"
      "6                6         1\n"
      "7 (current)      7         1\n"
      "Week            28         7\n"
      "A run now would not list this user: 7 answered, not more than 30.\n";
  RunResult result = RunViewUnchanged(dir, {"user", "Ann"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, "Ann, record 0 of Quizet.usr\n" + ann_window +
                               "Not in the week's list: there is no WEEKLY.DAT.\n");

  dir.Write("WEEKLY.DAT", ListFile({WeeklyEntryRecord("Bob", 40, 32)}));
  result = RunViewUnchanged(dir, {"user", "Ann"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, "Ann, record 0 of Quizet.usr\n" + ann_window +
                               "Not in the week's list in WEEKLY.DAT.\n");

  // With no exact spelling, every record that matches ignoring case is shown.
  result = RunViewUnchanged(dir, {"user", "ANN"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, "Ann, record 0 of Quizet.usr\n" + ann_window +
                               "Not in the week's list in WEEKLY.DAT.\n"
                               "\n"
                               "ann, record 1 of Quizet.usr\n"
                               "Day          Asked  Answered\n"
                               "1 (oldest)       0         0\n"
                               "2                0         0\n"
                               "3                0         0\n"
                               "4                0         0\n"
                               "5                0         0\n"
                               "6                0         0\n"
                               "7 (current)      9         9\n"
                               "Week             9         9\n"
                               "A run now would not list this user: 9 answered, not more than 30.\n"
                               "Not in the week's list in WEEKLY.DAT.\n");
}

// The name has 44 characters, and an entry of the list holds 30, so the list has only its first
// part. The viewer has to cut the user's name in the same way before it compares, or it would
// report the user as not listed. The limit of 0 gives the text "more than 0".
TEST(ViewUser, LongNameIsFoundInTheListUnderItsCutName) {
  TempDir dir;
  const std::string name = "A name that is longer than thirty characters";
  dir.Write("Quizet.usr",
            UserFile({{"Other", {}, {}}, {name, {9, 9, 9, 9, 9, 9, 9}, {8, 8, 8, 8, 8, 8, 8}}}));
  dir.Write("Quizet.Cfg", SettingsRecord(0));
  dir.Write("WEEKLY.DAT",
            ListFile({WeeklyEntryRecord("Someone", 10, 9), WeeklyEntryRecord(name, 63, 56)}));
  const RunResult result = RunViewUnchanged(dir, {"user", name});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, name +
                               ", record 1 of Quizet.usr\n"
                               "Day          Asked  Answered\n"
                               "1 (oldest)       9         8\n"
                               "2                9         8\n"
                               "3                9         8\n"
                               "4                9         8\n"
                               "5                9         8\n"
                               "6                9         8\n"
                               "7 (current)      9         8\n"
                               "Week            63        56\n"
                               "A run now would list this user: 56 answered, more than 0.\n"
                               "In the week's list in WEEKLY.DAT at place 2 of 2 (56 answered "
                               "of 63 asked).\n");
}

// The game stores some names with trailing spaces, which the list's table does not show: a name
// typed as the table shows it finds them, but never where an exact spelling exists.
TEST(ViewUser, TrailingSpacesCountOnlyWhenNoNameIsSpelledExactlySo) {
  TempDir dir;
  dir.Write("Quizet.usr", UserFile({{"Wim ", {}, {}},
                                    {"Wim Quizmaster", {}, {}},
                                    {"wim", {}, {}},
                                    {"Greta  ", {}, {}},
                                    {"Lars", {}, {}},
                                    {" Lars", {}, {}}}));
  struct Case {
    std::string typed;
    std::vector<int> records;  // the records shown, in the file's order
  };
  // "Wim" is nobody's exact name, so "Wim " and "wim" both match, while "Wim " typed with its
  // space is exact and shows record 0 alone. Spaces in front always count here: " Lars" is not
  // found as "Lars". "Wim Q" is only the beginning of a name, which shows no record.
  const Case cases[] = {
      {"Wim", {0, 2}}, {"Wim ", {0}}, {"WIM  ", {0, 2}}, {"Greta", {3}},
      {"greta ", {3}}, {"Lars", {4}}, {"Wim Q", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("typed \"" + c.typed + "\"");
    const RunResult result = RunViewUnchanged(dir, {"user", c.typed});
    std::vector<int> shown;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
      const auto at = line.find(", record ");
      // The marker ", record " is 9 characters long, so the number starts at position at + 9, and
      // stoi stops at the space after it. Reading the numbers back keeps the test independent of
      // the windows that are printed below each heading.
      if (at != std::string::npos) shown.push_back(std::stoi(line.substr(at + 9)));
    }
    EXPECT_EQ(shown, c.records);
    EXPECT_EQ(result.exit_status, c.records.empty() ? 1 : 0);
  }
}

// Without a user file there is nothing to search, which is status 2. With the file there but no
// such name in it, the search itself worked, and the status is 1.
TEST(ViewUser, UnknownUserAndMissingUserFile) {
  TempDir dir;
  RunResult result = RunViewUnchanged(dir, {"user", "Ann"});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error_output, "rankwell-view: there is no user file Quizet.usr in .\n");

  dir.Write("Quizet.usr", UserFile({{"Ann", {}, {}}}));
  result = RunViewUnchanged(dir, {"user", "Anna"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error_output, "rankwell-view: no user named \"Anna\" in Quizet.usr\n");
}

// Without any match, the names that begin with what was typed (in either case, trailing spaces
// left out) are listed, so that "rosa" leads to the two Rosas; a name that matches loosely hides
// them, since it is shown itself.
TEST(ViewUser, NamesThatBeginSoAreListedWhenNoneMatches) {
  TempDir dir;
  dir.Write("Quizet.usr", UserFile({{"Rosa the Bold", {}, {}},
                                    {"Ann", {}, {}},
                                    {"ROSALIND  ", {}, {}},
                                    {" Rosa", {}, {}},
                                    {"Ros", {}, {}}}));
  struct Case {
    std::string typed;
    std::string error_output;
  };
  // "rosa" lists records 0 and 2, but not " Rosa" with its space in front. "Rosalinde" is longer
  // than any stored name, and "osa" stands only inside one, so neither gets suggestions. A lone
  // space gets none either; with trailing spaces left out it would otherwise be the beginning of
  // every name.
  const Case cases[] = {
      {"rosa",
       "rankwell-view: no user named \"rosa\" in Quizet.usr; names that begin so:\n"
       "  \"Rosa the Bold\", record 0\n"
       "  \"ROSALIND  \", record 2\n"},
      {"rosali ",
       "rankwell-view: no user named \"rosali \" in Quizet.usr; names that begin so:\n"
       "  \"ROSALIND  \", record 2\n"},
      {"Rosalinde", "rankwell-view: no user named \"Rosalinde\" in Quizet.usr\n"},
      {"osa", "rankwell-view: no user named \"osa\" in Quizet.usr\n"},
      {" ", "rankwell-view: no user named \" \" in Quizet.usr\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("typed \"" + c.typed + "\"");
    const RunResult result = RunViewUnchanged(dir, {"user", c.typed});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.error_output, c.error_output);
  }
  // "ros" is a name of its own, in another case: shown, and the Rosas not listed.
  const RunResult result = RunViewUnchanged(dir, {"user", "ROS"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output.rfind("Ros, record 4 of Quizet.usr\n", 0), 0u) << result.output;
  EXPECT_EQ(result.error_output, "");
}

// All 25 names begin with the word typed. The first 10 are listed in the order of the file, and
// the other 15 are only counted, so a short word in a large user file does not flood the terminal.
TEST(ViewUser, ListOfNamesThatBeginSoIsCut) {
  TempDir dir;
  std::vector<UserSpec> users;
  for (int i = 0; i < 25; ++i) users.push_back({"Player " + std::to_string(i), {}, {}});
  dir.Write("Quizet.usr", UserFile(users));
  const RunResult result = RunViewUnchanged(dir, {"user", "player"});
  EXPECT_EQ(result.exit_status, 1);
  std::string expected =
      "rankwell-view: no user named \"player\" in Quizet.usr; names that begin so:\n";
  for (int i = 0; i < 10; ++i) {
    expected += "  \"Player " + std::to_string(i) + "\", record " + std::to_string(i) + "\n";
  }
  EXPECT_EQ(result.error_output, expected + "  and 15 more\n");
}

// On files that a run would stop on, the user's window is shown as the file has it, and in
// place of whether a run would list the user comes what it would stop with.
TEST(ViewUser, SaysSoWhereARunWouldStop) {
  // Ann is record 1 of the sound game, and her window has to come out the same in every case
  // below. Only the line after it, which says what a run would do, differs.
  const std::string window_of_ann =
      "Ann, record 1 of Quizet.usr\n"
      "Day          Asked  Answered\n"
      "1 (oldest)       6         5\n"
      "2                6         5\n"
      "3                6         5\n"
      "4                6         5\n"
      "5                6         5\n"
      "6                6         5\n"
      "7 (current)      4         2\n"
      "Week            40        32\n";
  const std::string listed =
      "In the week's list in WEEKLY.DAT at place 1 of 2 (32 answered of 40 asked).\n";
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> spoil;
    std::string verdict;
    bool as_nobody = false;
  };
  // In the last case the settings are made writable for everyone first. Otherwise they would be
  // the first file that the run could not write, and the verdict would name Quizet.Cfg as in the
  // case before. Both of these cases open the directory to others, so that the unprivileged viewer
  // can get in at all.
  const Case cases[] = {
      {"sound", [](const TempDir&) {},
       "A run now would list this user: 32 answered, more than 30.\n"},
      {"user file cut short",
       [](const TempDir& d) {
         Bytes users = d.Read("Quizet.usr");
         users.resize(users.size() + 100, 0);
         d.Write("Quizet.usr", users);
       },
       "A run now would stop with error 100: Quizet.usr ends in the middle of a record, after 4 "
       "whole ones; rankwell-view check says more.\n"},
      {"settings cut short", [](const TempDir& d) { d.Write("Quizet.Cfg", Bytes(100, 0)); },
       "A run now would stop with error 100: Quizet.Cfg is shorter than its 236-byte record; "
       "rankwell-view check says more.\n"},
      {"empty settings are the defaults", [](const TempDir& d) { d.Write("Quizet.Cfg", {}); },
       "A run now would list this user: 32 answered, more than 30.\n"},
      {"read-only settings",
       [](const TempDir& d) {
         ::chmod(d.path().c_str(), 0755);
         ::chmod((d / "Quizet.Cfg").c_str(), 0444);
       },
       "A run now would stop with error 005: Quizet.Cfg cannot be written (access denied); "
       "rankwell-view check says more.\n",
       true},
      {"read-only user file",
       [](const TempDir& d) {
         ::chmod(d.path().c_str(), 0755);
         ::chmod((d / "Quizet.Cfg").c_str(), 0666);
         ::chmod((d / "Quizet.usr").c_str(), 0444);
       },
       "A run now would stop with error 005: Quizet.usr cannot be written (access denied); "
       "rankwell-view check says more.\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteSoundGame(dir);
    c.spoil(dir);
    RunOptions options;
    options.as_nobody = c.as_nobody;
    const RunResult result = RunViewUnchanged(dir, {"user", "Ann"}, options);
    // The status is 0 even where a run would stop: the user was found and shown, and judging the
    // files is the business of check.
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, window_of_ann + c.verdict + listed);
    EXPECT_EQ(result.error_output, "");
  }
}

// --- pieces ------------------------------------------------------------------------------------

TEST(ViewText, CsvFieldQuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string in, out;
  };
  // CsvField keeps line breaks and only puts quotes around them. In the output of the list command
  // a name's control characters are already replaced, so these quotes do not appear there. An
  // empty string stays empty and gets no quotes.
  const Case cases[] = {{"plain", "plain"},
                        {"a,b", "\"a,b\""},
                        {"say \"hi\"", "\"say \"\"hi\"\"\""},
                        {"two\nlines", "\"two\nlines\""},
                        {"cr\r", "\"cr\r\""},
                        {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(view::CsvField(c.in), c.out) << c.in;
}

// Python's own cp437 table serves as the reference, so no second table has to be kept here. The
// script works on bytes at both ends, through 'rb' and stdout.buffer; text mode would bring in the
// locale's encoding and could change line ends.
TEST(ViewText, EveryByteOfCodePage437BecomesTheCharacterPythonKnowsItAs) {
  std::string all_bytes;
  // The counter is an int so that the loop can reach 256 and stop; an unsigned char would wrap to
  // 0 after 255 and never end. Byte 0 is included, which std::string holds like any other.
  for (int value = 0; value < 256; ++value) all_bytes += static_cast<char>(value);
  const auto encoding = platform::OpenPcTextEncoding();
  ASSERT_NE(encoding, nullptr);
  const std::string expected = PythonReads(
      "import sys\n"
      "sys.stdout.buffer.write(open(sys.argv[1], 'rb').read().decode('cp437').encode('utf-8'))",
      all_bytes);
  EXPECT_EQ(encoding->PcToUtf8(all_bytes), expected);
}

// At most two units are shown, and what is left over is dropped, not rounded: 3599 seconds are 59
// min, and 90000 seconds, 25 hours, are 1 d 1 h. A negative age, from a file dated in the future,
// reads as 0 s.
TEST(ViewText, LockAgeInTheLargestUnitsThatFit) {
  struct Case {
    std::chrono::seconds age;
    const char* text;
  };
  const Case cases[] = {
      {-5s, "0 s"},       {0s, "0 s"},          {59s, "59 s"},           {60s, "1 min"},
      {3599s, "59 min"},  {3600s, "1 h 0 min"}, {86399s, "23 h 59 min"}, {86400s, "1 d 0 h"},
      {90000s, "1 d 1 h"}};
  for (const Case& c : cases) EXPECT_EQ(view::AgeText(c.age), c.text) << c.age.count();
}

// Run by root in a directory of the game's user, the viewer reads with that user's rights: a link
// that user planted to a file of root's shows nothing of it.
TEST(ViewFiles, RunByRootItReadsWithTheDirectoryOwnersRights) {
  // Only root can give a directory to another user and still read everything itself, so under any
  // other account there is nothing to test here.
  if (::geteuid() != 0) GTEST_SKIP() << "a viewer run as root needs root";
  constexpr uid_t kNobody = 65534;
  TempDir secret;
  ::chmod(secret.path().c_str(), 0755);
  // The directory of these files can be entered by anyone, and the files themselves are readable
  // by root alone. What stops the viewer is thus the mode of the file at the end of the link and
  // not the path to it.
  secret.Write("list", ListFile({WeeklyEntryRecord("Secret", 60, 45)}));
  secret.Write("users", UserFile({{"Ann", {1, 1, 1, 1, 1, 1, 1}, {9, 9, 9, 9, 9, 9, 9}}}));
  ::chmod((secret / "list").c_str(), 0600);
  ::chmod((secret / "users").c_str(), 0600);
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNobody), 0);
  for (const char* name : {"WEEKLY.DAT", "Quizet.usr"}) {
    const std::string target = secret / (std::string(name) == "WEEKLY.DAT" ? "list" : "users");
    ASSERT_EQ(::symlink(target.c_str(), (dir / name).c_str()), 0);
    // lchown changes the owner of the link itself. chown would follow it and hand root's file to
    // the other user, who could then read it, and the test would show nothing.
    ASSERT_EQ(::lchown((dir / name).c_str(), kNobody, kNobody), 0);
  }
  struct Case {
    std::vector<std::string> arguments;
    int status;
  };
  // For list and user the unreadable file is the whole task, so they end with status 2. Check
  // reports it as a finding among others, with status 1, on standard output, which is why the text
  // "access denied" is looked for in both outputs below.
  const Case cases[] = {{{}, 2}, {{"--format", "csv"}, 2}, {{"check"}, 1}, {{"user", "Ann"}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "list" : c.arguments.front());
    const RunResult result = RunViewUnchanged(dir, c.arguments);
    EXPECT_EQ(result.exit_status, c.status) << result.error_output;
    EXPECT_EQ(result.output.find("Secret"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Ann"), std::string::npos) << result.output;
    EXPECT_TRUE(result.output.find("access denied") != std::string::npos ||
                result.error_output.find("access denied") != std::string::npos)
        << result.output << result.error_output;
  }
  // And in a directory of root's that others may write, it reads nothing.
  TempDir open;
  open.Write("WEEKLY.DAT", ListFile({WeeklyEntryRecord("Ann", 60, 45)}));
  ::chmod(open.path().c_str(), 0777);
  // The list itself is sound, and root could read it, so the refusal comes from the owner and mode
  // of the directory alone. It comes before anything is shown.
  const RunResult result = RunViewUnchanged(open, {});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error_output,
            "rankwell-view: the directory . belongs to root and its group or "
            "others may write it; run as root, the viewer does not read it\n");
}

// Run as root in such a directory on a file system that keeps no owners, the viewer says how to
// mount it, since chmod and chown cannot mend it there; elsewhere its words stay as they were.
TEST(ViewFiles, RootRefusedOnAFileSystemWithoutOwnersSaysHowToMountIt) {
  struct Case {
    platform::FileSystemFamily family;
    const char* type;
    std::string more;  // after the refusal
  };
  const Case cases[] = {
      {platform::FileSystemFamily::kExfat, "exfat",
       ". It is on an exFAT volume (exfat), where every file has the owner and permission bits "
       "that the mount gives it: mount it for the game's user, with the options uid= and gid= "
       "of that user and umask=022"},
      {platform::FileSystemFamily::kShare, "cifs",
       ". It is on an SMB share (cifs), where every file has the owner and permission bits that "
       "the mount gives it: mount it for the game's user, with the options uid= and gid= of "
       "that user, file_mode=0644 and dir_mode=0755"},
      {platform::FileSystemFamily::kUnknown, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    MemoryFileSystem memory;
    memory.AddFile("WEEKLY.DAT", WeeklyEntryRecord("Ann", 60, 45));
    memory.administrator = true;
    memory.directory_mode = 0777;
    memory.kind = {c.family, c.type};
    MemoryProcess process(memory);
    FakeClock clock;
    const std::unique_ptr<platform::TextEncoding> encoding = platform::OpenPcTextEncoding();
    const view::ViewPlatform platform{
        [&](const std::string&) { return std::make_unique<platform::ReadOnlyFileSystem>(memory); },
        encoding.get(), [] { return std::make_unique<platform::PosixFileSystem>("."); }, &clock,
        &process};
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(view::ViewMain(platform, {"-C", "/srv/quizet"}, out, err), 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(),
              "rankwell-view: the directory /srv/quizet belongs to root and its group or others "
              "may write it; run as root, the viewer does not read it" +
                  c.more + "\n");
    EXPECT_FALSE(memory.identity_taken.has_value());
  }
}

TEST(ViewFiles, TheViewersFileSystemRefusesEveryChange) {
  TempDir dir;
  dir.Write("WEEKLY.DAT", WeeklyEntryRecord("Ann", 40, 32));
  const auto before = dir.Snapshot();
  platform::PosixFileSystem posix(dir.path());
  // This constructor takes a reference and RunViewAt's a unique_ptr. Here the underlying file
  // system stays with the test, so it has to be declared first and outlive the wrapper.
  platform::ReadOnlyFileSystem files(posix);

  std::vector<std::string> names;
  ASSERT_TRUE(files.ListDirectory(".", names).ok());
  EXPECT_EQ(names, std::vector<std::string>{"WEEKLY.DAT"});

  std::unique_ptr<platform::File> file;
  ASSERT_TRUE(files.OpenExisting("WEEKLY.DAT", file).ok());
  std::uint8_t byte = 0;
  // The odd starting value shows that the calls set the count themselves: 1 after the read, and 0
  // after the refused write.
  std::size_t transferred = 99;
  EXPECT_TRUE(file->ReadAt(1, &byte, 1, transferred).ok());
  EXPECT_EQ(transferred, 1u);
  // The read is at offset 1 because byte 0 of an entry holds the length of the name; the name's
  // first letter follows it.
  EXPECT_EQ(byte, 'A');
  EXPECT_FALSE(file->WriteAt(0, &byte, 1, transferred).ok());
  EXPECT_EQ(transferred, 0u);
  EXPECT_FALSE(file->SetMode(0600).ok());
  EXPECT_TRUE(file->Close().ok());

  std::unique_ptr<platform::File> created;
  EXPECT_FALSE(files.CreateExclusive("Main.Tmp", 0666, created).ok());
  EXPECT_EQ(created, nullptr);
  EXPECT_FALSE(files.Rename("WEEKLY.DAT", "OTHER.DAT").ok());
  EXPECT_FALSE(files.Remove("WEEKLY.DAT").ok());
  EXPECT_EQ(dir.Snapshot(), before);
}

// A FIFO where a game file belongs would hold an open for reading until a writer came, and a
// terminal would become the viewer's own; the viewer opens neither way.
// Only a regular file is ever opened: a pipe (or a device) of a game file's name is refused at
// once, never waited on.
TEST(ViewFiles, AFifoOfAGameFilesNameIsRefusedWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "WEEKLY.DAT").c_str(), 0644), 0);
  platform::PosixFileSystem posix(dir.path());
  platform::ReadOnlyFileSystem files(posix);
  std::unique_ptr<platform::File> file;
  // The open runs in a thread of its own, so that the test can give up on it after 10 seconds
  // instead of hanging. The file pointer is declared before the future and is therefore still
  // there for as long as the thread may write to it.
  auto opened =
      std::async(std::launch::async, [&] { return files.OpenExisting("WEEKLY.DAT", file).ok(); });
  if (opened.wait_for(10s) != std::future_status::ready) {
    ADD_FAILURE() << "the open waits for a writer";
    // Opening the other end for writing is what releases a reader that is stuck in its open.
    // Without it the test could not finish after the failure, since the destructor of a future
    // from std::async waits for its thread.
    const int writer = ::open((dir / "WEEKLY.DAT").c_str(), O_WRONLY);  // lets it go
    opened.wait();
    ::close(writer);
    return;
  }
  EXPECT_FALSE(opened.get());
  EXPECT_EQ(file, nullptr);
}

// The age is allowed anywhere from 50 up to 51 hours, as time passes between setting the file's
// date and asking for it. A name that does not exist is reported as a failure, not as an age of
// zero.
TEST(ViewFiles, LockAgeComesFromTheModificationTime) {
  TempDir dir;
  dir.Write("Main.tmp", {});
  std::filesystem::last_write_time(dir / "Main.tmp",
                                   std::filesystem::file_time_type::clock::now() - 50h);
  platform::PosixFileSystem posix(dir.path());
  platform::ReadOnlyFileSystem files(posix);
  std::chrono::seconds age{};
  ASSERT_TRUE(files.TimeSinceModified("Main.tmp", age).ok());
  EXPECT_GE(age, 50h);
  EXPECT_LT(age, 51h);
  EXPECT_FALSE(files.TimeSinceModified("absent", age).ok());
}

}  // namespace
}  // namespace rankwell::testing
