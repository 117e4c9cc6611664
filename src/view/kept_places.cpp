#include "view/kept_places.h"

#include "gamedata/directory_listing.h"
#include "gamedata/file_layouts.h"
#include "view/game_directory.h"

namespace rankwell::view {

toplist::StoredPlaces KeptPlacesOf(platform::FileSystem& files) {
  std::optional<GameEntry> entry;
  if (!LookUpGameFile(files, gamedata::kPlacesFile, entry).ok()) {
    return toplist::StoredPlaces{toplist::StoredPlaces::State::kDamaged, {}};
  }
  if (!entry || entry->info.is_symlink || entry->info.kind != platform::EntryKind::kRegular) {
    return toplist::StoredPlaces{};
  }
  toplist::StoredPlaces stored;
  if (ReadFailure([&] {
        gamedata::DirectoryListing listing;
        stored = toplist::ReadPlaces(files, listing);
      })) {
    return toplist::StoredPlaces{toplist::StoredPlaces::State::kDamaged, {}};
  }
  return stored;
}

}  // namespace rankwell::view
