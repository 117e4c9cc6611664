#include "gamedata/file_layouts.h"

#include <algorithm>

namespace rankwell::gamedata {

std::string DecodeCounted(const std::uint8_t* field, std::size_t capacity) {
  return std::string(CountedChars(field).substr(0, capacity));
}

void EncodeCounted(std::string_view text, std::size_t capacity, std::uint8_t* field) {
  const std::size_t length = std::min(text.size(), capacity);
  // The capacity must not exceed 255, or a long text's length would wrap here.
  field[0] = static_cast<std::uint8_t>(length);
  std::copy_n(text.begin(), length, field + 1);
  std::fill(field + 1 + length, field + 1 + capacity, std::uint8_t{0});
}

const GameFile* GameFileOf(GameFileId id) {
  switch (id) {
    case GameFileId::kNone:
    case GameFileId::kDirectory:
      return nullptr;
    case GameFileId::kSettings:
      return &kSettingsFile;
    case GameFileId::kUsers:
      return &kUserFile;
    case GameFileId::kWeekly:
      return &kWeeklyFile;
    case GameFileId::kCategories:
      return &kCategoryFile;
    case GameFileId::kLock:
      return &kLockFile;
    case GameFileId::kJournal:
      return &kJournalFile;
    case GameFileId::kRollRecord:
      return &kRollRecordFile;
    case GameFileId::kWitness:
      return &kWitnessFile;
    case GameFileId::kPlaces:
      return &kPlacesFile;
  }
  return nullptr;
}

}  // namespace rankwell::gamedata
