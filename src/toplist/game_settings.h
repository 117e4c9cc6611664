// The game's settings file, Quizet.Cfg: one 236-byte record of which the tool reads two fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gamedata/directory_listing.h"
#include "platform/file_system.h"

namespace rankwell::toplist {

// The game's screen-output switch is not read: there is no screen memory here.
struct GameSettings {
  // Users are listed when their week's answered count is strictly greater than this.
  std::uint16_t min_questions = 30;
};

GameSettings DecodeGameSettings(const std::uint8_t* record);

// The settings of the game directory, or the defaults when the file is missing or empty. The
// file is never written.
GameSettings LoadSettings(platform::FileSystem& files, gamedata::DirectoryListing& listing);

}  // namespace rankwell::toplist
