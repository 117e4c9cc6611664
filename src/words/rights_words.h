// The words of a refusal for want of rights: who was refused, the entry as the system gives its
// owner, group and mode, and the command that mends the usual cause. One text for the run's words
// and for rankwell-view's, so that both say the same of the same refusal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/file_system_kind.h"

namespace rankwell::words {

// A user or a group, with the name the system gives it (empty when none).
struct NamedId {
  std::uint32_t id = 0;
  std::string name;
};

// Whose rights were judged: the user and group the process acted as, and whether a run as root
// took them from the directory's owner.
struct Refused {
  NamedId user;
  NamedId group;
  bool taken_from_directory_owner = false;
};

// The entry that the rights were wanting on, as the system gave it after the refusal.
struct RefusedEntry {
  std::string words_name;    // as the words name it: "Quizet.usr", "the game directory /srv/q"
  std::string command_name;  // as a command names it: "Quizet.usr", "/srv/q"
  platform::EntryInfo info;
  NamedId owner;  // the owner's id is info.owner, the group's info.group
  NamedId group;
  // The rights the refused step needs on it (0600 for reading and writing a file, 0300 for
  // making or removing names in a directory), as the owner's bits.
  std::uint32_t needs = 0;
};

struct RightsWords {
  std::string facts;  // "; the run acts as ...; Quizet.usr belongs to ...", or empty
  std::string mend;   // "Give it to that user: chown quizet:quizet Quizet.usr", or empty
};

// The words of a refusal of `entry` to `who` ("the run", "the viewer"); `refused` is nothing where
// the system has no owners by number (Windows), and the entry nothing where it could not be looked
// at. On a file system whose mount gives every file one owner and mode, the mend is the mount's.
RightsWords WordsOfARefusal(const std::string& who, const std::optional<Refused>& refused,
                            const std::optional<RefusedEntry>& entry,
                            const platform::FileSystemKind& kind);

}  // namespace rankwell::words
