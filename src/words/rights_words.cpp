#include "words/rights_words.h"

#include <cstdio>

namespace rankwell::words {
namespace {

// "quizet (uid 1000)", or "uid 4321" where the system names none.
std::string Named(const NamedId& named, const char* kind) {
  const std::string number = std::string(kind) + " " + std::to_string(named.id);
  return named.name.empty() ? number : named.name + " (" + number + ")";
}

// "quizet (uid 1000) and group quizet (gid 1000)", "uid 4321 and gid 4321".
std::string UserAndGroup(const NamedId& user, const NamedId& group) {
  return Named(user, "uid") + " and " + (group.name.empty() ? "" : "group ") + Named(group, "gid");
}

// As a command takes it: the name, or the number where the system names none.
std::string ForCommand(const NamedId& named) {
  return named.name.empty() ? std::to_string(named.id) : named.name;
}

// A path as a shell takes it: in single quotes when it holds anything but the plainest signs.
std::string Quoted(const std::string& path) {
  bool plain = !path.empty();
  for (const char c : path) {
    const bool sign = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '/' || c == '_' || c == '-' || c == '+' || c == ':' ||
                      c == ',' || c == '@' || c == '%' || c == '=';
    if (!sign) plain = false;
  }
  if (plain && path[0] != '-') return path;
  std::string quoted = "'";
  for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ModeText(std::uint32_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777U));
  return text;
}

// "rw" for the owner's bits among `needs` that `mode` lacks.
std::string Lacking(std::uint32_t needs, std::uint32_t mode) {
  const std::uint32_t lacking = needs & ~mode;
  std::string letters;
  if ((lacking & 0400U) != 0) letters += 'r';
  if ((lacking & 0200U) != 0) letters += 'w';
  if ((lacking & 0100U) != 0) letters += 'x';
  return letters;
}

}  // namespace

RightsWords WordsOfARefusal(const std::string& who, const std::optional<Refused>& refused,
                            const std::optional<RefusedEntry>& entry,
                            const platform::FileSystemKind& kind) {
  RightsWords words;
  if (!refused) {
    // Windows: what the words can tell without owners is the read-only attribute of a file.
    if (entry && entry->info.kind == platform::EntryKind::kRegular &&
        (entry->info.mode & 0222U) == 0 && (entry->needs & 0200U) != 0) {
      words.facts = "; " + entry->words_name + " is marked read-only";
      words.mend = "Clear its read-only mark: attrib -r " + Quoted(entry->command_name);
    }
    return words;
  }
  words.facts = "; " + who + " acts as " + UserAndGroup(refused->user, refused->group);
  if (refused->taken_from_directory_owner) {
    words.facts += ", the owner of the game directory, whose identity it took as root";
  }
  // Where the mount gives every file one owner and mode, neither chmod nor chown changes them.
  if (platform::KeepsNoOwners(kind)) {
    words.mend =
        "Mount it for the game's user, with the options " + platform::OptionsForOneOwner(kind);
  }
  if (!entry) return words;
  const platform::EntryInfo& info = entry->info;
  const bool directory = info.kind == platform::EntryKind::kDirectory;
  words.facts += "; " + entry->words_name;
  // The refusal was of the directory, whatever file the step was for.
  if (directory) {
    words.facts += (entry->needs & 0200U) != 0 ? ", in which it makes and removes its files,"
                                               : ", which it lists,";
  }
  words.facts +=
      " belongs to " + UserAndGroup(entry->owner, entry->group) + ", mode " + ModeText(info.mode);
  if (platform::KeepsNoOwners(kind)) {
    // A FUSE mount's own words follow the refusal's.
    if (kind.family != platform::FileSystemFamily::kFuse) {
      words.facts += "; it is on " + platform::FileSystemWords(kind) +
                     ", where every file has the owner and mode that the mount gives it";
    }
    return words;
  }
  const std::string name = Quoted(entry->command_name);
  // Bits and owners do not stop root: what does (a mount, an attribute) is not for chmod to mend.
  if (refused->user.id == 0) return words;
  if (info.owner != refused->user.id) {
    words.mend = std::string(directory ? "Give the directory" : "Give it") +
                 " to that user: chown " + ForCommand(refused->user) + ":" +
                 ForCommand(refused->group) + " " + name;
  } else if (const std::string lacking = Lacking(entry->needs, info.mode); !lacking.empty()) {
    const bool reads = lacking.find('r') != std::string::npos;
    const bool writes = lacking.find('w') != std::string::npos;
    words.mend = std::string("Let its owner ") +
                 (reads && writes ? "read and write it"
                  : writes        ? "write it"
                  : reads         ? "read it"
                                  : "search it") +
                 ": chmod u+" + lacking + " " + name;
  }
  return words;
}

}  // namespace rankwell::words
