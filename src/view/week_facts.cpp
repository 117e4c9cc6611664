/*
 * Words the week's user count as a sentence; an empty list gives "0 users listed."
 */
#include "view/week_facts.h"

namespace rankwell::view {

std::string ListedText(std::size_t shown, std::uint64_t listed) {
  const std::string users = std::to_string(listed) + (listed == 1 ? " user" : " users");
  if (shown >= listed) return users + " listed.";
  return "The first " + std::to_string(shown) + " of " + users + " listed.";
}

}  // namespace rankwell::view
