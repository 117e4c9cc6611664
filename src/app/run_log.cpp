#include "app/run_log.h"

#include <cstdio>

namespace rankwell::app {
namespace {

std::string Users(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " user" : " users");
}

std::string WhatTheRunDid(const RunReport& report) {
  switch (report.outcome) {
    case RunOutcome::kRolled:
      return Users(report.listed) + " listed; the windows of all " + Users(report.users) +
             " moved on by one day";
    case RunOutcome::kListed:
      return Users(report.listed) + " listed; no window moved (AGAIN)";
    case RunOutcome::kNothingChanged:
      return "nothing changed: today's roll-over was done already";
    case RunOutcome::kFinishedTodaysRoll:
      return "today's unfinished roll-over finished; nothing more changed";
    case RunOutcome::kNoUserFile:
      return "nothing listed or rolled: no user file";
    case RunOutcome::kFailed: {
      std::string line = report.error_line;
      while (!line.empty() && (line.back() == '\n' || line.back() == '.')) line.pop_back();
      return "stopped with " + line;
    }
    case RunOutcome::kBrokenOff:
      return "broken off (^C, status 255)" +
             (report.waiting.empty() ? "" : " while waiting on " + report.waiting);
  }
  return "ended";
}

// What the mode adds, in brackets after what the run did.
std::string ModeOf(const RunReport& report) {
  switch (report.mode) {
    case RunMode::kAgain:
      // Said already by the line of the list built again.
      return report.outcome == RunOutcome::kListed ? "" : " (AGAIN)";
    case RunMode::kForce:
      return " (FORCE)";
    case RunMode::kPlain:
      break;
  }
  if (report.word.empty()) return "";
  return " (a plain run: " + QuotedWord(report.word) + " is neither AGAIN nor FORCE)";
}

}  // namespace

std::string QuotedWord(const std::string& word) {
  std::string shown = "\"";
  for (const char c : word) shown += c == '\x7f' ? '?' : c;
  return shown + "\"";
}

std::string RunLogLine(const platform::LocalTime& started, const std::string& directory,
                       const RunReport& report) {
  char when[64];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", started.year, started.month,
                started.day, started.hour, started.minute, started.second);
  return "rankwell: " + std::string(when) + " in " + directory + ": " + WhatTheRunDid(report) +
         ModeOf(report) + ".\n";
}

}  // namespace rankwell::app
