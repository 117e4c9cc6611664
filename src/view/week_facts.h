// What the published forms of the week say besides its entries: their title, how many users the
// list holds, and when the week was last rolled over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "view/page_title.h"

namespace rankwell::view {

struct WeekFacts {
  std::uint64_t listed = 0;  // entries in the list, all of them shown or only the first (--top)
  std::optional<platform::LocalTime> last_roll;  // nothing when no roll is recorded
  std::string title = kGameTitle;  // what heads the page and the bulletin, in code page 437
};

// "9 users listed.", or "The first 3 of 9 users listed." when only those are shown.
std::string ListedText(std::size_t shown, std::uint64_t listed);

}  // namespace rankwell::view
