#include "view/command_line.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace rankwell::view {
namespace {

std::optional<std::uint64_t> PositiveNumber(const std::string& text) {
  // Nineteen digits are at most 9999999999999999999, below the 64-bit limit of
  // 18446744073709551615, so std::stoull cannot throw out_of_range. Leading zeros count towards
  // the length.
  if (text.empty() || text.size() > 19) return std::nullopt;
  // std::stoull alone would accept leading spaces, a sign, or trailing text as in "5x"; here all
  // of these make the word no number.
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
  if (name == "html") return Format::kHtml;
  if (name == "ans") return Format::kAns;
  return std::nullopt;
}

const char* FormatName(Format format) {
  switch (format) {
    case Format::kText:
      return "text";
    case Format::kCsv:
      return "csv";
    case Format::kJson:
      return "json";
    case Format::kHtml:
      return "html";
    case Format::kAns:
      return "ans";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a new format
  // needs a case of its own or it would be called "text" in messages.
  return "text";
}

// "--top=5" and "--top 5" both give the value. False when the word is not this option.
bool TakeValue(const std::vector<std::string>& arguments, std::size_t& i,
               const std::string& long_name, std::string& value, std::string& error) {
  const std::string& word = arguments[i];
  // The '=' must follow the name directly, so "--topmost=5" is not taken for --top. "--top="
  // matches and gives an empty value, which the caller has to judge.
  if (word.size() > long_name.size() && word.compare(0, long_name.size(), long_name) == 0 &&
      word[long_name.size()] == '=') {
    value = word.substr(long_name.size() + 1);
    return true;
  }
  if (word != long_name) return false;
  if (i + 1 >= arguments.size()) {
    // True with an error set means that the word was this option but had no value; callers must
    // look at the error before using the value.
    error = long_name + " needs a value";
    return true;
  }
  // Moves the caller's index onto the value, so that its loop does not read that word again as an
  // option or operand. The value is taken whatever it looks like, even with a leading dash.
  value = arguments[++i];
  return true;
}

// The command line sorted into options with their values and operands.
struct SortedWords {
  std::vector<std::string> operands;
  std::optional<std::string> directory;
  std::optional<std::uint64_t> top;
  std::optional<Format> format;
  std::optional<std::string> output;
  std::optional<std::string> title;
};

// True when one of the words before "--" is one of `spellings`.
bool Asked(const std::vector<std::string>& arguments,
           std::initializer_list<std::string_view> spellings) {
  for (const std::string& word : arguments) {
    // Words after "--" are operands, so a user named "--help" can still be asked for.
    if (word == "--") return false;
    if (std::find(spellings.begin(), spellings.end(), word) != spellings.end()) return true;
  }
  return false;
}

// "-CDIR" and "-C DIR" both give the directory.
void TakeDirectory(const std::vector<std::string>& arguments, std::size_t& i, SortedWords& words,
                   std::string& error) {
  const std::string& word = arguments[i];
  std::string value;
  if (word.size() > 2) {
    value = word.substr(2);
  } else if (i + 1 < arguments.size()) {
    value = arguments[++i];
  } else {
    error = "-C needs a directory";
    return;
  }
  // Only the two-word form can get here with an empty value, as in -C "".
  if (value.empty()) error = "-C needs a directory";
  if (words.directory) error = "-C given twice";
  words.directory = value;
}

// Sorts the words up to the first one that is wrong, which leaves its reason in `error`.
SortedWords SortWords(const std::vector<std::string>& arguments, std::string& error) {
  SortedWords words;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size() && error.empty(); ++i) {
    const std::string& word = arguments[i];
    std::string value;
    if (options_ended || word.empty() || word[0] != '-' || word == "-") {
      words.operands.push_back(word);
    } else if (word == "--") {
      options_ended = true;
    } else if (word.compare(0, 2, "-C") == 0) {
      TakeDirectory(arguments, i, words, error);
    } else if (TakeValue(arguments, i, "--top", value, error)) {
      if (!error.empty()) break;
      if (words.top) error = "--top given twice";
      words.top = PositiveNumber(value);
      if (!words.top) error = "--top needs a whole number of 1 or more, not '" + value + "'";
    } else if (TakeValue(arguments, i, "--format", value, error)) {
      if (!error.empty()) break;
      if (words.format) error = "--format given twice";
      words.format = FormatNamed(value);
      if (!words.format) {
        error = "unknown format '" + value + "' (text, csv, json, html or ans)";
      }
    } else if (TakeValue(arguments, i, "--output", value, error)) {
      if (!error.empty()) break;
      if (words.output) error = "--output given twice";
      if (value.empty()) error = "--output needs a file";
      words.output = value;
    } else if (TakeValue(arguments, i, "--title", value, error)) {
      if (!error.empty()) break;
      if (words.title) error = "--title given twice";
      words.title = value;
    } else {
      error = "unknown option '" + word + "'";
    }
  }
  return words;
}

// The command and the user's NAME, from the operands.
void TakeCommand(const std::vector<std::string>& operands, ViewOptions& options,
                 std::string& error) {
  // Counts the operands used so far; what is left at the end is unexpected. "user ann bob" uses
  // two and reports 'bob'. With no operands the command stays at its default, list.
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
        return;
      }
      options.user_name = operands[next++];
    } else {
      error = "unknown command '" + command + "' (list, check or user)";
      return;
    }
  }
  if (next < operands.size()) error = "unexpected argument '" + operands[next] + "'";
}

// --top, --format, --output and --title, where the command has them.
void TakeCommandOptions(const SortedWords& words, ViewOptions& options, std::string& error) {
  options.top = words.top;
  options.output = words.output;
  options.title = words.title;
  if (options.top && options.command != Command::kList) {
    error = "--top belongs to the list command";
  } else if (options.output && options.command != Command::kList) {
    error = "--output belongs to the list command";
  } else if (options.title && options.command != Command::kList) {
    error = "--title belongs to the list command";
  } else if (options.title && words.format != Format::kHtml && words.format != Format::kAns) {
    error = "--title belongs to the html and ans formats";
  } else if (words.format) {
    options.format = *words.format;
    if (options.command == Command::kCheck && options.format != Format::kText &&
        options.format != Format::kJson) {
      error = std::string("check has no ") + FormatName(options.format) + " format (text or json)";
    } else if (options.command == Command::kUser && options.format != Format::kText) {
      error = "user shows text only";
    }
  }
}

}  // namespace

ParsedCommandLine ParseViewCommandLine(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  // Asked before anything is sorted, so help is given even when the rest of the line is wrong.
  // Testing for help ahead of --version is what gives it precedence.
  if (Asked(arguments, {"--help", "-h", "-?", "/?"})) {
    parsed.options.help = true;
    return parsed;
  }
  if (Asked(arguments, {"--version"})) {
    parsed.options.version = true;
    return parsed;
  }
  const SortedWords words = SortWords(arguments, parsed.error);
  if (!parsed.error.empty()) return parsed;
  if (words.directory) parsed.options.directory = *words.directory;
  TakeCommand(words.operands, parsed.options, parsed.error);
  if (parsed.error.empty()) TakeCommandOptions(words, parsed.options, parsed.error);
  return parsed;
}

}  // namespace rankwell::view
