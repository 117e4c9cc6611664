#include "view/movement.h"

#include <unordered_map>

namespace rankwell::view {
namespace {

// The place of each user on one kept list, by record number; the name is compared on lookup.
class PlacesOf {
 public:
  explicit PlacesOf(const toplist::KeptList& list) : list_(&list) {
    by_record_.reserve(list.places.size());
    // A record listed twice (no run lists one so) keeps its first place.
    for (std::size_t i = 0; i < list.places.size(); ++i) {
      by_record_.emplace(list.places[i].record, i);
    }
  }
  std::optional<std::uint64_t> PlaceOf(const toplist::KeptPlace& user) const {
    const auto found = by_record_.find(user.record);
    if (found == by_record_.end() || list_->places[found->second].name != user.name) {
      return std::nullopt;
    }
    return found->second + 1;
  }

 private:
  const toplist::KeptList* list_;
  std::unordered_map<std::uint64_t, std::size_t> by_record_;
};

}  // namespace

std::optional<std::size_t> KeptListInPlace(const toplist::StoredPlaces& stored,
                                           std::optional<std::uint32_t> list_check) {
  if (stored.state != toplist::StoredPlaces::State::kPresent || !list_check) return std::nullopt;
  for (std::size_t i = 0; i < stored.lists.size(); ++i) {
    if (stored.lists[i].list_check == *list_check) return i;
  }
  return std::nullopt;
}

std::vector<Movement> MovementsOf(const toplist::StoredPlaces& stored,
                                  std::optional<std::uint32_t> list_check, std::size_t count) {
  std::vector<Movement> movements(count);
  const std::optional<std::size_t> found = KeptListInPlace(stored, list_check);
  if (!found) return movements;
  const std::vector<toplist::KeptList>& lists = stored.lists;
  const std::size_t in_place = *found;
  // The kept list that is the list in place must hold every place shown, or it is not that list.
  if (lists[in_place].places.size() < count) return movements;
  // The earlier lists that each followed the one after it, newest first.
  std::vector<PlacesOf> earlier;
  for (std::size_t k = in_place; k + 1 < lists.size() && lists[k].follows_previous; ++k) {
    earlier.emplace_back(lists[k + 1]);
  }
  if (earlier.empty()) return movements;
  for (std::size_t i = 0; i < count; ++i) {
    const toplist::KeptPlace& user = lists[in_place].places[i];
    Movement& movement = movements[i];
    for (const PlacesOf& list : earlier) movement.places_earlier.push_back(list.PlaceOf(user));
    movement.previous_place = movement.places_earlier.front();
    const std::uint64_t place = i + 1;
    if (!movement.previous_place) {
      movement.move = Move::kNew;
    } else if (*movement.previous_place > place) {
      movement.move = Move::kUp;
    } else if (*movement.previous_place < place) {
      movement.move = Move::kDown;
    } else {
      movement.move = Move::kSame;
    }
  }
  return movements;
}

bool MovementKnown(const std::vector<Movement>& movements) {
  return !movements.empty() && movements.front().move != Move::kUnknown;
}

std::string MovementWords(const Movement& movement, std::uint64_t place) {
  switch (movement.move) {
    case Move::kUnknown:
      return "";
    case Move::kNew:
      return "new";
    case Move::kUp:
      return "up " + std::to_string(*movement.previous_place - place);
    case Move::kDown:
      return "down " + std::to_string(place - *movement.previous_place);
    case Move::kSame:
      return "same";
  }
  return "";
}

const char* MoveName(Move move) {
  switch (move) {
    case Move::kUnknown:
      return "unknown";
    case Move::kNew:
      return "new";
    case Move::kUp:
      return "up";
    case Move::kDown:
      return "down";
    case Move::kSame:
      return "same";
  }
  return "unknown";
}

}  // namespace rankwell::view
