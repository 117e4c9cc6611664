// Finding a game file in the game directory (the current directory) by its name, without regard
// to letter case, as the game's own platform does, and telling whether it is present.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gamedata/file_layouts.h"
#include "gamedata/run_error.h"
#include "platform/file_system.h"

namespace rankwell::gamedata {

// Only the letters a to z have two cases; every other byte stands for itself.
char ToUpperAscii(char c);

// Letter case does not count (in the sense of ToUpperAscii).
bool SameNameIgnoringCase(std::string_view left, std::string_view right);

// How the current directory spells `name`: exactly so when it has such an entry, else the first
// case-insensitive match in byte order. Nothing when there is none or the directory cannot be
// read.
std::optional<std::string> DirectorySpelling(platform::FileSystem& files, std::string_view name);

// DirectorySpelling of a game file's name, where a directory that cannot be read ends the run: to
// take a file that is there for missing would put defaults in place of the game's data.
std::optional<std::string> GameFileSpelling(platform::FileSystem& files, const GameFile& file);

// True for a regular file (or a link to one) of one byte or more. A search that fails for any
// reason but the file's absence ends the run, for the reason above.
bool FilePresent(platform::FileSystem& files, const GameFile& file);

}  // namespace rankwell::gamedata
