// The kept places of the last lists (RANKWELL.PLC) as the viewer reads them: for movement only,
// so anything that keeps them from being read leaves the movement unknown and the list as it is.
#pragma once

#include "platform/file_system.h"
#include "toplist/kept_places.h"

namespace rankwell::view {

// The kept places; absent when there are none, or a link or anything but a file has their name
// (which check reports; nothing behind it is read); damaged when they cannot be read or are not
// whole. A link of another user's ends the command, as for the list.
toplist::StoredPlaces KeptLists(platform::FileSystem& files);

}  // namespace rankwell::view
