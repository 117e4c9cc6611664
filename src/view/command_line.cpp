#include "view/command_line.h"

#include <algorithm>

namespace rankwell::view {
namespace {

std::optional<std::uint64_t> PositiveNumber(const std::string& text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const std::uint64_t value = std::stoull(text);
  if (value == 0) return std::nullopt;
  return value;
}

std::optional<Format> FormatNamed(const std::string& name) {
  if (name == "text") return Format::kText;
  if (name == "csv") return Format::kCsv;
  if (name == "json") return Format::kJson;
  return std::nullopt;
}

// "--top=5" and "--top 5" both give the value; "-CDIR" and "-C DIR" likewise.
bool TakeValue(const std::vector<std::string>& arguments, std::size_t& i,
               const std::string& long_name, std::string& value, std::string& error) {
  const std::string& word = arguments[i];
  if (word.size() > long_name.size() && word.compare(0, long_name.size(), long_name) == 0 &&
      word[long_name.size()] == '=') {
    value = word.substr(long_name.size() + 1);
    return true;
  }
  if (word != long_name) return false;
  if (i + 1 >= arguments.size()) {
    error = long_name + " needs a value";
    return true;
  }
  value = arguments[++i];
  return true;
}

}  // namespace

ParsedCommandLine ParseViewCommandLine(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  ViewOptions& options = parsed.options;
  std::vector<std::string> operands;
  std::optional<Format> format;
  std::optional<std::string> directory;
  std::string& error = parsed.error;
  bool options_ended = false;

  for (const std::string& word : arguments) {
    if (word == "--") break;
    if (word == "--help" || word == "-h") {
      options.help = true;
      return parsed;
    }
  }

  for (std::size_t i = 0; i < arguments.size() && error.empty(); ++i) {
    const std::string& word = arguments[i];
    std::string value;
    if (options_ended || word.empty() || word[0] != '-' || word == "-") {
      operands.push_back(word);
    } else if (word == "--") {
      options_ended = true;
    } else if (word.compare(0, 2, "-C") == 0) {
      if (word.size() > 2) {
        value = word.substr(2);
      } else if (i + 1 < arguments.size()) {
        value = arguments[++i];
      } else {
        error = "-C needs a directory";
        break;
      }
      if (value.empty()) error = "-C needs a directory";
      if (directory) error = "-C given twice";
      directory = value;
    } else if (TakeValue(arguments, i, "--top", value, error)) {
      if (!error.empty()) break;
      if (options.top) error = "--top given twice";
      options.top = PositiveNumber(value);
      if (!options.top) error = "--top needs a whole number of 1 or more, not '" + value + "'";
    } else if (TakeValue(arguments, i, "--format", value, error)) {
      if (!error.empty()) break;
      if (format) error = "--format given twice";
      format = FormatNamed(value);
      if (!format) error = "unknown format '" + value + "' (text, csv or json)";
    } else {
      error = "unknown option '" + word + "'";
    }
  }
  if (!error.empty()) return parsed;

  if (directory) options.directory = *directory;
  std::size_t next = 0;
  if (!operands.empty()) {
    const std::string& command = operands[next++];
    if (command == "list") {
      options.command = Command::kList;
    } else if (command == "check") {
      options.command = Command::kCheck;
    } else if (command == "user") {
      options.command = Command::kUser;
      if (next >= operands.size()) {
        error = "user needs a NAME";
        return parsed;
      }
      options.user_name = operands[next++];
    } else {
      error = "unknown command '" + command + "' (list, check or user)";
      return parsed;
    }
  }
  if (next < operands.size()) {
    error = "unexpected argument '" + operands[next] + "'";
    return parsed;
  }
  if (options.top && options.command != Command::kList) {
    error = "--top belongs to the list command";
  } else if (format) {
    options.format = *format;
    if (options.command == Command::kCheck && *format == Format::kCsv) {
      error = "check has no csv format (text or json)";
    } else if (options.command == Command::kUser && *format != Format::kText) {
      error = "user shows text only";
    }
  }
  return parsed;
}

}  // namespace rankwell::view
