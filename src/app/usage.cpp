/*
 * Answers a request for the usage text or the version from the arguments alone. ParseCommandLine
 * sorts the command line into a request; the two that ask for information become the text to show,
 * and a run becomes nullopt, which tells the caller to go on.
 */
#include "app/usage.h"

#include "app/command_line.h"

namespace rankwell::app {
namespace {

// Adjacent literals join into one string, so each line carries its own \n. The text repeats the
// exit statuses of RankwellMain and the words RunModeOf takes, and has to change with them.
constexpr const char* kUsageText =
    "Usage: rankwell [AGAIN | FORCE]\n"
    "\n"
    "Builds the weekly top list of The Quizet Zandor in the current directory, which must be\n"
    "the game's data directory. A run lists the users who answered more than the settings'\n"
    "MinQuestions questions over the last seven days, best share first, in WEEKLY.DAT, and\n"
    "then moves every user's seven-day window in Quizet.usr on by one day. Run it once a day:\n"
    "a run on a day whose roll-over is done (RANKWELL.DAY keeps its day) changes nothing.\n"
    "\n"
    "  AGAIN      build the list again and move no window (any letter case)\n"
    "  FORCE      roll over even when today's roll-over is done, to catch up a missed day\n"
    "             (any letter case)\n"
    "  --help     show this text and change nothing (also -h, -? and /?)\n"
    "  --version  show the version and change nothing\n"
    "\n"
    "Any other argument is an ordinary run. After any failure, mend the cause and run the\n"
    "same command again: it finishes what the failed run left and does nothing twice.\n"
    "\n"
    "Exit status: 0 after a complete run or when there is no user file; 255 when the run\n"
    "was broken off (Ctrl-C, SIGTERM, SIGHUP), with nothing lost; any other status is the\n"
    "number of the run-time error line, such as 5 for \"Runtime error 005 at 000E:0003.\"\n"
    "(WEEKLY.DAT may not be written).\n"
    "\n"
    "Full description, every error and its cause: man rankwell\n";

}  // namespace

std::optional<std::string> AnswerToInformationRequest(const std::vector<std::string>& arguments) {
  switch (ParseCommandLine(arguments).request) {
    case Request::kUsage:
      return kUsageText;
    case Request::kVersion:
      // The std::string in front makes each + append text instead of adding to a pointer.
      return std::string("rankwell ") + RANKWELL_VERSION + "\n";
    case Request::kRun:
      break;
  }
  return std::nullopt;
}

}  // namespace rankwell::app
