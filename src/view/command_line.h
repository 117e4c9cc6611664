// The viewer's command line: [-C DIR] [list|check|user NAME] [--top N] [--format F]
// [--output FILE] [--title TEXT], or --help or --version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rankwell::view {

enum class Command { kList, kCheck, kUser };
enum class Format { kText, kCsv, kJson, kHtml, kAns };

struct ViewOptions {
  bool help = false;
  bool version = false;
  Command command = Command::kList;
  std::string directory = ".";
  Format format = Format::kText;
  std::optional<std::uint64_t> top;  // list only
  // list only: the file to write in place of standard output, as given (relative to the
  // directory the viewer was started in, not to -C's)
  std::optional<std::string> output;
  std::string user_name;  // user only, as typed (UTF-8)
  // list only, html and ans: the name to head them with in place of the game's, as typed (UTF-8)
  std::optional<std::string> title;
};

struct ParsedCommandLine {
  ViewOptions options;
  std::string error;  // empty when the command line is good
};

// Options may come before or after the command; "--" ends them, so that a name may begin with a
// dash. --help (-h, -? and /?, as rankwell takes them) wins over everything else on the line,
// --version over everything but help.
ParsedCommandLine ParseViewCommandLine(const std::vector<std::string>& arguments);

}  // namespace rankwell::view
