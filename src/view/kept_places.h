// The kept places (RANKWELL.PLC) as the viewer's lists and pages read them, for each user's
// movement: never a reason to give up on the list itself.
#pragma once

#include "platform/file_system.h"
#include "toplist/kept_places.h"

namespace rankwell::view {

// The places kept beside the list. A link or anything but a regular file under the name is
// nothing the tool wrote: it is not followed and reads as absent (a run stops at it, and check
// reports it); a file that cannot be read reads as damaged. Either way every movement is unknown.
toplist::StoredPlaces KeptPlacesOf(platform::FileSystem& files);

}  // namespace rankwell::view
