#include "view/kept_lists.h"

#include "gamedata/file_layouts.h"
#include "view/game_directory.h"

namespace rankwell::view {

toplist::StoredPlaces KeptLists(platform::FileSystem& files) {
  toplist::StoredPlaces stored;
  const auto entry = InspectGameFile(files, gamedata::kPlacesFile);
  if (!entry) return stored;
  RefuseLinkOfAnotherUser(*entry);
  if (entry->info.is_symlink || entry->info.kind != platform::EntryKind::kRegular) return stored;
  if (ReadFailure([&] {
        gamedata::DirectoryListing listing;
        stored = toplist::ReadPlaces(files, listing);
      })) {
    stored = toplist::StoredPlaces{};
    stored.state = toplist::StoredPlaces::State::kDamaged;
  }
  return stored;
}

}  // namespace rankwell::view
