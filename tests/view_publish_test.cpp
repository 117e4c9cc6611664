// rankwell-view's published forms end to end: the web page, the BBS bulletin and --output, which
// puts either (or any other format) in place of a file outside the game directory, whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "io/crc32.h"
#include "platform/text_encoding.h"
#include "support/fake_clock.h"
#include "support/game_dir.h"
#include "toplist/kept_places.h"
#include "toplist/weekly_file.h"

namespace rankwell::testing {
namespace {

// Three bytes long in UTF-8, so text built from copies of it has to be cut at multiples of its
// size and not by a count of characters.
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The options are taken by value and their program is overwritten here, so a caller's own choice
// of program is lost while its other settings, such as the umask or the file-size limit, reach the
// run.
RunResult RunView(const std::string& directory, const std::vector<std::string>& arguments,
                  RunOptions options = {}) {
  options.program = RANKWELL_VIEW_BINARY_PATH;
  return RunRankwell(directory, arguments, options);
}

// Copies byte for byte, NUL bytes included, so comparing the result compares the whole file and
// not the part before the first zero.
std::string AsText(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Looks at the effective user, which is the one that decides whether chown succeeds. Tests that
// hand files to another user skip themselves or those steps when this is false.
bool RunsAsRoot() {
  return ::geteuid() == 0;
}

// Permission bits, owner and group of one path. The mode holds no file type, so it can be compared
// with plain values such as 0644.
struct FileStatus {
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
};

// Uses lstat, so a link is reported as itself and not as its target. The mask 07777 drops the file
// type and keeps the permission, set-id and sticky bits. When lstat fails the expectation is
// recorded and the zeroed structure still gives a defined result.
FileStatus StatusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return {static_cast<mode_t>(status.st_mode & 07777), status.st_uid, status.st_gid};
}

// The sample game directory as an operator has it after the night's run, which began at
// kTestNow.
void CopySampleAfterARun(const TempDir& game) {
  // Goes through the top level of the sample and copies each entry under its own file name. The
  // copy is what gets changed by the run, so the sample in the source tree stays as it is for the
  // next test.
  for (const auto& entry :
       std::filesystem::directory_iterator(RANKWELL_SOURCE_DIR "/sample/game")) {
    game.Write(entry.path().filename().string(), ReadFileBytes(entry.path().string()));
  }
  // The time must be in the environment before the program starts. The last argument of 1 replaces
  // a value that an earlier test of this process may have left there.
  ASSERT_EQ(::setenv("RANKWELL_TEST_NOW", FormatLocalTime(kTestNow).c_str(), 1), 0);
  RunOptions fixed_clock;
  fixed_clock.program = RANKWELL_FIXED_CLOCK_BINARY_PATH;
  const RunResult run = RunRankwell(game.path(), {}, fixed_clock);
  // Fatal assertions compile only in functions that return void, which is why this helper and the
  // others that use them hand back nothing. They leave the helper itself, not the test that called
  // it.
  ASSERT_EQ(run.exit_status, 0) << run.output << run.error_output;
}

// The same after the next night's run too, the game played between them as the page's picture
// shows it (tests/page/render_page.py): the last listed climbs and another user enters the list
// at its top.
void CopySampleAfterTwoNights(const TempDir& game) {
  CopySampleAfterARun(game);
  game.Write("Quizet.usr", WithPlays(game.Read("Quizet.usr"), {{16, 40, 40}, {5, 30, 29}}));
  const RunResult run = RunRankwell(game.path(), {}, At({2026, 3, 15, 0, 5, 0}));
  ASSERT_EQ(run.exit_status, 0) << run.output << run.error_output;
}

// The order of the entries matters: the tests expect the first one at place 1, the second at place
// 2 and so on.
Bytes ListFile(const std::vector<Bytes>& entries) {
  return Concat(entries);
}

// Parses a page with python3's HTML parser and prints what a reader gets from it: every element
// and attribute that occurs, the text of each cell of the table's body row by row (the bar's
// width last), and the text outside the table.
const char* const kReadPage = R"(
import html.parser, sys
class Reader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags, self.attributes, self.rows, self.styles = set(), set(), [], []
        self.in_body = self.in_cell = self.in_style = False
        self.text = ''
    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        self.attributes.update(name for name, _ in attrs)
        if tag == 'tbody': self.in_body = True
        elif tag == 'tr' and self.in_body: self.rows.append([])
        elif tag == 'td' and self.in_body: self.rows[-1].append(''); self.in_cell = True
        elif tag == 'style': self.in_style = True
        if tag == 'span' and dict(attrs).get('style'): self.bar = dict(attrs)['style']
    def handle_endtag(self, tag):
        if tag == 'tbody': self.in_body = False
        elif tag == 'td': self.in_cell = False
        elif tag == 'tr' and self.in_body: self.rows[-1].append(self.bar)
        elif tag == 'style': self.in_style = False
    def handle_data(self, data):
        if self.in_style: self.styles.append(data)
        elif self.in_cell: self.rows[-1][-1] += data
        elif not self.in_body: self.text += ' ' + data
reader = Reader()
reader.feed(open(sys.argv[1], encoding='utf-8', errors='strict').read())
reader.close()
)";

// What python3 makes of `script` run on a file that holds `input`.
std::string PythonReads(const std::string& script, const std::string& input) {
  // The scratch directory is where python starts, so the bare name "input" finds the file. With
  // -c, the argument after the script is sys.argv[1], which is what the script opens. A script
  // that raises ends with a status other than 0, so a page that isn't strict UTF-8 fails the
  // expectation below.
  TempDir scratch;
  scratch.Write("input", Text(input));
  RunOptions options;
  options.program = "/usr/bin/python3";
  const RunResult result = RunRankwell(scratch.path(), {"-c", script, "input"}, options);
  EXPECT_EQ(result.exit_status, 0) << result.error_output;
  return result.output;
}

// A row of the page's table as the parser gives it.
struct PageRow {
  std::string place, name, answered, asked, share, bar_style;
  std::string move = {};  // the movement's cell, where it is known
  bool operator==(const PageRow& other) const {
    return place == other.place && name == other.name && answered == other.answered &&
           asked == other.asked && share == other.share && bar_style == other.bar_style;
  }
};

// GoogleTest finds this operator by argument-dependent lookup and prints rows with it; without it
// a failed comparison would show the bytes of the strings' objects.
std::ostream& operator<<(std::ostream& out, const PageRow& row) {
  return out << '[' << row.place << '|' << row.name << '|' << row.answered << '|' << row.asked
             << '|' << row.share << '|' << row.bar_style << ']';
}

// Tags and attributes are sets, so they tell what occurs in the page but not how often or where.
// The text has its runs of white space folded to single spaces, while the cells in the rows keep
// theirs.
struct ReadPage {
  std::set<std::string> tags, attributes;
  std::vector<PageRow> rows;
  std::string style, text;
};

// The parser's JSON, taken apart by python again into one line per item, so that this side needs
// no JSON reader of its own.
ReadPage ReadBack(const std::string& page) {
  const std::string lines =
      PythonReads(std::string(kReadPage) +
                      "\nimport base64\n"
                      "def out(kind, *values):\n"
                      "    print(kind, *[base64.b16encode(v.encode('utf-8')).decode() or '-' for v "
                      "in values])\n"
                      "for t in reader.tags: out('tag', t)\n"
                      "for a in reader.attributes: out('attribute', a)\n"
                      "for r in reader.rows: out('row', *r)\n"
                      "out('style', ''.join(reader.styles))\n"
                      "out('text', ' '.join(reader.text.split()))\n",
                  page);
  const auto decode = [](const std::string& hex) {
    std::string text;
    if (hex == "-") return text;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return text;
  };
  ReadPage read;
  std::istringstream in(lines);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    std::vector<std::string> values;
    for (std::string word; words >> word;) values.push_back(decode(word));
    if (kind == "tag") read.tags.insert(values.at(0));
    if (kind == "attribute") read.attributes.insert(values.at(0));
    if (kind == "style") read.style = values.at(0);
    if (kind == "text") read.text = values.at(0);
    if (kind == "row") {
      // A row has a cell of the movement after the place where it is known, set apart here.
      std::string move;
      if (values.size() == 7) {
        move = values[1];
        values.erase(values.begin() + 1);
      }
      EXPECT_EQ(values.size(), 6u) << line;
      values.resize(6);
      read.rows.push_back({values[0], values[1], values[2], values[3], values[4], values[5], move});
    }
  }
  return read;
}

// The bulletin's lines as a caller's screen shows them, escape sequences taken out, after the
// checks that hold for every bulletin: every line ends in CR LF and resets the colour, only
// colour sequences (SGR) and no other control byte occur, no line is wider than 79 columns, and
// the end-of-file mark closes the file.
std::vector<std::string> ScreenLines(const std::string& bulletin) {
  // Returns a value, so its checks are expectations that record a failure and go on. After a break
  // in the format the caller gets the lines read so far, which is why callers compare the number
  // of lines before they index them.
  std::vector<std::string> lines;
  const std::string end = "\x1b[0m\r\n\x1a";
  EXPECT_GE(bulletin.size(), end.size());
  if (bulletin.size() < end.size()) return lines;
  EXPECT_EQ(bulletin.substr(bulletin.size() - end.size()), end);
  // Takes off the end-of-file mark alone. The body then ends with the last CR LF, so the loop
  // finishes with the start exactly at its end instead of finding a last piece without a line end.
  const std::string body = bulletin.substr(0, bulletin.size() - 1);
  std::size_t start = 0;
  while (start < body.size()) {
    const std::size_t crlf = body.find("\r\n", start);
    EXPECT_NE(crlf, std::string::npos) << "a line without CR LF at byte " << start;
    if (crlf == std::string::npos) break;
    const std::string raw = body.substr(start, crlf - start);
    // The reset is four bytes, ESC [ 0 m, and closes a blank line too, so even an empty line has
    // at least this length.
    EXPECT_GE(raw.size(), 4u);
    EXPECT_EQ(raw.substr(raw.size() - 4), "\x1b[0m") << "a line that keeps its colour: " << raw;
    std::string shown;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // Made unsigned before it is compared: where char is signed, the high bytes of code page 437
      // would be negative and would count as control bytes below 0x20.
      const auto byte = static_cast<unsigned char>(raw[i]);
      // Steps over one colour sequence. In ESC [ 1 ; 3 3 m, k passes the bracket, then the digits
      // and the semicolon, and stops at the m; i is set there and the loop's own increment goes on
      // to the byte after it. Sequences that end in another letter, such as the J that clears a
      // screen, fail the second check.
      if (byte == 0x1b) {
        std::size_t k = i + 1;
        EXPECT_TRUE(k < raw.size() && raw[k] == '[') << "an escape that is no CSI: " << raw;
        ++k;
        while (k < raw.size() &&
               (std::isdigit(static_cast<unsigned char>(raw[k])) != 0 || raw[k] == ';')) {
          ++k;
        }
        EXPECT_TRUE(k < raw.size() && raw[k] == 'm') << "a sequence that is no colour: " << raw;
        i = k;
        continue;
      }
      // Escapes have been dealt with above and the CR LF pairs cut away, so a lone CR, a lone LF,
      // a tab or an end-of-file mark in the middle of the file is caught here.
      EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << "control byte " << int{byte} << " in " << raw;
      shown += raw[i];
    }
    // One byte is one column in code page 437, so with the sequences removed the number of bytes
    // is the width on the screen.
    EXPECT_LE(shown.size(), 79u) << shown;
    lines.push_back(shown);
    start = crlf + 2;
  }
  return lines;
}

// --- the bulletin ------------------------------------------------------------------------------

TEST(ViewBulletin, SampleMatchesTheGoldenFileByteForByte) {
  TempDir game;
  CopySampleAfterTwoNights(game);
  const std::string golden = AsText(ReadFileBytes(RANKWELL_SOURCE_DIR "/tests/golden/sample.ans"));
  const RunResult result = RunView(game.path(), {"list", "--format", "ans"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.error_output, "");
  EXPECT_EQ(result.output, golden);
  ScreenLines(result.output);

  TempDir published;
  const RunResult written =
      RunView(game.path(), {"--format=ans", "--output", published / "BULLET1.ANS"});
  EXPECT_EQ(written.exit_status, 0) << written.error_output;
  EXPECT_EQ(written.output, "");
  EXPECT_EQ(AsText(published.Read("BULLET1.ANS")), golden);
}

// Columns are as wide as their widest cell; names get the room that the numbers leave, and only
// numbers far beyond any real week's make them cut.
TEST(ViewBulletin, EveryLineFitsAndTheColumnsStayAligned) {
  struct Case {
    const char* what;
    std::vector<Bytes> entries;
    std::vector<std::string> names_shown;  // in the name column, trailing spaces left out
  };
  const std::string thirty(30, 'W');
  std::vector<Bytes> full_list;
  std::vector<std::string> full_names;
  for (std::uint32_t i = 0; i < 8000; ++i) {
    full_list.push_back(WeeklyEntryRecord("User " + std::to_string(i), 100, 8000 - i));
    full_names.push_back("User " + std::to_string(i));
  }
  const Case cases[] = {
      {"one entry", {WeeklyEntryRecord("Ann", 40, 30)}, {"Ann"}},
      {"a name of thirty fits whole",
       {WeeklyEntryRecord(thirty, 65535, 65535), WeeklyEntryRecord("Bo", 7, 0)},
       {thirty, "Bo"}},
      {"a full list", full_list, full_names},
      {"numbers of a damaged list cut the names",
       {WeeklyEntryRecord(thirty, 1, 4294967295u), WeeklyEntryRecord("Short", 4294967295u, 1)},
       {std::string(19, 'W') + "\xAF", "Short"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir game;
    game.Write("WEEKLY.DAT", ListFile(c.entries));
    const RunResult result = RunView(game.path(), {"--format", "ans"});
    EXPECT_EQ(result.exit_status, 0);
    const std::vector<std::string> lines = ScreenLines(result.output);
    // The frame (the title and the threshold, the settings' default here), a blank line, the
    // headings and a rule; the entries; a rule and the count.
    ASSERT_EQ(lines.size(), 7 + c.entries.size() + 2);
    EXPECT_EQ(lines[2], "\xBA To be listed: more than 30 questions answered." +
                            std::string(77 - 47, ' ') + "\xBA");
    const std::string& headings = lines[5];
    const std::size_t name_at = headings.find("Name");
    const std::size_t answered_end = headings.find("Answered") + 8;
    const std::size_t share_end = headings.find("Share") + 5;
    ASSERT_NE(name_at, std::string::npos);
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      const std::string& line = lines[7 + i];
      SCOPED_TRACE(line);
      // The place ends two columns before the name, the name starts under its heading and only
      // spaces follow it up to the answered count, which ends under its heading like the share.
      const std::string place = std::to_string(i + 1);
      EXPECT_EQ(line.substr(name_at - 2 - place.size(), place.size() + 2), place + "  ");
      const std::string& name = c.names_shown[i];
      EXPECT_EQ(line.substr(name_at, name.size()), name);
      std::size_t answered_start = answered_end;
      while (answered_start > 0 &&
             std::isdigit(static_cast<unsigned char>(line[answered_start - 1])) != 0) {
        --answered_start;
      }
      ASSERT_LT(answered_start, answered_end);
      ASSERT_GE(answered_start, name_at + name.size() + 2);
      EXPECT_EQ(line.substr(name_at + name.size(), answered_start - name_at - name.size()),
                std::string(answered_start - name_at - name.size(), ' '));
      EXPECT_TRUE(line[share_end - 1] == '%' || line[share_end - 1] == '-');
    }
    EXPECT_EQ(lines.back(), " " + std::to_string(c.entries.size()) +
                                (c.entries.size() == 1 ? " user" : " users") + " listed.");
  }
}

// Names as the game may hold them: markup, quotes, every control byte and every high byte, none
// of which may change what a bulletin does on a caller's terminal; each high byte is a character
// of code page 437 and passes as it is.
TEST(ViewBulletin, HostileNamesCannotReachTheTerminal) {
  struct Case {
    std::string name;
    std::string shown;
  };
  std::vector<Case> cases = {
      {"\x1b[2J\x1b[31mred", "?[2J?[31mred"},
      {"a\rb\nc\x1a"
       "d\x08"
       "e\x07",
       "a?b?c?d?e?"},
      {std::string("nul\0byte", 8), "nul?byte"},
      {"<script>&amp;\"'</script>", "<script>&amp;\"'</script>"},
      {"\x7f"
       "del",
       "?del"},
  };
  std::string controls;
  for (int byte = 0; byte < 0x20; ++byte) controls += static_cast<char>(byte);
  cases.push_back({controls.substr(0, 30), std::string(30, '?')});
  for (int first = 0x80; first <= 0xFF; first += 30) {
    std::string high;
    for (int byte = first; byte < std::min(first + 30, 0x100); ++byte)
      high += static_cast<char>(byte);
    cases.push_back({high, high});
  }
  std::vector<Bytes> entries;
  for (const Case& c : cases) entries.push_back(WeeklyEntryRecord(c.name, 50, 40));
  TempDir game;
  game.Write("WEEKLY.DAT", ListFile(entries));
  const RunResult result = RunView(game.path(), {"--format", "ans"});
  EXPECT_EQ(result.exit_status, 0);
  const std::vector<std::string> lines = ScreenLines(result.output);
  ASSERT_EQ(lines.size(), 7 + cases.size() + 2);
  const std::size_t name_at = lines[5].find("Name");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(lines[7 + i].substr(name_at, 30 + 2),
              cases[i].shown + std::string(30 + 2 - cases[i].shown.size(), ' '))
        << "entry " << i + 1;
  }
}

// --- the page ----------------------------------------------------------------------------------

// The elements a page may hold; none of them can run or fetch anything.
const std::set<std::string> kPageTags = {
    "body",  "footer", "h1",    "head", "header", "html",  "main", "meta",  "p", "span",
    "style", "table",  "tbody", "td",   "th",     "thead", "time", "title", "tr"};
// There is no attribute here that takes an address or holds a script, so a page with src, href or
// onclick fails, whether the viewer wrote it or a name's quotes broke out into the markup.
const std::set<std::string> kPageAttributes = {"aria-hidden", "charset",    "class", "content",
                                               "datetime",    "http-equiv", "lang",  "name",
                                               "scope",       "style"};

TEST(ViewPage, SampleIsOneSelfContainedPageOfTheWholeList) {
  TempDir game;
  CopySampleAfterARun(game);
  const RunResult result = RunView(game.path(), {"list", "--format", "html"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.error_output, "");
  EXPECT_EQ(result.output.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_NE(result.output.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                               "'none'; style-src 'unsafe-inline'\">"),
            std::string::npos);
  const ReadPage page = ReadBack(result.output);
  for (const std::string& tag : page.tags) EXPECT_EQ(kPageTags.count(tag), 1u) << tag;
  for (const std::string& name : page.attributes)
    EXPECT_EQ(kPageAttributes.count(name), 1u) << name;
  for (const char* outside : {"url(", "@import", "//"}) {
    EXPECT_EQ(page.style.find(outside), std::string::npos) << outside;
  }
  EXPECT_EQ(page.text,
            "The Quizet Zandor: Top list of the week The Quizet Zandor Top list of the week The "
            "seven days from Saturday 2026-03-07 to Friday 2026-03-13. To be listed: more than 25 "
            "questions answered. Last roll-over: Saturday 2026-03-14, 00:05:00 Place Name "
            "Answered Asked Share 9 users listed.");
  // The rows are those of the table the viewer shows, with a bar as wide as the share.
  const std::vector<PageRow> expected = {
      {"1", "Dirk Quizmaster", "28", "33", "84.8%", "width:84.8%"},
      {"2", "Rosa the Bold", "36", "49", "73.5%", "width:73.5%"},
      {"3", "Sven Smith", "30", "42", "71.4%", "width:71.4%"},
      {"4", "Hugo the Bold", "30", "46", "65.2%", "width:65.2%"},
      {"5", "Yorick Quizmaster", "31", "48", "64.6%", "width:64.6%"},
      {"6", "Vera the Quick", "28", "45", "62.2%", "width:62.2%"},
      {"7", "Rosa Quizmaster", "32", "53", "60.4%", "width:60.4%"},
      {"8", "Tilde Quizmaster", "28", "48", "58.3%", "width:58.3%"},
      {"9", "Greta ", "26", "55", "47.3%", "width:47.3%"},
  };
  EXPECT_EQ(page.rows, expected);
  const RunResult table = RunView(game.path(), {});
  for (const PageRow& row : expected) {
    EXPECT_NE(table.output.find(row.name), std::string::npos) << row.name;
  }
}

TEST(ViewPage, SharesBeyondTheRangeAndAnEmptyList) {
  TempDir game;
  game.Write("WEEKLY.DAT",
             ListFile({WeeklyEntryRecord("Over", 10, 25), WeeklyEntryRecord("None asked", 0, 12)}));
  RunResult result = RunView(game.path(), {"--format", "html"});
  EXPECT_EQ(result.exit_status, 0);
  const std::vector<PageRow> expected = {
      {"1", "Over", "25", "10", "250.0%", "width:100.0%"},
      {"2", "None asked", "12", "0", "\xE2\x80\x94", "width:0.0%"},
  };
  EXPECT_EQ(ReadBack(result.output).rows, expected);

  game.Write("WEEKLY.DAT", Bytes{});
  result = RunView(game.path(), {"--format", "html"});
  EXPECT_EQ(result.exit_status, 0);
  const ReadPage empty = ReadBack(result.output);
  EXPECT_EQ(empty.rows.size(), 0u);
  EXPECT_EQ(empty.tags.count("table"), 0u);
  EXPECT_EQ(empty.text,
            "The Quizet Zandor: Top list of the week The Quizet Zandor Top list of "
            "the week To be listed: more than 30 questions answered. Nobody is in this week's "
            "list.");
}

// Whatever its bytes, a name reaches the reader as text of its own cell: markup and quotes are
// shown, not obeyed; control bytes become U+FFFD as on a terminal; every high byte is its
// character of code page 437.
TEST(ViewPage, HostileNamesAreTextWhateverTheirBytes) {
  const auto encoding = platform::OpenPcTextEncoding();
  // Fatal because the encoding is used further down to work out the expected names.
  ASSERT_NE(encoding, nullptr);
  struct Case {
    std::string name;
    std::string text;  // UTF-8
  };
  // The expected text is what a reader sees after the parser has resolved character references. A
  // name that holds &amp; must come back as the same five characters, so its ampersand has to be
  // escaped in the page; passed through as it is, it would come back as a single &.
  std::vector<Case> cases = {
      {"<script>alert(1)</script>", "<script>alert(1)</script>"},
      {"</td></tr></table><p>x", "</td></tr></table><p>x"},
      {"<!-- a", "<!-- a"},
      {"&amp; &lt; &#0; &", "&amp; &lt; &#0; &"},
      {"\"quoted\" 'single' `back`", "\"quoted\" 'single' `back`"},
      {"\" style=\"x\" onclick=\"y", "\" style=\"x\" onclick=\"y"},
      {"\x1b[2J\r\n\t\x7f",
       kReplacement + "[2J" + kReplacement + kReplacement + kReplacement + kReplacement},
      {"J\x81rgen \xE1 \xDB\xB0", "J\xC3\xBCrgen \xC3\x9F \xE2\x96\x88\xE2\x96\x91"},  // ü ß █ ░
  };
  std::string controls;
  std::string replaced;
  for (int byte = 0; byte < 0x20; ++byte) {
    controls += static_cast<char>(byte);
    replaced += kReplacement;
  }
  // Thirty control bytes become thirty replacement characters, which are ninety bytes, hence the
  // factor.
  cases.push_back({controls.substr(0, 30), replaced.substr(0, 30 * kReplacement.size())});
  for (int first = 0x80; first <= 0xFF; first += 30) {
    std::string high;
    for (int byte = first; byte < std::min(first + 30, 0x100); ++byte)
      high += static_cast<char>(byte);
    // The expected text comes from the platform's own conversion. The spelled-out bytes of the
    // case above with 0x81, 0xE1, 0xDB and 0xB0 check the result independently of it.
    cases.push_back({high, encoding->PcToUtf8(high)});
  }
  std::vector<Bytes> entries;
  std::vector<PageRow> expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    entries.push_back(WeeklyEntryRecord(cases[i].name, 50, 40));
    expected.push_back({std::to_string(i + 1), cases[i].text, "40", "50", "80.0%", "width:80.0%"});
  }
  TempDir game;
  game.Write("WEEKLY.DAT", ListFile(entries));
  const RunResult result = RunView(game.path(), {"--format", "html"});
  EXPECT_EQ(result.exit_status, 0);
  const ReadPage page = ReadBack(result.output);
  EXPECT_EQ(page.rows, expected);
  // Right cells alone would not show that a name added an element or attribute elsewhere in the
  // page, so both sets are held against the permitted ones here as well.
  for (const std::string& tag : page.tags) EXPECT_EQ(kPageTags.count(tag), 1u) << tag;
  for (const std::string& name : page.attributes)
    EXPECT_EQ(kPageAttributes.count(name), 1u) << name;
}

// --- --output ----------------------------------------------------------------------------------

void WriteSmallList(const TempDir& game) {
  // Two entries, one of them with a high byte in its name that a format in UTF-8 has to convert.
  // The roll-over tests count on exactly two, for the lines of the bulletin and the rows of the
  // page.
  game.Write("WEEKLY.DAT",
             ListFile({WeeklyEntryRecord("Ann", 40, 32), WeeklyEntryRecord("J\x81rgen", 60, 45)}));
}

// The viewer started in `work`, reading the game directory `game`.
RunResult Publish(const TempDir& work, const TempDir& game, std::vector<std::string> arguments,
                  RunOptions options = {}) {
  // Put in front of the caller's arguments so that it also comes before a command word such as
  // check. The vector is a copy, so the caller's stays unchanged.
  arguments.insert(arguments.begin(), {"-C", game.path()});
  return RunView(work.path(), arguments, options);
}

// Gives a directory to the game's user, as the web root that the game's user publishes into.
void GiveToGameUser(const std::string& path, mode_t mode = 0755) {
  // Changes a link itself and not what it points to. A mode of 0 leaves the mode alone, which a
  // caller needs for a link: chmod would follow it and change the target.
  ASSERT_EQ(::lchown(path.c_str(), kGameUserId, kGameUserId), 0) << path;
  if (mode != 0) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }
}

TEST(ViewOutput, EachFormatGoesToTheFileWholeAndNothingToStandardOutput) {
  TempDir game;
  WriteSmallList(game);
  const auto game_before = game.Snapshot();
  RunOptions options;
  // Fixed so that the mode of a new file doesn't depend on who runs the tests: 0666 without the
  // bits of 022 is the 0644 expected below.
  options.umask = 022;
  for (const std::string format : {"text", "csv", "json", "html", "ans"}) {
    SCOPED_TRACE(format);
    TempDir work;
    // The run without --output is the measure: the file must hold exactly the bytes that would
    // have gone to standard output.
    const RunResult shown = Publish(work, game, {"--format", format});
    ASSERT_EQ(shown.exit_status, 0);
    // A relative path starts from the directory the viewer was started in, not from -C's.
    const RunResult written =
        Publish(work, game, {"--format", format, "--output", "list." + format}, options);
    EXPECT_EQ(written.exit_status, 0);
    EXPECT_EQ(written.output, "");
    EXPECT_EQ(written.error_output, "");
    const std::map<std::string, Bytes> expected = {{"list." + format, Text(shown.output)}};
    // Compares the whole directory, so a working file left beside the list would fail this as
    // well.
    EXPECT_EQ(work.Snapshot(), expected);
    EXPECT_EQ(StatusOf(work / ("list." + format)).mode, 0644u);
    EXPECT_EQ(game.Snapshot(), game_before);
  }
}

// The new file takes the place of the old with the old one's permission bits and (as root) its
// owner; a link to it stays a link, to the new file.
TEST(ViewOutput, ReplacedFileKeepsItsModeOwnerAndLink) {
  TempDir game;
  WriteSmallList(game);
  const RunResult shown = Publish(game, game, {"--format", "html"});
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "through a link" : "the file itself");
    TempDir work;
    TempDir web;
    web.Write("top.html", Text("the old page"));
    // Not the 0644 that a newly made file gets under the usual umask, so a viewer that didn't
    // carry the old bits over would be noticed.
    ASSERT_EQ(::chmod((web / "top.html").c_str(), 0640), 0);
    if (RunsAsRoot()) {
      ASSERT_EQ(::chown((web / "top.html").c_str(), kGameUserId, 4242), 0);
    }
    const FileStatus before = StatusOf(web / "top.html");
    std::string path = web / "top.html";
    // The link is in the directory the viewer starts in and is named by a relative path, while its
    // target is in another directory. The new file has to appear there, beside the old one.
    if (linked) {
      ASSERT_EQ(::symlink(path.c_str(), (work / "page").c_str()), 0);
      path = "page";
    }
    const RunResult result = Publish(work, game, {"--format", "html", "--output", path});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.error_output, "");
    const std::map<std::string, Bytes> expected = {{"top.html", Text(shown.output)}};
    EXPECT_EQ(web.Snapshot(), expected);
    const FileStatus after = StatusOf(web / "top.html");
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(after.owner, before.owner);
    EXPECT_EQ(after.group, before.group);
    if (linked) {
      // A snapshot gives a link as an arrow and its target. This shows that the link was neither
      // replaced by a file nor pointed elsewhere, and that no working file was left beside it.
      const std::map<std::string, Bytes> link = {{"page", Text("->" + web / "top.html")}};
      EXPECT_EQ(work.Snapshot(), link);
    }
  }
}

// Nothing but a regular file is replaced, and nothing at all in the game directory, however the
// path reaches it; what is refused stays exactly as it was.
TEST(ViewOutput, RefusesWhatItMustNotReplace) {
  // Preparation, path and message are functions because the directories are made anew for each
  // case, so their paths aren't known while the table is written.
  struct Case {
    const char* what;
    std::function<void(const TempDir& work, const TempDir& game)> prepare;
    std::function<std::string(const TempDir& work, const TempDir& game)> path;
    std::function<std::string(const std::string& path)> message;
  };
  const auto relative = [](const char* name) {
    return [name](const TempDir&, const TempDir&) { return std::string(name); };
  };
  const auto not_a_file = [](const std::string& path) {
    return path + " is not a regular file; it is left as it is";
  };
  const auto in_game = [](const std::string& path) {
    return path + " is in the game directory, in which the viewer writes nothing";
  };
  const auto nothing = [](const TempDir&, const TempDir&) {};
  const Case cases[] = {
      {"a directory",
       [](const TempDir& work, const TempDir&) {
         ASSERT_EQ(::mkdir((work / "page.html").c_str(), 0755), 0);
       },
       relative("page.html"), not_a_file},
      {"a pipe",
       [](const TempDir& work, const TempDir&) {
         // Opening a pipe to write waits until somebody reads from it, so a viewer that opened the
         // path before looking at what it is would hang here instead of refusing.
         ASSERT_EQ(::mkfifo((work / "page.html").c_str(), 0644), 0);
       },
       relative("page.html"), not_a_file},
      {"a dangling link",
       [](const TempDir& work, const TempDir&) {
         ASSERT_EQ(::symlink("gone", (work / "page.html").c_str()), 0);
       },
       relative("page.html"), not_a_file},
      {"the current directory", nothing, relative("."), not_a_file},
      {"the game's list", nothing,
       [](const TempDir&, const TempDir& game) { return game / "WEEKLY.DAT"; }, in_game},
      {"a new file in the game directory", nothing,
       [](const TempDir&, const TempDir& game) { return game / "top.html"; }, in_game},
      {"a link into the game directory",
       [](const TempDir& work, const TempDir& game) {
         // The path given is outside the game directory and only its target is inside, so judging
         // by the path as written would not be enough.
         ASSERT_EQ(::symlink((game / "WEEKLY.DAT").c_str(), (work / "page.html").c_str()), 0);
       },
       relative("page.html"), in_game},
      {"a missing directory", nothing, relative("nowhere/page.html"),
       [](const std::string& path) {
         return "cannot open the directory of " + path + ": path not found";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    TempDir game;
    WriteSmallList(game);
    // Has to run before the snapshots, which must already hold the prepared directory, pipe or
    // link for the comparison at the end to show that it stayed.
    c.prepare(work, game);
    const auto work_before = work.Snapshot();
    const auto game_before = game.Snapshot();
    const std::string path = c.path(work, game);
    const RunResult result = Publish(work, game, {"--format", "html", "--output", path});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.error_output, "rankwell-view: " + c.message(path) + "\n");
    EXPECT_EQ(work.Snapshot(), work_before);
    EXPECT_EQ(game.Snapshot(), game_before);
  }
}

TEST(ViewOutput, LinkOfAnotherUserIsNotFollowed) {
  if (!RunsAsRoot()) GTEST_SKIP() << "only root can give a link to another user";
  TempDir work;
  TempDir web;
  TempDir game;
  WriteSmallList(game);
  web.Write("top.html", Text("the old page"));
  ASSERT_EQ(::symlink((web / "top.html").c_str(), (work / "page.html").c_str()), 0);
  GiveToGameUser(work / "page.html", 0);
  const RunResult result = Publish(work, game, {"--format", "html", "--output", "page.html"});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.error_output,
            "rankwell-view: page.html is a symbolic link that belongs to neither this user nor "
            "root; it is not followed\n");
  // The target is unchanged, and the single entry in the working directory is the link itself, so
  // the refusal left nothing behind there.
  EXPECT_EQ(AsText(web.Read("top.html")), "the old page");
  EXPECT_EQ(work.Snapshot().size(), 1u);
}

// As root in a directory of the game's user, the viewer has that user's rights only, also for
// the file it publishes: it cannot write where that user cannot, and what it creates is theirs.
TEST(ViewOutput, WritesWithTheRightsOfTheUserItActsAs) {
  TempDir game;
  WriteSmallList(game);
  TempDir web;
  web.Write("locked.html", Text("the old page"));
  ASSERT_EQ(::chmod((web / "locked.html").c_str(), 0444), 0);
  if (RunsAsRoot()) {
    GiveDirectory(game, DirectoryOwner::kGameUser);
    GiveToGameUser(web / "locked.html", 0);
    GiveToGameUser(web.path());
  }
  RunResult result = Publish(web, game, {"--format", "html", "--output", "locked.html"});
  EXPECT_EQ(result.exit_status, 2);
  // Whom, the file and its mend; as root, the game's user's identity taken.
  const std::string acting =
      RunsAsRoot() ? UserAndGroupWords(kGameUserId, kGameUserId) +
                         ", the owner of the game directory, whose identity it took as root"
                   : UserAndGroupWords(::geteuid(), ::getegid());
  const std::string owner = RunsAsRoot() ? UserAndGroupWords(kGameUserId, kGameUserId)
                                         : UserAndGroupWords(::geteuid(), ::getegid());
  EXPECT_EQ(result.error_output,
            "rankwell-view: cannot replace locked.html: access denied; the "
            "viewer acts as " +
                acting + "; locked.html belongs to " + owner +
                ", mode 0444. Let its owner write it: chmod u+w "
                "locked.html\n");
  EXPECT_EQ(AsText(web.Read("locked.html")), "the old page");
  EXPECT_EQ(web.Snapshot().size(), 1u);
  if (!RunsAsRoot()) return;

  TempDir roots;
  ASSERT_EQ(::chmod(roots.path().c_str(), 0755), 0);
  result = Publish(roots, game, {"--format", "html", "--output", "top.html"});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.error_output,
            "rankwell-view: cannot create the working file .top.html.rankwell-tmp beside "
            "top.html: access denied; the viewer acts as " +
                acting + "; the directory " + roots.path() +
                ", in which it makes and removes its files, belongs to " + UserAndGroupWords(0, 0) +
                ", mode 0755. Give the directory to that user: chown " +
                ChownOwner(kGameUserId, kGameUserId) + " " + roots.path() + "\n");
  EXPECT_TRUE(roots.Snapshot().empty());

  result = Publish(web, game, {"--format", "html", "--output", "top.html"});
  EXPECT_EQ(result.exit_status, 0) << result.error_output;
  const FileStatus created = StatusOf(web / "top.html");
  EXPECT_EQ(created.owner, kGameUserId);
  EXPECT_EQ(created.group, kGameUserId);
}

// A viewer killed while it wrote leaves its working file; the next one clears it, unless another
// viewer holds it, or it is something no viewer leaves.
TEST(ViewOutput, WorkingFileLeftBehindIsClearedUnlessItIsAnothersOrNoFile) {
  TempDir game;
  WriteSmallList(game);
  const RunResult shown = Publish(game, game, {"--format", "ans"});
  // Made from the name of the output file with a dot before it and a suffix after it. It must
  // match the viewer's own naming, or the leftovers set up below would be unrelated files.
  const std::string working = ".BULLET.ANS.rankwell-tmp";
  {
    SCOPED_TRACE("a leftover file and a leftover link");
    // The leftover link leads to a file elsewhere. Clearing must remove the link itself; writing
    // through it would destroy the file it points to, which is checked at the end.
    for (const bool link : {false, true}) {
      TempDir work;
      TempDir elsewhere;
      elsewhere.Write("precious", Text("keep me"));
      if (link) {
        ASSERT_EQ(::symlink((elsewhere / "precious").c_str(), (work / working).c_str()), 0);
      } else {
        work.Write(working, Text("half a bullet"));
      }
      const RunResult result = Publish(work, game, {"--format", "ans", "--output", "BULLET.ANS"});
      EXPECT_EQ(result.exit_status, 0) << result.error_output;
      const std::map<std::string, Bytes> expected = {{"BULLET.ANS", Text(shown.output)}};
      EXPECT_EQ(work.Snapshot(), expected);
      EXPECT_EQ(AsText(elsewhere.Read("precious")), "keep me");
    }
  }
  {
    SCOPED_TRACE("a working file that another viewer holds");
    TempDir work;
    work.Write(working, Text("another's bullet"));
    const int held = ::open((work / working).c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    // A flock belongs to the open file it was taken on, so the viewer's own opening of the same
    // file conflicts with it. It must be held for the whole run, hence the close only after the
    // viewer has ended. Not waiting makes the test fail at once if the lock can't be had.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const auto before = work.Snapshot();
    const RunResult result = Publish(work, game, {"--format", "ans", "--output", "BULLET.ANS"});
    ::close(held);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.error_output, "rankwell-view: another rankwell-view is writing BULLET.ANS\n");
    EXPECT_EQ(work.Snapshot(), before);
  }
  {
    SCOPED_TRACE("a directory of the working file's name");
    TempDir work;
    ASSERT_EQ(::mkdir((work / working).c_str(), 0755), 0);
    const auto before = work.Snapshot();
    const RunResult result = Publish(work, game, {"--format", "ans", "--output", "BULLET.ANS"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.error_output, "rankwell-view: " + working +
                                       " beside BULLET.ANS is not a regular file; it is nobody's "
                                       "leftover and stays\n");
    EXPECT_EQ(work.Snapshot(), before);
  }
}

// A write that fails (here at the file-size limit, as on a full disk) leaves the previous file
// as it was and no working file; so does a list that cannot be read.
TEST(ViewOutput, FailureLeavesThePreviousFileAndNoWorkingFile) {
  TempDir game;
  WriteSmallList(game);
  TempDir work;
  work.Write("top.html", Text("the old page"));
  RunOptions limited;
  // Must stay below the size of the page for the write to fail, so a much smaller page would need
  // a lower limit.
  limited.file_size_limit = 1024;
  RunResult result = Publish(work, game, {"--format", "html", "--output", "top.html"}, limited);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.error_output,
            "rankwell-view: cannot write top.html: no space left (a full disk, a quota or the "
            "file-size limit)\n");
  const std::map<std::string, Bytes> old = {{"top.html", Text("the old page")}};
  EXPECT_EQ(work.Snapshot(), old);

  // A directory without a list: the run must fail on its input and leave the output file alone.
  TempDir no_list;
  result = Publish(work, no_list, {"--format", "html", "--output", "top.html"});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.error_output, "rankwell-view: there is no WEEKLY.DAT in " + no_list.path() +
                                     " (rankwell writes it on its first run)\n");
  EXPECT_EQ(work.Snapshot(), old);
}

TEST(ViewOutput, CommandLinesThatAreRefused) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{"check", "--output", "x"}, "--output belongs to the list command"},
      {{"user", "Ann", "--output=x"}, "--output belongs to the list command"},
      {{"check", "--format", "html"}, "check has no html format (text or json)"},
      {{"check", "--format", "ans"}, "check has no ans format (text or json)"},
      {{"user", "Ann", "--format", "ans"}, "user shows text only"},
      {{"--output"}, "--output needs a value"},
      {{"--output="}, "--output needs a file"},
      {{"--output", "x", "--output", "y"}, "--output given twice"},
      // The title: where it belongs, and text that the bulletin could not carry, refused for the
      // page too, so that one title serves both.
      {{"--title", "Board"}, "--title belongs to the html and ans formats"},
      {{"--format", "csv", "--title", "Board"}, "--title belongs to the html and ans formats"},
      {{"check", "--title=Board"}, "--title belongs to the list command"},
      {{"--format", "html", "--title"}, "--title needs a value"},
      {{"--format", "html", "--title", "a", "--title", "b"}, "--title given twice"},
      {{"--format", "html", "--title", ""}, "--title needs a text"},
      {{"--format", "ans", "--title", "   "}, "--title needs a text"},
      {{"--format", "html", "--title", "Board\tof\nold"},
       "--title holds a control character; a title is one line of text"},
      {{"--format", "ans", "--title", "Board\x1b[2J"},
       "--title holds a control character; a title is one line of text"},
      {{"--format", "html", "--title", "Board \xE2\x80\x94 North"},
       "--title holds '\xE2\x80\x94', which code page 437 does not have: the bulletin cannot "
       "show it"},
      {{"--format", "ans", "--title", "Caf\xC3\xA9 \xE2\x98\x83"},
       "--title holds '\xE2\x98\x83', which code page 437 does not have: the bulletin cannot "
       "show it"},
      {{"--format", "html", "--title", "Board \xFF"}, "--title is not UTF-8 text"},
      {{"--format", "ans", "--title", std::string(55, 'x')},
       "--title is 55 characters long; the bulletin has room for 54"},
      {{"--format", "html", "--title", std::string(1000, 'x')},
       "--title is 1000 characters long; the bulletin has room for 54"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir work;
    TempDir game;
    WriteSmallList(game);
    const RunResult result = Publish(work, game, c.arguments);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.error_output,
              "rankwell-view: " + c.message + "\nTry 'rankwell-view --help'.\n");
    EXPECT_TRUE(work.Snapshot().empty());
  }
}

// --- the title ---------------------------------------------------------------------------------

// --title heads both forms with the operator's name in place of the game's: escaped on the page,
// in code page 437 in the bulletin's frame, beside the subtitle even at its longest.
TEST(ViewPublished, TitleHeadsThePageAndTheBulletin) {
  struct Case {
    std::string typed;     // UTF-8, as on the command line
    std::string shown;     // UTF-8, as the page's reader and the bulletin's caller read it
    std::string pc_bytes;  // the title's bytes in the bulletin
  };
  const Case cases[] = {
      {"Dragon's Lair BBS", "Dragon's Lair BBS", "Dragon's Lair BBS"},
      {"<b>Quiz</b> & \"Co\"", "<b>Quiz</b> & \"Co\"", "<b>Quiz</b> & \"Co\""},
      {"M\xC3\xBCnchner R\xC3\xA4tsel \xE2\x96\x91\xCF\x80",
       "M\xC3\xBCnchner R\xC3\xA4tsel \xE2\x96\x91\xCF\x80", "M\x81nchner R\x84tsel \xB0\xE3"},
      {" x ", " x ", " x "},
      {std::string(54, 'W'), std::string(54, 'W'), std::string(54, 'W')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TempDir game;
    WriteSmallList(game);
    RunResult result = RunView(game.path(), {"--format", "ans", "--title", c.typed});
    EXPECT_EQ(result.exit_status, 0) << result.error_output;
    EXPECT_EQ(result.error_output, "");
    const std::vector<std::string> lines = ScreenLines(result.output);
    ASSERT_GE(lines.size(), 2u);
    const std::string subtitle = "Top list of the week ";
    EXPECT_EQ(lines[1], "\xBA " + c.pc_bytes +
                            std::string(77 - 1 - c.pc_bytes.size() - subtitle.size(), ' ') +
                            subtitle + "\xBA");

    result = RunView(game.path(), {"--title=" + c.typed, "--format=html"});
    EXPECT_EQ(result.exit_status, 0) << result.error_output;
    const std::string title_and_heading = PythonReads(
        "import html.parser, sys\n"
        "class R(html.parser.HTMLParser):\n"
        "    def __init__(self):\n"
        "        super().__init__(convert_charrefs=True); self.at = None; self.got = {}\n"
        "    def handle_starttag(self, tag, attrs): self.at = tag\n"
        "    def handle_endtag(self, tag): self.at = None\n"
        "    def handle_data(self, data):\n"
        "        if self.at in ('title', 'h1'): self.got[self.at] = self.got.get(self.at, '') + "
        "data\n"
        "r = R(); r.feed(open(sys.argv[1], encoding='utf-8').read())\n"
        "sys.stdout.buffer.write((r.got['title'] + '|' + r.got['h1']).encode('utf-8'))\n",
        result.output);
    EXPECT_EQ(title_and_heading, c.shown + ": Top list of the week|" + c.shown);
    EXPECT_EQ(ReadBack(result.output).tags.count("b"), 0u);
  }
}

// --- the last roll-over ------------------------------------------------------------------------

// Both published forms say when the week was last rolled, as the roll record has it, with the
// day of the week, and the seven days that roll closed: the day before its date when it began
// before noon, its own date from noon on. A record that is missing or damaged (check reports
// that) leaves both out.
TEST(ViewPublished, SayWhenTheLastRollOverWasAndWhichWeekItClosed) {
  struct Case {
    std::optional<platform::LocalTime> rolled;
    Bytes record;
    std::string shown;  // empty when nothing is said
    std::string week;
  };
  const Case cases[] = {
      {platform::LocalTime{2026, 12, 24, 0, 5, 12},
       {},
       "Thursday 2026-12-24, 00:05:12",
       "Thursday 2026-12-17 to Wednesday 2026-12-23"},
      {platform::LocalTime{1970, 1, 1, 23, 59, 59},
       {},
       "Thursday 1970-01-01, 23:59:59",
       "Friday 1969-12-26 to Thursday 1970-01-01"},
      {platform::LocalTime{2000, 2, 29, 12, 0, 0},
       {},
       "Tuesday 2000-02-29, 12:00:00",
       "Wednesday 2000-02-23 to Tuesday 2000-02-29"},
      {platform::LocalTime{2000, 3, 1, 11, 59, 59},
       {},
       "Wednesday 2000-03-01, 11:59:59",
       "Wednesday 2000-02-23 to Tuesday 2000-02-29"},
      {platform::LocalTime{2027, 1, 3, 0, 0, 0},
       {},
       "Sunday 2027-01-03, 00:00:00",
       "Sunday 2026-12-27 to Saturday 2027-01-02"},
      {platform::LocalTime{2027, 1, 1, 0, 5, 0},
       {},
       "Friday 2027-01-01, 00:05:00",
       "Friday 2026-12-25 to Thursday 2026-12-31"},
      {platform::LocalTime{2026, 3, 16, 1, 2, 3},
       {},
       "Monday 2026-03-16, 01:02:03",
       "Monday 2026-03-09 to Sunday 2026-03-15"},
      {std::nullopt, Text("not a roll record"), "", ""},
      {std::nullopt, {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.empty() ? "nothing said" : c.shown);
    TempDir game;
    WriteSmallList(game);
    if (c.rolled) game.Write("RANKWELL.DAY", RollRecordFile(7, *c.rolled));
    if (!c.record.empty()) game.Write("RANKWELL.DAY", c.record);
    const auto before = game.Snapshot();
    const auto framed = [](const std::string& text) {
      return "\xBA " + text + std::string(76 - text.size(), ' ') + "\xBA";
    };
    const std::string threshold = "To be listed: more than 30 questions answered.";

    RunResult result = RunView(game.path(), {"--format", "ans"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.error_output, "");
    const std::vector<std::string> lines = ScreenLines(result.output);
    if (c.shown.empty()) {
      ASSERT_EQ(lines.size(), 7u + 2u + 2u);
      EXPECT_EQ(lines[2], framed(threshold));
      EXPECT_EQ(result.output.find("Last roll-over"), std::string::npos);
      EXPECT_EQ(result.output.find("seven days"), std::string::npos);
    } else {
      ASSERT_EQ(lines.size(), 9u + 2u + 2u);
      EXPECT_EQ(lines[2], framed("The seven days from " + c.week + "."));
      EXPECT_EQ(lines[3], framed(threshold));
      EXPECT_EQ(lines[4], framed("Last roll-over: " + c.shown));
    }

    result = RunView(game.path(), {"--format", "html"});
    EXPECT_EQ(result.exit_status, 0);
    const ReadPage page = ReadBack(result.output);
    EXPECT_EQ(page.rows.size(), 2u);
    if (c.shown.empty()) {
      EXPECT_EQ(page.tags.count("time"), 0u);
      EXPECT_NE(page.text.find("Top list of the week " + threshold + " Place"), std::string::npos)
          << page.text;
    } else {
      EXPECT_NE(page.text.find("Top list of the week The seven days from " + c.week + ". " +
                               threshold + " Last roll-over: " + c.shown + " Place"),
                std::string::npos)
          << page.text;
      EXPECT_NE(result.output.find("<time datetime=\"" + FormatLocalTime(*c.rolled) + "\">"),
                std::string::npos);
    }

    // The other formats are the list alone.
    for (const char* format : {"text", "csv", "json"}) {
      result = RunView(game.path(), {"--format", format});
      EXPECT_EQ(result.output.find("roll"), std::string::npos);
      EXPECT_EQ(result.output.find("seven"), std::string::npos);
      EXPECT_EQ(result.output.find("more than"), std::string::npos);
    }
    EXPECT_EQ(game.Snapshot(), before);
  }
}

// The threshold in players' words is the settings' as a run reads them: more than MinQuestions
// answered (the banner's "more than or equal to" is not true of the list); the default where
// there is no settings file, and nothing where a run could not read it.
TEST(ViewPublished, SayWhatAPlayerMustAnswerToBeListed) {
  struct Case {
    const char* what;
    std::optional<Bytes> settings;
    std::string said;  // empty when nothing is said
  };
  Bytes longer = SettingsRecord(12);
  longer.resize(300, 0xEE);
  const Case cases[] = {
      {"no settings file", std::nullopt, "To be listed: more than 30 questions answered."},
      {"an empty one", Bytes{}, "To be listed: more than 30 questions answered."},
      {"a threshold of 25", SettingsRecord(25), "To be listed: more than 25 questions answered."},
      {"one of 0", SettingsRecord(0), "To be listed: more than 0 questions answered."},
      {"one of 1", SettingsRecord(1), "To be listed: more than 1 question answered."},
      {"the highest", SettingsRecord(65535), "To be listed: more than 65535 questions answered."},
      {"a longer file", longer, "To be listed: more than 12 questions answered."},
      {"a file a run cannot read whole", Bytes(100, 0x0A), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir game;
    WriteSmallList(game);
    if (c.settings) game.Write("Quizet.Cfg", *c.settings);
    RunResult result = RunView(game.path(), {"--format", "ans"});
    EXPECT_EQ(result.exit_status, 0) << result.error_output;
    const std::vector<std::string> lines = ScreenLines(result.output);
    ASSERT_GE(lines.size(), 3u);
    if (c.said.empty()) {
      EXPECT_EQ(lines.size(), 6u + 2u + 2u);
      EXPECT_EQ(result.output.find("more than"), std::string::npos);
    } else {
      EXPECT_EQ(lines[2], "\xBA " + c.said + std::string(76 - c.said.size(), ' ') + "\xBA");
    }
    result = RunView(game.path(), {"--format", "html"});
    EXPECT_EQ(result.exit_status, 0) << result.error_output;
    const std::string text = ReadBack(result.output).text;
    if (c.said.empty()) {
      EXPECT_EQ(text.find("more than"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find("Top list of the week " + c.said + " Place"), std::string::npos) << text;
    }
  }
}

TEST(ViewPublished, RollRecordBehindALinkOfAnotherUserIsNotFollowed) {
  if (!RunsAsRoot()) GTEST_SKIP() << "only root can give a link to another user";
  TempDir game;
  TempDir elsewhere;
  WriteSmallList(game);
  elsewhere.Write("day", RollRecordFile(7, kTestNow));
  ASSERT_EQ(::symlink((elsewhere / "day").c_str(), (game / "RANKWELL.DAY").c_str()), 0);
  GiveToGameUser(game / "RANKWELL.DAY", 0);
  TempDir work;
  const RunResult result =
      RunView(work.path(), {"-C", game.path(), "--format", "html", "--output", "top.html"});
  // A damaged or missing record is merely left out, but a link of another user's stops the whole
  // run, and no page is published.
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.error_output,
            "rankwell-view: RANKWELL.DAY is a symbolic link that belongs to neither this user nor "
            "root; it is not followed\n");
  EXPECT_TRUE(work.Snapshot().empty());
}

// A link of the runner's own or of root's, or an entry that is no file, under the record's name is
// nothing a run wrote or reads: the page leaves the last roll-over out, and what a link leads to
// is not read (check reports the entry).
TEST(ViewPublished, RollRecordThatIsALinkOrNoFileIsLeftOut) {
  const struct {
    const char* what;
    bool link;
  } cases[] = {{"a link to a record", true}, {"a directory", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir game;
    TempDir elsewhere;
    WriteSmallList(game);
    elsewhere.Write("day", RollRecordFile(7, kTestNow));
    if (c.link) {
      ASSERT_EQ(::symlink((elsewhere / "day").c_str(), (game / "RANKWELL.DAY").c_str()), 0);
    } else {
      ASSERT_EQ(::mkdir((game / "RANKWELL.DAY").c_str(), 0700), 0);
    }
    const auto before = game.Snapshot();
    const RunResult result = RunView(game.path(), {"--format", "html"});
    EXPECT_EQ(result.exit_status, 0) << result.error_output;
    EXPECT_EQ(result.error_output, "");
    EXPECT_EQ(result.output.find("Last roll-over"), std::string::npos);
    EXPECT_NE(result.output.find("Ann"), std::string::npos);
    EXPECT_EQ(game.Snapshot(), before);
  }
}

// Both published forms end with how many users the list holds, also when --top shows fewer.
TEST(ViewPublished, CountTheWholeListWhateverIsShown) {
  struct Case {
    std::size_t entries;
    std::vector<std::string> arguments;
    std::string said;
  };
  // A --top equal to the length of the list shows all of it and so gets the plain wording; the
  // longer one appears when users are left out.
  const Case cases[] = {
      {1, {}, "1 user listed."},
      {3, {}, "3 users listed."},
      {3, {"--top", "3"}, "3 users listed."},
      {3, {"--top", "2"}, "The first 2 of 3 users listed."},
      {2, {"--top", "1"}, "The first 1 of 2 users listed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    TempDir game;
    std::vector<Bytes> entries;
    for (std::size_t i = 0; i < c.entries; ++i) {
      entries.push_back(WeeklyEntryRecord("User " + std::to_string(i), 50, 40));
    }
    game.Write("WEEKLY.DAT", ListFile(entries));
    std::vector<std::string> arguments = c.arguments;
    // The format is put last so that the second run can swap it by replacing the last argument
    // alone.
    arguments.insert(arguments.end(), {"--format", "ans"});
    RunResult result = RunView(game.path(), arguments);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(ScreenLines(result.output).back(), " " + c.said);
    arguments.back() = "html";
    result = RunView(game.path(), arguments);
    EXPECT_EQ(result.exit_status, 0);
    const std::string text = ReadBack(result.output).text;
    // Compares the end of the page's text. Taking the smaller of the two lengths keeps the start
    // from going below zero when the text is shorter than the sentence, so that case fails the
    // comparison instead of throwing.
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), c.said.size())), c.said);
  }
}

// --- movement ----------------------------------------------------------------------------------

// A kept list of `names` (record numbers as given), made on 2027-01-0`day` and kept from the list
// file whose bytes are `list` (its check value), or of a list file no longer in place.
toplist::KeptList KeptListFor(int day, const Bytes& list, bool follows,
                              const std::vector<std::pair<std::uint64_t, std::string>>& places,
                              std::optional<platform::LocalTime> made = std::nullopt) {
  toplist::KeptList kept;
  kept.made = made.value_or(platform::LocalTime{2027, 1, day, 0, 5, 0});
  kept.list_check = io::Crc32(0, list.data(), list.size());
  kept.follows_previous = follows;
  kept.roll = static_cast<std::uint64_t>(day);
  for (const auto& [record, name] : places) kept.places.push_back({record, name});
  return kept;
}

Bytes PlacesFile(const std::vector<toplist::KeptList>& lists) {
  return toplist::EncodePlaces(lists);
}

// Four users this week; last week's list (kept, no longer in place) had them otherwise, and the
// one before that, which the last followed, otherwise again.
struct MovedWeek {
  Bytes list = ListFile({WeeklyEntryRecord("Ann", 40, 32), WeeklyEntryRecord("Bo", 40, 30),
                         WeeklyEntryRecord("Cy", 40, 20), WeeklyEntryRecord("Dee", 40, 10)});
  Bytes places = PlacesFile({
      KeptListFor(3, list, true, {{4, "Ann"}, {7, "Bo"}, {9, "Cy"}, {2, "Dee"}}),
      KeptListFor(2, Text("the list of the 2nd"), true, {{7, "Bo"}, {4, "Ann"}, {9, "Cy"}}),
      KeptListFor(1, Text("the list of the 1st"), false, {{9, "Cy"}, {2, "Dee"}}),
  });
};

// Every form shows each place's movement since the list before, as the kept places tell it:
// Ann up 1, Bo down 1, Cy the same, Dee new.
TEST(ViewMovement, EveryFormShowsTheMovementTheKeptPlacesTell) {
  const MovedWeek week;
  TempDir game;
  game.Write("WEEKLY.DAT", week.list);
  game.Write("RANKWELL.PLC", week.places);
  const auto before = game.Snapshot();

  RunResult result = RunView(game.path(), {});
  EXPECT_EQ(result.exit_status, 0) << result.error_output;
  EXPECT_EQ(result.output,
            "Place  Name  Answered  Asked  Share  Move\n"
            "    1  Ann         32     40  80.0%  up 1\n"
            "    2  Bo          30     40  75.0%  down 1\n"
            "    3  Cy          20     40  50.0%  same\n"
            "    4  Dee         10     40  25.0%  new\n");

  result = RunView(game.path(), {"--format", "csv", "--top", "2"});
  EXPECT_EQ(result.output,
            "place,name,answered,asked,share,movement,previous_place\r\n"
            "1,Ann,32,40,80.0,up,2\r\n"
            "2,Bo,30,40,75.0,down,1\r\n");

  result = RunView(game.path(), {"--format", "json"});
  EXPECT_EQ(PythonReads("import json, sys\n"
                        "for e in json.load(open(sys.argv[1])):\n"
                        "    print(e['place'], e['movement'], e['previous_place'], "
                        "e['places_earlier'])\n",
                        result.output),
            "1 up 2 [2, None]\n"
            "2 down 1 [1, None]\n"
            "3 same 3 [3, 1]\n"
            "4 new None [None, 2]\n");

  // The page: a column of arrows and "new", each with its words for a reader without colour,
  // and nothing the page did not allow itself before but those words.
  result = RunView(game.path(), {"--format", "html"});
  const ReadPage page = ReadBack(result.output);
  for (const std::string& tag : page.tags) EXPECT_EQ(kPageTags.count(tag), 1u) << tag;
  for (const std::string& name : page.attributes) {
    EXPECT_TRUE(kPageAttributes.count(name) == 1 || name == "role" || name == "aria-label" ||
                name == "title")
        << name;
  }
  EXPECT_EQ(PythonReads("import html.parser, sys\n"
                        "class R(html.parser.HTMLParser):\n"
                        "    def __init__(self):\n"
                        "        super().__init__(convert_charrefs=True); self.cell = None\n"
                        "    def handle_starttag(self, tag, attrs):\n"
                        "        a = dict(attrs)\n"
                        "        if tag in ('td', 'th') and 'move' in a.get('class', ''):\n"
                        "            self.cell = [a['class'], '', '']\n"
                        "        elif tag == 'span' and self.cell is not None:\n"
                        "            self.cell[2] = a['aria-label'] + '|' + a['title']\n"
                        "    def handle_endtag(self, tag):\n"
                        "        if tag in ('td', 'th') and self.cell is not None:\n"
                        "            print(*self.cell, sep=';'); self.cell = None\n"
                        "    def handle_data(self, data):\n"
                        "        if self.cell is not None: self.cell[1] += data\n"
                        "R().feed(open(sys.argv[1], encoding='utf-8').read())\n",
                        result.output),
            "move;Move;\n"
            "move up;\xE2\x96\xB2"
            "1;up 1, from place 2|up 1, from place 2\n"
            "move down;\xE2\x96\xBC"
            "1;down 1, from place 1|down 1, from place 1\n"
            "move same;=;the same place as before|the same place as before\n"
            "move new;new;\n");

  // The bulletin: a column after the place, in code page 437 and colour, within 79 columns.
  result = RunView(game.path(), {"--format", "ans"});
  const std::vector<std::string> lines = ScreenLines(result.output);
  // The frame tells the week of the kept list's run, which closed the 2nd.
  ASSERT_EQ(lines.size(), 8u + 4u + 2u);
  EXPECT_EQ(lines[2].substr(0, 63),
            "\xBA The seven days from Sunday 2026-12-27 to Saturday 2027-01-02.");
  EXPECT_EQ(lines[6], " Place  Move  Name  Answered  Asked  Share");
  const char* const rows[] = {
      "     1  +1    Ann         32     40  80.0%", "     2  -1    Bo          30     40  75.0%",
      "     3  =     Cy          20     40  50.0%", "     4  new   Dee         10     40  25.0%"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(lines[8 + i].substr(0, 42), rows[i]);
  EXPECT_NE(result.output.find("\x1b[0;1;32m+1"), std::string::npos);
  EXPECT_NE(result.output.find("\x1b[0;1;31m-1"), std::string::npos);
  EXPECT_EQ(game.Snapshot(), before);
}

// A list made again (AGAIN) after the night's roll covers the window that roll opened: its week
// is a day on, still in play, and both forms say when the list was made.
TEST(ViewMovement, ListMadeAgainAfterTheRollSaysItsWeekSoFar) {
  const MovedWeek week;
  TempDir game;
  game.Write("WEEKLY.DAT", week.list);
  game.Write("RANKWELL.DAY", RollRecordFile(7, kTestNow));
  toplist::KeptList again =
      KeptListFor(0, week.list, false, {{4, "Ann"}, {7, "Bo"}, {9, "Cy"}, {2, "Dee"}},
                  platform::LocalTime{2026, 3, 14, 15, 20, 0});
  again.roll = 0;
  game.Write("RANKWELL.PLC", PlacesFile({again}));
  const std::string week_said =
      "The seven days from Sunday 2026-03-08 to Saturday 2026-03-14 so far.";
  const std::string made_said = "List made again: Saturday 2026-03-14, 15:20:00";
  const std::vector<std::string> lines =
      ScreenLines(RunView(game.path(), {"--format", "ans"}).output);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[2], "\xBA " + week_said + std::string(76 - week_said.size(), ' ') + "\xBA");
  EXPECT_EQ(lines[5], "\xBA " + made_said + std::string(76 - made_said.size(), ' ') + "\xBA");
  const std::string text = ReadBack(RunView(game.path(), {"--format", "html"}).output).text;
  EXPECT_NE(text.find(week_said +
                      " To be listed: more than 30 questions answered. Last roll-over: "
                      "Saturday 2026-03-14, 00:05:00 " +
                      made_said + " Place"),
            std::string::npos)
      << text;
}

// The kept places behind a link of another user are not followed, as the roll record is not:
// the command stops, in every form, and writes nothing.
TEST(ViewMovement, KeptPlacesBehindALinkOfAnotherUserAreNotFollowed) {
  if (!RunsAsRoot()) GTEST_SKIP() << "only root can give a link to another user";
  const MovedWeek week;
  TempDir game;
  TempDir elsewhere;
  game.Write("WEEKLY.DAT", week.list);
  elsewhere.Write("places", week.places);
  ASSERT_EQ(::symlink((elsewhere / "places").c_str(), (game / "RANKWELL.PLC").c_str()), 0);
  GiveToGameUser(game / "RANKWELL.PLC", 0);
  for (const char* format : {"text", "json", "ans"}) {
    SCOPED_TRACE(format);
    TempDir work;
    const RunResult result =
        RunView(work.path(), {"-C", game.path(), "--format", format, "--output", "top"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.error_output,
              "rankwell-view: RANKWELL.PLC is a symbolic link that belongs to neither this user "
              "nor root; it is not followed\n");
    EXPECT_TRUE(work.Snapshot().empty());
  }
}

// `user NAME` shows the user's places on every kept list, the latest first, known by record
// number and name: a second user of the same name was never listed.
TEST(ViewMovement, UserShowsTheirPlacesOnTheKeptLists) {
  const MovedWeek week;
  TempDir game;
  std::vector<UserSpec> users;
  for (const char* name : {"u0", "u1", "Dee", "u3", "Ann", "Ann", "u6", "Bo", "u8", "Cy"}) {
    users.push_back(Player(name, 1));
  }
  game.Write("Quizet.usr", UserFile(users));
  game.Write("WEEKLY.DAT", week.list);
  const std::string tail_of_ann =
      "In the week's list in WEEKLY.DAT at place 1 of 4 (32 answered of 40 asked).\n";
  RunResult result = RunView(game.path(), {"user", "Ann"});
  EXPECT_EQ(result.exit_status, 0) << result.error_output;
  // Without kept places, as it always was: the last line is the place in the list.
  EXPECT_EQ(result.output.substr(result.output.find("In the week's list")),
            tail_of_ann + "\n" + result.output.substr(result.output.rfind("Ann, record 5")));
  const std::string without = result.output;

  game.Write("RANKWELL.PLC", week.places);
  result = RunView(game.path(), {"user", "Ann"});
  EXPECT_EQ(result.exit_status, 0) << result.error_output;
  const std::string kept_for_record_4 =
      "On the lists kept in RANKWELL.PLC, the latest first:\n"
      "  2027-01-03 00:05:00  place 1 of 4\n"
      "  2027-01-02 00:05:00  place 2 of 3\n"
      "  2027-01-01 00:05:00  not listed\n";
  const std::string kept_for_record_5 =
      "On the lists kept in RANKWELL.PLC, the latest first:\n"
      "  2027-01-03 00:05:00  not listed\n"
      "  2027-01-02 00:05:00  not listed\n"
      "  2027-01-01 00:05:00  not listed\n";
  const std::size_t second = without.find("Ann, record 5");
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(result.output, without.substr(0, second - 1) + kept_for_record_4 + "\n" +
                               without.substr(second) + kept_for_record_5);

  // Damaged kept places say nothing here (check reports them).
  Bytes torn = week.places;
  torn.resize(40);
  game.Write("RANKWELL.PLC", torn);
  result = RunView(game.path(), {"user", "Ann"});
  EXPECT_EQ(result.output, without);
}

// Where the kept places cannot tell the movement, every form is byte for byte what it is without
// them: none kept, damaged, foreign, a list in place that no kept list is, the first list kept,
// or a link or a directory under their name.
TEST(ViewMovement, UnknownMovementLeavesEveryFormAsItIsWithoutKeptPlaces) {
  const MovedWeek week;
  Bytes torn = week.places;
  torn.resize(torn.size() / 2);
  Bytes flipped = week.places;
  flipped[flipped.size() / 2] ^= 0x01;
  Bytes foreign = week.places;
  foreign[0] ^= 0x20;
  // Kept by the run that made the last roll, as the nightly run keeps them.
  const Bytes first_kept = PlacesFile({KeptListFor(7, week.list, false, {{4, "Ann"}}, kTestNow)});
  const Bytes other_list =
      PlacesFile({KeptListFor(8, Text("another list"), true, {{4, "Ann"}, {7, "Bo"}}),
                  KeptListFor(7, week.list, false, {{7, "Bo"}, {4, "Ann"}}, kTestNow)});
  const struct {
    const char* what;
    std::optional<Bytes> places;
    bool link = false;
    bool directory = false;
  } cases[] = {
      {"none kept", std::nullopt},
      {"cut short", torn},
      {"a byte changed", flipped},
      {"a foreign magic", foreign},
      {"an empty file", Bytes{}},
      {"the first list kept", first_kept},
      {"the list in place kept without a list before it", other_list},
      {"a link to good ones", std::nullopt, true},
      {"a directory", std::nullopt, false, true},
  };
  TempDir plain;
  plain.Write("WEEKLY.DAT", week.list);
  plain.Write("RANKWELL.DAY", RollRecordFile(7, kTestNow));
  TempDir elsewhere;
  elsewhere.Write("places", week.places);
  const std::vector<std::vector<std::string>> commands = {
      {}, {"--format", "csv"}, {"--format", "json"}, {"--format", "html"}, {"--format", "ans"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir game;
    game.Write("WEEKLY.DAT", week.list);
    game.Write("RANKWELL.DAY", RollRecordFile(7, kTestNow));
    if (c.places) game.Write("RANKWELL.PLC", *c.places);
    if (c.link) {
      ASSERT_EQ(::symlink((elsewhere / "places").c_str(), (game / "RANKWELL.PLC").c_str()), 0);
    }
    if (c.directory) {
      ASSERT_EQ(::mkdir((game / "RANKWELL.PLC").c_str(), 0700), 0);
    }
    for (const auto& command : commands) {
      const RunResult expected = RunView(plain.path(), command);
      const RunResult result = RunView(game.path(), command);
      EXPECT_EQ(result.exit_status, 0) << result.error_output;
      EXPECT_EQ(result.error_output, "");
      EXPECT_EQ(result.output, expected.output) << (command.empty() ? "text" : command[1]);
    }
  }
}

// The names of a list file, in list order.
std::vector<std::string> NamesOf(const Bytes& list) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at + 239 <= list.size(); at += 239) {
    names.push_back(toplist::DecodeWeeklyEntry(list.data() + at).name);
  }
  return names;
}

// What the viewer must show of each place, worked out from the list files themselves, newest
// first: "up 2", "down 1", "same" or "new", and the places on the lists before, "null" where the
// user was not listed.
struct ExpectedMove {
  std::string words, name, previous;
  std::vector<std::string> earlier;
};

std::vector<ExpectedMove> ExpectedMoves(const std::vector<std::vector<std::string>>& lists) {
  std::vector<ExpectedMove> moves;
  const std::vector<std::string>& now = lists.front();
  for (std::size_t i = 0; i < now.size(); ++i) {
    ExpectedMove move;
    for (std::size_t k = 1; k < lists.size(); ++k) {
      const auto found = std::find(lists[k].begin(), lists[k].end(), now[i]);
      move.earlier.push_back(
          found == lists[k].end() ? "null" : std::to_string(found - lists[k].begin() + 1));
    }
    move.previous = move.earlier.front();
    const long long place = static_cast<long long>(i) + 1;
    if (move.previous == "null") {
      move.words = move.name = "new";
    } else {
      const long long before = std::stoll(move.previous);
      move.words = before > place   ? "up " + std::to_string(before - place)
                   : before < place ? "down " + std::to_string(place - before)
                                    : "same";
      move.name = move.words.substr(0, move.words.find(' '));
    }
    moves.push_back(move);
  }
  return moves;
}

// Runs on three faked nights, the game played between them so that the ranking changes: after the
// first, nothing is known to move; after each later one every form shows each place's movement as
// the lists themselves tell it, and JSON the places back to the first list.
TEST(ViewMovement, RunsOnSeveralNightsShowHowTheirListsMoved) {
  TempDir game;
  CopySampleAfterARun(game);  // the first night, kTestNow
  std::vector<std::vector<std::string>> lists = {NamesOf(game.Read("WEEKLY.DAT"))};
  const RunResult first = RunView(game.path(), {"--format", "json"});
  EXPECT_EQ(first.output.find("movement"), std::string::npos);
  // Between the nights: the last listed climbs to the top, a user who was not listed enters, and
  // the next night the first falls back.
  const std::vector<std::vector<Plays>> plays = {
      {{16, 40, 40}, {0, 30, 30}, {1, 30, 30}},
      {{4, 60, 0}, {5, 30, 29}},
  };
  const platform::LocalTime nights[] = {{2026, 3, 15, 0, 5, 0}, {2026, 3, 16, 0, 5, 0}};
  for (std::size_t night = 0; night < 2; ++night) {
    SCOPED_TRACE("night " + std::to_string(night + 2));
    game.Write("Quizet.usr", WithPlays(game.Read("Quizet.usr"), plays[night]));
    const RunResult run = RunRankwell(game.path(), {}, At(nights[night]));
    ASSERT_EQ(run.exit_status, 0) << run.output << run.error_output;
    lists.insert(lists.begin(), NamesOf(game.Read("WEEKLY.DAT")));
    ASSERT_NE(lists[0], lists[1]) << "the plays changed nothing";
    const std::vector<ExpectedMove> expected = ExpectedMoves(lists);
    const std::size_t count = expected.size();

    std::string json_expected;
    for (std::size_t i = 0; i < count; ++i) {
      json_expected +=
          std::to_string(i + 1) + " " + expected[i].name + " " + expected[i].previous + " [";
      for (std::size_t k = 0; k < expected[i].earlier.size(); ++k) {
        json_expected += (k > 0 ? ", " : "") + expected[i].earlier[k];
      }
      json_expected += "]\n";
    }
    RunResult result = RunView(game.path(), {"--format", "json"});
    EXPECT_EQ(PythonReads("import json, sys\n"
                          "for e in json.load(open(sys.argv[1])):\n"
                          "    print(e['place'], e['movement'], json.dumps(e['previous_place']), "
                          "json.dumps(e['places_earlier']))\n",
                          result.output),
              json_expected);

    result = RunView(game.path(), {});
    std::istringstream text(result.output);
    std::string line;
    std::getline(text, line);
    EXPECT_EQ(line.substr(line.size() - 6), "  Move");
    for (std::size_t i = 0; i < count && std::getline(text, line); ++i) {
      EXPECT_EQ(line.substr(line.size() - expected[i].words.size() - 2), "  " + expected[i].words)
          << line;
    }

    result = RunView(game.path(), {"--format", "csv"});
    std::istringstream csv(result.output);
    std::getline(csv, line);
    EXPECT_EQ(line, "place,name,answered,asked,share,movement,previous_place\r");
    for (std::size_t i = 0; i < count && std::getline(csv, line); ++i) {
      const std::string previous = expected[i].previous == "null" ? "" : expected[i].previous;
      EXPECT_EQ(line.substr(line.size() - expected[i].name.size() - previous.size() - 3),
                "," + expected[i].name + "," + previous + "\r");
    }

    result = RunView(game.path(), {"--format", "html"});
    std::string classes;
    for (std::size_t at = result.output.find("<td class=\"move "); at != std::string::npos;
         at = result.output.find("<td class=\"move ", at + 1)) {
      const std::size_t start = at + 16;
      classes += result.output.substr(start, result.output.find('"', start) - start) + " ";
    }
    std::string classes_expected;
    for (const ExpectedMove& move : expected) classes_expected += move.name + " ";
    EXPECT_EQ(classes, classes_expected);

    result = RunView(game.path(), {"--format", "ans"});
    const std::vector<std::string> screen = ScreenLines(result.output);
    ASSERT_EQ(screen.size(), 9 + count + 2);
    const std::size_t move_at = screen[7].find("Move");
    ASSERT_NE(move_at, std::string::npos) << screen[7];
    for (std::size_t i = 0; i < count; ++i) {
      const std::string& words = expected[i].words;
      const std::string shown = words == "new"    ? "new"
                                : words == "same" ? "="
                                : words[0] == 'u' ? "+" + words.substr(3)
                                                  : "-" + words.substr(5);
      EXPECT_EQ(screen[9 + i].substr(move_at, shown.size() + 1), shown + " ") << screen[9 + i];
    }
  }
  // The runs' own file of places, damaged or removed: every form as it was before there was one.
  const Bytes kept = game.Read("RANKWELL.PLC");
  Bytes damaged = kept;
  damaged[damaged.size() - 1] ^= 0x40;
  std::vector<std::string> with_damaged, without;
  const std::vector<std::vector<std::string>> commands = {
      {}, {"--format", "csv"}, {"--format", "json"}, {"--format", "html"}, {"--format", "ans"}};
  game.Write("RANKWELL.PLC", damaged);
  for (const auto& command : commands) with_damaged.push_back(RunView(game.path(), command).output);
  ASSERT_EQ(::unlink((game / "RANKWELL.PLC").c_str()), 0);
  for (const auto& command : commands) without.push_back(RunView(game.path(), command).output);
  EXPECT_EQ(with_damaged, without);
  EXPECT_EQ(without[2].find("movement"), std::string::npos);
  EXPECT_EQ(without[0].substr(0, without[0].find('\n')).find("Move"), std::string::npos);
}

}  // namespace
}  // namespace rankwell::testing
