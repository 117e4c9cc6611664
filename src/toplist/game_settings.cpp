/*
 * Takes the settings from the game's record file, or falls back on the defaults of GameSettings
 * when that file is not present.
 */
#include "toplist/game_settings.h"

#include <array>

#include "gamedata/file_lookup.h"
#include "gamedata/little_endian.h"
#include "gamedata/record_file.h"

namespace rankwell::toplist {

GameSettings DecodeGameSettings(const std::uint8_t* record) {
  GameSettings settings;
  // Replaces the default of 30 with the stored 16-bit value, whatever it is; a stored zero counts
  // too.
  settings.min_questions = gamedata::LoadU16(record + gamedata::kMinQuestionsOffset);
  return settings;
}

GameSettings LoadSettings(platform::FileSystem& files, gamedata::DirectoryListing& listing) {
  if (!gamedata::FilePresent(files, listing, gamedata::kSettingsFile)) return GameSettings{};
  std::array<std::uint8_t, gamedata::kSettingsRecordSize> record{};
  auto file = gamedata::RecordFile::OpenExisting(files, listing, gamedata::kSettingsFile);
  file.Read(0, 1, record.data());
  file.Close();
  return DecodeGameSettings(record.data());
}

}  // namespace rankwell::toplist
