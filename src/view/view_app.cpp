#include "view/view_app.h"

#include <new>

#include "gamedata/directory_rights.h"
#include "platform/file_system_kind.h"
#include "view/check_command.h"
#include "view/command_line.h"
#include "view/game_directory.h"
#include "view/list_command.h"
#include "view/page_title.h"
#include "view/user_command.h"
#include "words/rights_words.h"

namespace rankwell::view {
namespace {

// As for a run: run by root in a directory of another user, the viewer reads with that user's
// rights, so that a link planted there shows nothing that user could not read.
// Whether it took them.
bool TakeRightsIn(platform::FileSystem& files, platform::Process& process,
                  const std::string& directory) {
  try {
    return gamedata::TakeDirectoryOwnersRights(files, process).has_value();
  } catch (const gamedata::RunError& error) {
    switch (error.operation()) {
      case gamedata::FileOperation::kCheckDirectory: {
        std::string words = "the directory " + directory +
                            " belongs to root and its group or others may write it; run as root, "
                            "the viewer does not read it";
        // Where chmod and chown change nothing, only a mount for the game's user mends it.
        if (const platform::FileSystemKind kind = files.Kind(); platform::KeepsNoOwners(kind)) {
          words += ". It is on " + platform::FileSystemWords(kind) +
                   ", where every file has the owner and permission bits that the mount gives "
                   "it: mount it for the game's user, with the options " +
                   platform::OptionsForOneOwner(kind);
        }
        throw ViewError(words);
      }
      case gamedata::FileOperation::kCheckDirectoryGroup:
        throw ViewError("the directory " + directory +
                        " belongs to a user the system does not know and to root's group; run "
                        "as root, the viewer does not read it");
      case gamedata::FileOperation::kTakeIdentity:
        throw ViewError("cannot take the identity of the owner of " + directory + ": " +
                        ReasonForNumber(error.number()));
      default:
        throw ViewError("cannot read the directory " + directory + ": " +
                        ReasonForNumber(error.number()));
    }
  }
}

// "; the viewer acts as ...; Quizet.usr belongs to .... Give it to ...": for access to the game
// directory's entry `name` ("." for the directory) that the system denied.
std::string RefusalWords(platform::FileSystem& files, const Publisher& publisher,
                         const std::string& directory, const std::string& name) {
  const std::optional<words::Refused> who = ActingIdentity(publisher);
  std::optional<words::RefusedEntry> entry;
  words::RefusedEntry seen;
  if (files.Inspect(name, seen.info).ok()) {
    const bool of_directory = name == ".";
    // The directory as the system names it, where it can; a file as the command line leads to it.
    const std::string directory_name =
        files.DirectoryName() == "." ? directory : files.DirectoryName();
    seen.words_name = of_directory ? "the directory " + directory_name : name;
    seen.command_name = of_directory       ? directory_name
                        : directory == "." ? name
                                           : directory + "/" + name;
    seen.needs = of_directory ? 0500U : 0400U;
    seen.owner = {seen.info.owner, who ? publisher.process->UserName(seen.info.owner) : ""};
    seen.group = {seen.info.group, who ? publisher.process->GroupName(seen.info.group) : ""};
    entry = seen;
  }
  const words::RightsWords words = words::WordsOfARefusal("the viewer", who, entry, files.Kind());
  return words.facts + (words.mend.empty() ? "" : ". " + words.mend);
}

int RunCommand(const ViewPlatform& platform, const ViewOptions& options, std::ostream& out,
               std::ostream& err) {
  if (platform.encoding == nullptr) {
    throw ViewError(
        "the system cannot convert code page 437 (iconv knows neither CP437 nor "
        "IBM437)");
  }
  const platform::TextEncoding& encoding = *platform.encoding;
  const std::unique_ptr<platform::ReadOnlyFileSystem> files =
      platform.open_directory(options.directory);
  // Opened before root gives up its rights, so that an absolute path still works from a working
  // directory that the game's user may not read; everything done in it is done with that user's
  // rights all the same.
  std::unique_ptr<platform::FileSystem> output_files;
  if (options.output) output_files = platform.open_working_directory();
  const Publisher publisher{platform.process,
                            TakeRightsIn(*files, *platform.process, options.directory)};
  try {
    std::vector<std::string> names;
    if (const platform::Status failure = files->ListDirectory(".", names); !failure.ok()) {
      throw ViewError::OnEntry(
          "cannot read the directory " + options.directory + ": " + ReasonFor(failure), failure,
          ".");
    }
    switch (options.command) {
      case Command::kList:
        return ListCommand(*files, encoding, options, output_files.get(), out, err, publisher);
      case Command::kCheck:
        return CheckCommand(*files, encoding, platform.clock->Now(), options, out);
      case Command::kUser:
        return UserCommand(*files, encoding, options, out, err);
    }
  } catch (const ViewError& error) {
    if (error.refused_entry().empty()) throw;
    throw ViewError(
        error.what() + RefusalWords(*files, publisher, options.directory, error.refused_entry()),
        error.status());
  }
  return kExitCommandFailed;
}

// What is wrong with the command line, the title's text included: it is the system's converter
// that knows which characters code page 437 has (without one, the command says so itself).
std::string CommandLineError(const ViewPlatform& platform, const ParsedCommandLine& parsed) {
  if (!parsed.error.empty() || !parsed.options.title || platform.encoding == nullptr) {
    return parsed.error;
  }
  return CheckTitle(*parsed.options.title, *platform.encoding).error;
}

}  // namespace

std::string ViewHelpText() {
  return "Usage: rankwell-view [-C DIR] [list] [--top N] [--format text|csv|json|html|ans]\n"
         "                     [--output FILE] [--title TEXT]\n"
         "       rankwell-view [-C DIR] check [--format text|json]\n"
         "       rankwell-view [-C DIR] user NAME\n"
         "       rankwell-view --help | --version\n"
         "\n"
         "Shows the week's list and checks the files of a Quizet Zandor game directory,\n"
         "changing nothing in it.\n"
         "\n"
         "Commands:\n"
         "  list         the list in WEEKLY.DAT: place, name, answered, asked, share (default)\n"
         "  check        what a run of rankwell would stumble on, or what looks wrong\n"
         "  user NAME    one user's seven-day window and place in the list\n"
         "\n"
         "Options:\n"
         "  -C DIR       work in DIR instead of the current directory\n"
         "  --top N      list only the first N entries\n"
         "  --format F   text (the default), csv, json, html (a web page) or ans (a BBS\n"
         "               bulletin); check has text and json\n"
         "  --output FILE\n"
         "               write the list to FILE (outside the game directory), put in place\n"
         "               whole once it is complete\n"
         "  --title TEXT head the page or the bulletin with TEXT (the board's or site's\n"
         "               name) in place of the game's: at most 54 characters, all of them\n"
         "               in code page 437\n"
         "  --help       show this help (also -h, -? and /?)\n"
         "  --version    show the version\n"
         "\n"
         "Exit status: 0 when all is well; 1 when the list is damaged, check finds more than\n"
         "notes or there is no such user; 2 when the directory or a file cannot be read or\n"
         "the command line is wrong.\n";
}

int ViewMain(const ViewPlatform& platform, const std::vector<std::string>& arguments,
             std::ostream& out, std::ostream& err) {
  int status = kExitCommandFailed;
  try {
    const ParsedCommandLine parsed = ParseViewCommandLine(arguments);
    if (parsed.options.help) {
      out << ViewHelpText();
      status = kExitFine;
    } else if (parsed.options.version) {
      out << "rankwell-view " << RANKWELL_VERSION << '\n';
      status = kExitFine;
    } else if (const std::string error = CommandLineError(platform, parsed); !error.empty()) {
      err << "rankwell-view: " << error << "\nTry 'rankwell-view --help'.\n";
      return kExitCommandFailed;
    } else {
      status = RunCommand(platform, parsed.options, out, err);
    }
  } catch (const ViewError& error) {
    err << "rankwell-view: " << error.what() << '\n';
    return error.status();
  } catch (const gamedata::RunError& error) {
    err << "rankwell-view: " << ReasonForNumber(error.number()) << '\n';
    return kExitCommandFailed;
  } catch (const std::bad_alloc&) {
    err << "rankwell-view: out of memory\n";
    return kExitCommandFailed;
  }
  out.flush();
  if (!out) {
    err << "rankwell-view: cannot write the output\n";
    return kExitCommandFailed;
  }
  return status;
}

}  // namespace rankwell::view
