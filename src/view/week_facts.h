// What the published forms of the week say besides its entries: how many users the list holds,
// and when the week was last rolled over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace rankwell::view {

struct WeekFacts {
  std::uint64_t listed = 0;  // entries in the list, all of them shown or only the first (--top)
  std::optional<platform::LocalTime> last_roll;  // nothing when no roll is recorded
};

// "9 users listed.", or "The first 3 of 9 users listed." when only those are shown.
std::string ListedText(std::size_t shown, std::uint64_t listed);

}  // namespace rankwell::view
