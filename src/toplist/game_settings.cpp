#include "toplist/game_settings.h"

#include <array>

#include "gamedata/little_endian.h"
#include "gamedata/record_file.h"

namespace rankwell::toplist {
namespace {
constexpr std::size_t kDirectScreenWritesOffset = 2;
constexpr std::size_t kMinQuestionsOffset = 36;
static_assert(gamedata::kSettingsFile.record_size == kSettingsRecordSize);
}  // namespace

GameSettings DecodeGameSettings(const std::uint8_t* record) {
  GameSettings settings;
  settings.direct_screen_writes = record[kDirectScreenWritesOffset] != 0;
  settings.min_questions = gamedata::LoadU16(record + kMinQuestionsOffset);
  return settings;
}

GameSettings LoadSettings(platform::FileSystem& files) {
  if (!gamedata::FilePresent(files, gamedata::kSettingsFile)) return GameSettings{};
  std::array<std::uint8_t, kSettingsRecordSize> record{};
  auto file = gamedata::RecordFile::OpenExisting(files, gamedata::kSettingsFile);
  file.Read(0, 1, record.data());
  file.Close();
  return DecodeGameSettings(record.data());
}

}  // namespace rankwell::toplist
