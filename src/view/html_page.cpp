#include "view/html_page.h"

#include <algorithm>
#include <cstdio>

#include "view/last_roll.h"
#include "view/text_output.h"

namespace rankwell::view {
namespace {

constexpr const char* kSubtitle = "Top list of the week";

// The page allows itself no script and no outside resource at all, so that even a fault in the
// escaping below could not make a reader's browser run or fetch anything; only the inline style
// is allowed, in the element and in the bars' widths.
constexpr const char* kHead =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
    "'unsafe-inline'\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<meta name=\"color-scheme\" content=\"light dark\">\n";

constexpr const char* kStyle =
    "<style>\n"
    ":root{--ink:#1d2330;--soft:#5b6475;--paper:#f4f5f9;--card:#fff;--rule:#e2e5ec;"
    "--bar:#3563c9;--track:#e4e8f1;--gold:#c99a06;--silver:#8a94a6;--bronze:#b0683a;"
    "--up:#1d7a38;--down:#b3261e}\n"
    "@media (prefers-color-scheme:dark){:root{--ink:#e8ebf2;--soft:#a3abbb;--paper:#12151c;"
    "--card:#1b1f29;--rule:#2c3240;--bar:#6e9bff;--track:#2c3342;--up:#5fd17f;--down:#ff8a80}}\n"
    "*{box-sizing:border-box}\n"
    "body{margin:0;background:var(--paper);color:var(--ink);"
    "font:16px/1.45 system-ui,-apple-system,\"Segoe UI\",Roboto,\"Noto Sans\",\"DejaVu Sans\","
    "sans-serif}\n"
    "main{max-width:46rem;margin:0 auto;padding:1.5rem 1rem 2rem}\n"
    "header{margin-bottom:1rem}\n"
    "h1{font-size:1.7rem;line-height:1.2;margin:0}\n"
    "header p{margin:.2rem 0 0;color:var(--soft)}\n"
    "table{width:100%;border-collapse:collapse;background:var(--card);border-radius:.6rem;"
    "overflow:hidden;box-shadow:0 1px 3px rgba(0,0,0,.12);font-variant-numeric:tabular-nums}\n"
    "th,td{padding:.5rem .6rem;text-align:left;vertical-align:top}\n"
    "th{font-size:.8rem;text-transform:uppercase;letter-spacing:.04em;color:var(--soft);"
    "border-bottom:2px solid var(--rule)}\n"
    "td{border-bottom:1px solid var(--rule)}\n"
    "tbody tr:last-child td{border-bottom:0}\n"
    ".place,.count{text-align:right;white-space:nowrap}\n"
    ".place{width:1%;font-weight:700}\n"
    "tr.first .place{color:var(--gold)}tr.second .place{color:var(--silver)}"
    "tr.third .place{color:var(--bronze)}\n"
    ".name{width:100%;overflow-wrap:anywhere;white-space:pre-wrap}\n"
    ".move{width:1%;white-space:nowrap;font-size:.85rem;color:var(--soft)}\n"
    ".move.up{color:var(--up)}.move.down{color:var(--down)}.move.new{color:var(--gold);"
    "font-weight:700}\n"
    ".bar{display:block;height:.4rem;margin-top:.3rem;border-radius:.2rem;"
    "background:var(--track);overflow:hidden}\n"
    ".bar span{display:block;height:100%;background:var(--bar)}\n"
    "footer{margin-top:.8rem;color:var(--soft);font-size:.9rem}\n"
    "@media (max-width:30rem){body{font-size:15px}main{padding:1rem .5rem}"
    "th,td{padding:.45rem .35rem}th{font-size:.7rem;letter-spacing:0}}\n"
    "@media print{:root{--ink:#000;--soft:#333;--paper:#fff;--card:#fff;--rule:#999;"
    "--bar:#333;--track:#ddd}body{font-size:11pt}main{max-width:none;padding:0}"
    "table{box-shadow:none;border-radius:0}thead{display:table-header-group}"
    "tr{break-inside:avoid}.bar,.bar span{-webkit-print-color-adjust:exact;"
    "print-color-adjust:exact}}\n"
    "</style>\n";

// Gives the whole attribute with its leading space, to go straight after "<tr"; from place 4 on it
// is empty and the tag stays plain.
const char* RowClass(std::size_t place) {
  switch (place) {
    case 1:
      return " class=\"first\"";
    case 2:
      return " class=\"second\"";
    case 3:
      return " class=\"third\"";
    default:
      return "";
  }
}

// The movement's cell: an arrow and the places moved, or "new", each with its words for a
// reader who does not see the colour or the arrow (a screen reader reads the label, a pointer
// shows the title).
std::string MoveCell(const Movement& movement, std::size_t place) {
  std::string shown;
  std::string words;
  switch (movement.move) {
    case Move::kUnknown:
      return "";
    case Move::kNew:
      return "<td class=\"move new\">new</td>";
    case Move::kUp:
      shown = "&#9650;" + std::to_string(*movement.previous_place - place);
      break;
    case Move::kDown:
      shown = "&#9660;" + std::to_string(place - *movement.previous_place);
      break;
    case Move::kSame:
      shown = "=";
      break;
  }
  words = movement.move == Move::kSame ? "the same place as before"
                                       : MovementWords(movement, place) + ", from place " +
                                             std::to_string(*movement.previous_place);
  return std::string("<td class=\"move ") + MoveName(movement.move) +
         "\"><span role=\"img\" aria-label=\"" + words + "\" title=\"" + words + "\">" + shown +
         "</span></td>";
}

void WriteRow(std::size_t place, const toplist::WeeklyEntry& entry, const Movement* movement,
              const platform::TextEncoding& encoding, std::ostream& out) {
  const auto share = ShareInTenths(entry.week_answered, entry.week_asked);
  // A damaged list can give more answered than asked; the bar stops at full.
  const std::uint64_t bar = share ? std::min<std::uint64_t>(*share, 1000) : 0;
  out << "<tr" << RowClass(place) << "><td class=\"place\">" << place << "</td>"
      << (movement != nullptr ? MoveCell(*movement, place) : "") << "<td class=\"name\"><span>"
      << HtmlText(encoding.PcToUtf8(entry.name)) << "</span>"
      << "<span class=\"bar\" aria-hidden=\"true\"><span style=\"width:" << TenthsText(bar)
      << "%\"></span></span></td>"
      << "<td class=\"count\">" << entry.week_answered << "</td>"
      << "<td class=\"count\">" << entry.week_asked << "</td>"
      << "<td class=\"count\">" << (share ? TenthsText(*share) + "%" : "&#8212;") << "</td></tr>\n";
}

}  // namespace

// Goes byte by byte, which leaves accented letters whole: in UTF-8 the bytes of a longer character
// are all 0x80 or above and match none of the cases. Each input byte is looked at once, so the
// ampersand of a reference just written is not escaped again; "a<b" becomes "a&lt;b".
std::string HtmlText(std::string_view utf8) {
  const std::string printable = Printable(utf8);
  std::string out;
  out.reserve(printable.size());
  for (const char c : printable) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void WriteHtmlPage(const std::vector<toplist::WeeklyEntry>& entries,
                   const platform::TextEncoding& encoding, const WeekFacts& facts,
                   std::ostream& out) {
  const std::optional<platform::LocalTime>& last_roll = facts.last_roll;
  const std::string title = HtmlText(encoding.PcToUtf8(facts.title));
  out << kHead << "<title>" << title << ": " << kSubtitle << "</title>\n"
      << kStyle << "</head>\n<body>\n<main>\n"
      << "<header>\n<h1>" << title << "</h1>\n<p>" << kSubtitle << "</p>\n";
  if (facts.week) out << "<p>" << HtmlText(WeekText(*facts.week)) << "</p>\n";
  if (facts.min_questions)
    out << "<p>" << HtmlText(ThresholdText(*facts.min_questions)) << "</p>\n";
  if (last_roll) {
    char moment[32];
    std::snprintf(moment, sizeof moment, "%04d-%02d-%02dT%02d:%02d:%02d", last_roll->year,
                  last_roll->month, last_roll->day, last_roll->hour, last_roll->minute,
                  last_roll->second);
    out << "<p>Last roll-over: <time datetime=\"" << moment << "\">"
        << HtmlText(LastRollText(*last_roll)) << "</time></p>\n";
  }
  if (facts.week && facts.week->made_in_play) {
    out << "<p>" << HtmlText(MadeAgainText(*facts.week->made_in_play)) << "</p>\n";
  }
  out << "</header>\n";
  if (entries.empty()) {
    out << "<p>Nobody is in this week's list.</p>\n";
  } else {
    const bool moves = MovementKnown(facts.movements);
    out << "<table>\n<thead>\n<tr><th class=\"place\" scope=\"col\">Place</th>"
        << (moves ? "<th class=\"move\" scope=\"col\">Move</th>" : "")
        << "<th scope=\"col\">Name</th><th class=\"count\" scope=\"col\">Answered</th>"
           "<th class=\"count\" scope=\"col\">Asked</th>"
           "<th class=\"count\" scope=\"col\">Share</th></tr>\n</thead>\n<tbody>\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      WriteRow(i + 1, entries[i], moves ? &facts.movements[i] : nullptr, encoding, out);
    }
    out << "</tbody>\n</table>\n<footer>" << ListedText(entries.size(), facts.listed)
        << "</footer>\n";
  }
  out << "</main>\n</body>\n</html>\n";
}

}  // namespace rankwell::view
