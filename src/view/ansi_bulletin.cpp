#include "view/ansi_bulletin.h"

#include <algorithm>

#include "view/last_roll.h"
#include "view/page_title.h"
#include "view/text_output.h"

namespace rankwell::view {
namespace {

// Colours as ANSI-BBS terminals know them (SGR). Every line sets its own and ends with the
// reset, so that a line cut off or shown alone leaves no colour behind.
constexpr const char* kReset = "\x1b[0m";
constexpr const char* kFrame = "\x1b[0;1;34m";
constexpr const char* kTitle = "\x1b[0;1;37m";
constexpr const char* kSubtitle = "\x1b[0;36m";
constexpr const char* kHeading = "\x1b[0;1;33m";
constexpr const char* kRule = "\x1b[0;34m";
constexpr const char* kPlain = "\x1b[0;37m";
constexpr const char* kName = "\x1b[0;1;36m";
constexpr const char* kShare = "\x1b[0;1;37m";
constexpr const char* kBarFilled = "\x1b[0;1;32m";
constexpr const char* kBarTrack = "\x1b[0;1;30m";
constexpr const char* kPlaceColours[] = {"\x1b[0;1;33m", "\x1b[0;1;37m", "\x1b[0;33m"};
constexpr const char* kMoveColours[] = {
    "\x1b[0;37m",    // unknown (never shown)
    "\x1b[0;1;33m",  // new
    "\x1b[0;1;32m",  // up
    "\x1b[0;1;31m",  // down
    "\x1b[0;37m",    // the same
};

// Code page 437's box drawing and blocks.
constexpr char kDoubleTopLeft = '\xC9';
constexpr char kDoubleTopRight = '\xBB';
constexpr char kDoubleBottomLeft = '\xC8';
constexpr char kDoubleBottomRight = '\xBC';
constexpr char kDoubleHorizontal = '\xCD';
constexpr char kDoubleVertical = '\xBA';
constexpr char kSingleHorizontal = '\xC4';
constexpr char kFullBlock = '\xDB';
constexpr char kLeftHalfBlock = '\xDD';
constexpr char kLightShade = '\xB0';
constexpr char kCutMark = '\xAF';  // »

constexpr char kEndOfFile = '\x1A';

constexpr const char* kSubtitleText = "Top list of the week";

// Names are never cut below this, and the bar, when numbers leave little room, never shrinks
// below its minimum before the names are cut.
constexpr std::size_t kMinNameWidth = 8;
constexpr std::size_t kMinBarWidth = 8;
constexpr std::size_t kMaxBarWidth = 20;
constexpr const char* kGap = "  ";

std::string Spaces(std::size_t count) {
  return std::string(count, ' ');
}

// Every text here is ASCII or code page 437, one byte a column.
std::string Right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : Spaces(width - text.size()) + text;
}

std::string ShareText(const toplist::WeeklyEntry& entry) {
  const auto share = ShareInTenths(entry.week_answered, entry.week_asked);
  return share ? TenthsText(*share) + "%" : "-";
}

// A movement as the bulletin shows it: code page 437 draws its arrows (0x18, 0x19, 0x1E, 0x1F)
// on bytes that a caller's terminal takes for controls, so the change goes as a signed number,
// readable without its colour: "+2" for up two places, "-1", "=" and "new".
std::string MoveText(const Movement& movement, std::uint64_t place) {
  switch (movement.move) {
    case Move::kUnknown:
      return "";
    case Move::kNew:
      return "new";
    case Move::kUp:
      return "+" + std::to_string(*movement.previous_place - place);
    case Move::kDown:
      return "-" + std::to_string(place - *movement.previous_place);
    case Move::kSame:
      return "=";
  }
  return "";
}

struct Columns {
  std::size_t place = 5;  // "Place"
  std::size_t move = 0;   // "Move", where the movement is known
  std::size_t name = 4;   // "Name"
  std::size_t answered = 8;
  std::size_t asked = 5;
  std::size_t share = 5;
  std::size_t bar = 0;
};

// Every column as wide as its widest cell; the bar takes the rest of the line, up to its
// maximum. Only when the numbers are so wide that a name would leave the bar less than its
// minimum are names cut.
Columns Measure(const std::vector<toplist::WeeklyEntry>& entries,
                const std::vector<Movement>& movements) {
  Columns columns;
  columns.place = std::max(columns.place, std::to_string(entries.size()).size());
  if (MovementKnown(movements)) {
    columns.move = 4;  // "Move"
    for (std::size_t i = 0; i < entries.size(); ++i) {
      columns.move = std::max(columns.move, MoveText(movements[i], i + 1).size());
    }
  }
  for (const toplist::WeeklyEntry& entry : entries) {
    columns.name = std::max(columns.name, entry.name.size());
    columns.answered = std::max(columns.answered, std::to_string(entry.week_answered).size());
    columns.asked = std::max(columns.asked, std::to_string(entry.week_asked).size());
    columns.share = std::max(columns.share, ShareText(entry).size());
  }
  const std::size_t gap = std::char_traits<char>::length(kGap);
  const std::size_t numbers = 1 + columns.place + gap + gap + columns.answered + gap +
                              columns.asked + gap + columns.share +
                              (columns.move > 0 ? columns.move + gap : 0);
  const std::size_t room = kBulletinColumns - numbers;  // for the name, a gap and the bar
  if (columns.name + gap + kMinBarWidth > room) {
    columns.name = std::max(kMinNameWidth, room - gap - kMinBarWidth);
  }
  columns.bar = std::min(kMaxBarWidth, room - columns.name - gap);
  return columns;
}

// `width` cells of blocks, to the half cell, for a share of `tenths` of a percent.
std::string Bar(std::uint64_t tenths, std::size_t width) {
  const std::uint64_t halves =
      std::min<std::uint64_t>((tenths * width * 2 + 500) / 1000, std::uint64_t{width} * 2);
  const auto full = static_cast<std::size_t>(halves / 2);
  std::string bar = kBarFilled + std::string(full, kFullBlock);
  std::size_t used = full;
  if (halves % 2 != 0) {
    bar += kLeftHalfBlock;
    ++used;
  }
  return bar + kBarTrack + std::string(width - used, kLightShade);
}

void Line(std::ostream& out, const std::string& content) {
  out << content << kReset << "\r\n";
}

void WriteFrame(const WeekFacts& facts, std::ostream& out) {
  const std::size_t inner = kBulletinColumns - 2;
  const std::string rule(inner, kDoubleHorizontal);
  Line(out, kFrame + std::string(1, kDoubleTopLeft) + rule + kDoubleTopRight);
  // Checked to fit beside the subtitle, a space at least between them; and a control byte, of a
  // caller of the library who did not check it, goes as the names' do.
  const std::string title =
      BulletinName(facts.title, std::min(facts.title.size(), kTitleCharacters));
  const std::string subtitle = kSubtitleText;
  Line(out, kFrame + std::string(1, kDoubleVertical) + kTitle + " " + title +
                Spaces(inner - 2 - title.size() - subtitle.size()) + kSubtitle + subtitle + " " +
                kFrame + kDoubleVertical);
  // Each at most 70 characters, inside the frame.
  const auto framed = [&](const std::string& text) {
    Line(out, kFrame + std::string(1, kDoubleVertical) + kSubtitle + " " + text +
                  Spaces(inner - 1 - text.size()) + kFrame + kDoubleVertical);
  };
  if (facts.week) framed(WeekText(*facts.week));
  if (facts.min_questions) framed(ThresholdText(*facts.min_questions));
  if (facts.last_roll) framed("Last roll-over: " + LastRollText(*facts.last_roll));
  if (facts.week && facts.week->made_in_play) framed(MadeAgainText(*facts.week->made_in_play));
  Line(out, kFrame + std::string(1, kDoubleBottomLeft) + rule + kDoubleBottomRight);
}

void WriteTable(const std::vector<toplist::WeeklyEntry>& entries,
                const std::vector<Movement>& movements, std::ostream& out) {
  const Columns columns = Measure(entries, movements);
  const std::string bar_gap = columns.bar > 0 ? kGap : "";
  const std::size_t gap = std::char_traits<char>::length(kGap);
  const std::size_t move = columns.move > 0 ? columns.move + gap : 0;
  const std::size_t width = 1 + columns.place + 4 * gap + move + columns.name + columns.answered +
                            columns.asked + columns.share + bar_gap.size() + columns.bar;
  const auto move_cell = [&](const std::string& text) {
    return columns.move > 0 ? text + Spaces(columns.move - text.size()) + kGap : std::string();
  };
  Line(out, kHeading + std::string(" ") + Right("Place", columns.place) + kGap + move_cell("Move") +
                BulletinName("Name", columns.name) + kGap + Right("Answered", columns.answered) +
                kGap + Right("Asked", columns.asked) + kGap + Right("Share", columns.share));
  const std::string rule = kRule + std::string(" ") + std::string(width - 1, kSingleHorizontal);
  Line(out, rule);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const toplist::WeeklyEntry& entry = entries[i];
    const auto share = ShareInTenths(entry.week_answered, entry.week_asked);
    std::string line = (i < 3 ? kPlaceColours[i] : kPlain) + std::string(" ") +
                       Right(std::to_string(i + 1), columns.place) + kGap;
    if (columns.move > 0) {
      const Movement& movement = movements[i];
      line += kMoveColours[static_cast<std::size_t>(movement.move)] +
              move_cell(MoveText(movement, i + 1));
    }
    line += kName + BulletinName(entry.name, columns.name) + kPlain + kGap +
            Right(std::to_string(entry.week_answered), columns.answered) + kGap +
            Right(std::to_string(entry.week_asked), columns.asked) + kGap + kShare +
            Right(ShareText(entry), columns.share);
    if (columns.bar > 0) line += bar_gap + Bar(share.value_or(0), columns.bar);
    Line(out, line);
  }
  Line(out, rule);
}

}  // namespace

std::string BulletinName(std::string_view pc_name, std::size_t width) {
  std::string shown;
  shown.reserve(width);
  for (const char c : pc_name) {
    const auto byte = static_cast<unsigned char>(c);
    shown += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  if (shown.size() > width) {
    shown.resize(width);
    if (width > 0) shown.back() = kCutMark;
  }
  return shown + Spaces(width - shown.size());
}

void WriteAnsiBulletin(const std::vector<toplist::WeeklyEntry>& entries, const WeekFacts& facts,
                       std::ostream& out) {
  WriteFrame(facts, out);
  Line(out, "");
  if (entries.empty()) {
    Line(out, kPlain + std::string(" Nobody is in this week's list."));
  } else {
    WriteTable(entries, facts.movements, out);
    Line(out, kPlain + std::string(" ") + ListedText(entries.size(), facts.listed));
  }
  out << kEndOfFile;
}

}  // namespace rankwell::view
