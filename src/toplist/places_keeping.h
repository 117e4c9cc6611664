// The run's keeping of the places of the list it wrote (toplist/kept_places.h), beside the list
// and the roll but never in their way: the night's list and its roll stand whether the places are
// kept or not, and a list whose places were not kept only shows no movement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gamedata/directory_listing.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "toplist/top_table.h"

namespace rankwell::toplist {

// The CRC-32 of the WEEKLY.DAT in place, taken before the run replaces it, to tell whether the
// list it replaces is the newest kept one. Nothing when there is none, or none that a run could
// have written, or it cannot be read: nothing else of the run depends on it, so no failure here
// stops the run. A list that another program holds open is not waited for here (its replacement
// waits for it next): that list's movement is then unknown.
std::optional<std::uint32_t> ListCheckInPlace(platform::FileSystem& files,
                                              gamedata::DirectoryListing& listing);

// Keeps the places of `rows`, just written to WEEKLY.DAT in place of the list whose check was
// `replaced`, as the newest kept list: made at `made`, before the roll `roll` (0 for none; for a
// list made without one, `awaited` is the roll after the last one made, see ListsAfter). Nothing
// when they are kept, else what kept them from it, in the words of gamedata::ErrorNumberWords.
// Only a break, during a wait for a file another program holds open, ends it otherwise.
std::optional<std::string> KeepPlaces(const platform::Platform& platform,
                                      gamedata::DirectoryListing& listing, const TopTable& rows,
                                      const platform::LocalTime& made,
                                      std::optional<std::uint32_t> replaced, std::uint64_t roll,
                                      std::uint64_t awaited);

}  // namespace rankwell::toplist
