#include "toplist/places_keeping.h"

#include <memory>
#include <new>
#include <vector>

#include "gamedata/file_layouts.h"
#include "gamedata/file_lookup.h"
#include "gamedata/run_error.h"
#include "io/crc32.h"
#include "toplist/kept_places.h"

namespace rankwell::toplist {

std::optional<std::uint32_t> ListCheckInPlace(platform::FileSystem& files,
                                              gamedata::DirectoryListing& listing) {
  try {
    const std::optional<gamedata::GameEntry> entry =
        gamedata::FindGameEntry(files, listing, gamedata::kWeeklyFile);
    const gamedata::Presence presence = gamedata::PresenceOf(entry);
    if (presence == gamedata::Presence::kEmpty) return io::Crc32(0, nullptr, 0);
    if (presence != gamedata::Presence::kPresent) return std::nullopt;
    std::unique_ptr<platform::File> file;
    if (!files.OpenForReading(entry->name, file).ok()) return std::nullopt;
    std::uint64_t size = 0;
    if (!file->Size(size).ok() || size > kListCapacity * gamedata::kWeeklyEntrySize) {
      return std::nullopt;
    }
    // At most 8000 entries of 239 bytes: read whole, as the list is written.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t done = 0;
    if (!file->ReadAt(0, bytes.data(), bytes.size(), done).ok() || done != bytes.size()) {
      return std::nullopt;
    }
    return io::Crc32(0, bytes.data(), bytes.size());
  } catch (const gamedata::RunError&) {
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<std::string> KeepPlaces(const platform::Platform& platform,
                                      gamedata::DirectoryListing& listing, const TopTable& rows,
                                      const platform::LocalTime& made,
                                      std::optional<std::uint32_t> replaced, std::uint64_t roll,
                                      std::uint64_t awaited) {
  try {
    const StoredPlaces stored = ReadPlaces(platform.files, listing);
    // A damaged file is mended by this write: what it held is lost either way.
    const std::vector<KeptList> lists =
        ListsAfter(stored, KeptListOf(rows, made, ListCheckOf(rows), roll), replaced, awaited);
    WritePlaces(platform.files, listing, platform.breaks, lists);
    return std::nullopt;
  } catch (const gamedata::RunError& error) {
    return gamedata::ErrorNumberWords(error.number());
  } catch (const std::bad_alloc&) {
    return gamedata::ErrorNumberWords(gamedata::kErrorOutOfMemory);
  }
}

}  // namespace rankwell::toplist
