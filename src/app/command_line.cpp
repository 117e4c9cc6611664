#include "app/command_line.h"

#include <algorithm>

#include "gamedata/file_lookup.h"

namespace rankwell::app {
namespace {

// Without the cast, bytes from 0x80 up would be negative where char is signed, and would count as
// blanks.
bool AboveSpace(char c) {
  return static_cast<unsigned char>(c) > ' ';
}

Request RequestOf(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return Request::kRun;
  const std::string& first = arguments.front();
  if (first == "--help" || first == "-h" || first == "-?" || first == "/?") return Request::kUsage;
  if (first == "--version") return Request::kVersion;
  return Request::kRun;
}

std::string FirstWordOf(const std::vector<std::string>& arguments) {
  std::string command_line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) command_line += ' ';
    command_line += arguments[i];
  }
  const auto first = std::find_if(command_line.begin(), command_line.end(), AboveSpace);
  const auto end = std::find_if_not(first, command_line.end(), AboveSpace);
  return std::string(first, end);
}

RunMode ModeOf(std::string word) {
  std::transform(word.begin(), word.end(), word.begin(), gamedata::ToUpperAscii);
  if (word == "AGAIN") return RunMode::kAgain;
  if (word == "FORCE") return RunMode::kForce;
  return RunMode::kPlain;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine parsed;
  parsed.request = RequestOf(arguments);
  parsed.word = FirstWordOf(arguments);
  parsed.mode = ModeOf(parsed.word);
  return parsed;
}

RunMode RunModeOf(const std::vector<std::string>& arguments) {
  return ParseCommandLine(arguments).mode;
}

}  // namespace rankwell::app
