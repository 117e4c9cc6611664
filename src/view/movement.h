// Each listed user's movement since the list before, as the kept places (RANKWELL.PLC) tell it:
// up, down, the same or new, and the user's places on the kept lists before that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "toplist/kept_places.h"

namespace rankwell::view {

enum class Move {
  kUnknown,  // the kept places cannot tell: no kept list is the list in place, or the one that
             // is did not follow the newest kept list before it
  kNew,      // not on the list before
  kUp,
  kDown,
  kSame,
};

struct Movement {
  Move move = Move::kUnknown;
  std::optional<std::uint64_t> previous_place;  // up, down and the same
  // The user's places on the kept lists before the list in place, newest first, as far back as
  // each list followed the one before it; nothing where the user was not listed. Empty when the
  // movement is unknown; its first is previous_place.
  std::vector<std::optional<std::uint64_t>> places_earlier;
};

// Which of the kept lists is the list in place, whose CRC-32 is `list_check`; nothing when none
// is, or the kept places are not present.
std::optional<std::size_t> KeptListInPlace(const toplist::StoredPlaces& stored,
                                           std::optional<std::uint32_t> list_check);

// The movement of each of the first `count` places of the list in place, whose CRC-32 is
// `list_check` (nothing when the list is damaged, and no kept list can be it). A user is the same
// user on an earlier list when both the record number and the name are.
std::vector<Movement> MovementsOf(const toplist::StoredPlaces& stored,
                                  std::optional<std::uint32_t> list_check, std::size_t count);

// Whether `movements` tell anything: all of a list's are known, or none.
bool MovementKnown(const std::vector<Movement>& movements);

// "up 2", "down 1", "same", "new"; empty when unknown.
std::string MovementWords(const Movement& movement, std::uint64_t place);
// "up", "down", "same", "new", "unknown".
const char* MoveName(Move move);

}  // namespace rankwell::view
