// Each listed user's movement as the kept places tell it, the one rule that every form of the
// viewer shows: the kept list that is the list in place is found by its check value, and a user
// is the same user on the list before only with the same record number and the same name.
#include "view/movement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace rankwell::view {
namespace {

using toplist::KeptList;
using toplist::KeptPlace;
using toplist::StoredPlaces;
using Places = std::vector<std::optional<std::uint64_t>>;

KeptList List(std::uint32_t check, bool follows, std::vector<KeptPlace> places) {
  KeptList list;
  list.made = {2027, 1, 3, 0, 5, 0};
  list.list_check = check;
  list.follows_previous = follows;
  list.places = std::move(places);
  return list;
}

StoredPlaces Present(std::vector<KeptList> lists) {
  StoredPlaces stored;
  stored.state = StoredPlaces::State::kPresent;
  stored.lists = std::move(lists);
  return stored;
}

const KeptPlace kAnn{4, "Ann"};
const KeptPlace kBo{7, "Bo"};
const KeptPlace kCy{9, "Cy"};
const KeptPlace kDee{2, "Dee"};

TEST(Movement, FromTheKeptListThatIsTheListInPlace) {
  struct Case {
    const char* what;
    StoredPlaces stored;
    std::optional<std::uint32_t> check;
    std::size_t count;
    std::vector<Move> moves;
    std::vector<Places> earlier;  // one per place
  };
  const StoredPlaces three_nights = Present({
      List(30, true, {kBo, kAnn, kCy, kDee}),
      List(20, true, {kAnn, kBo, kCy}),
      List(10, false, {kCy, kDee, kAnn}),
  });
  StoredPlaces damaged = three_nights;
  damaged.state = StoredPlaces::State::kDamaged;
  const Case cases[] = {
      {"no kept places", StoredPlaces{}, 30, 2, {Move::kUnknown, Move::kUnknown}, {{}, {}}},
      {"damaged kept places", damaged, 30, 1, {Move::kUnknown}, {{}}},
      {"a list in place that no kept list is", three_nights, 31, 1, {Move::kUnknown}, {{}}},
      {"a list in place with no check value",
       three_nights,
       std::nullopt,
       1,
       {Move::kUnknown},
       {{}}},
      {"the newest list: each way of moving, and back as far as the lists follow",
       three_nights,
       30,
       4,
       {Move::kUp, Move::kDown, Move::kSame, Move::kNew},
       {{2, std::nullopt}, {1, 3}, {3, 1}, {std::nullopt, 2}}},
      {"--top shows the first only", three_nights, 30, 1, {Move::kUp}, {{2, std::nullopt}}},
      {"an older list in place (the newest kept was replaced since)",
       three_nights,
       20,
       3,
       {Move::kUp, Move::kNew, Move::kDown},
       {{3}, {std::nullopt}, {1}}},
      {"the oldest list: nothing before it",
       three_nights,
       10,
       2,
       {Move::kUnknown, Move::kUnknown},
       {{}, {}}},
      {"a list that did not follow the newest kept one",
       Present({List(30, false, {kBo, kAnn}), List(20, true, {kAnn, kBo})}),
       30,
       2,
       {Move::kUnknown, Move::kUnknown},
       {{}, {}}},
      {"a kept list shorter than the list in place is not that list",
       Present({List(30, true, {kBo}), List(20, false, {kBo})}),
       30,
       2,
       {Move::kUnknown, Move::kUnknown},
       {{}, {}}},
      {"the same record under another name, and the same name of another record, are new",
       Present({List(30, true, {KeptPlace{4, "Anne"}, KeptPlace{8, "Bo"}, kCy}),
                List(20, false, {kAnn, kBo, kCy})}),
       30,
       3,
       {Move::kNew, Move::kNew, Move::kSame},
       {{std::nullopt}, {std::nullopt}, {3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Movement> movements = MovementsOf(c.stored, c.check, c.count);
    ASSERT_EQ(movements.size(), c.count);
    for (std::size_t i = 0; i < c.count; ++i) {
      SCOPED_TRACE("place " + std::to_string(i + 1));
      EXPECT_EQ(movements[i].move, c.moves[i]);
      EXPECT_EQ(movements[i].places_earlier, c.earlier[i]);
      const std::optional<std::uint64_t> previous =
          c.moves[i] == Move::kUnknown || c.moves[i] == Move::kNew ? std::nullopt
                                                                   : c.earlier[i].front();
      EXPECT_EQ(movements[i].previous_place, previous);
    }
    EXPECT_EQ(MovementKnown(movements), c.moves.front() != Move::kUnknown);
  }
}

TEST(Movement, WordsForEachWayOfMoving) {
  const struct {
    Move move;
    std::optional<std::uint64_t> previous;
    std::uint64_t place;
    const char* words;
  } cases[] = {
      {Move::kUp, 9, 2, "up 7"},
      {Move::kDown, 1, 8000, "down 7999"},
      {Move::kSame, 5, 5, "same"},
      {Move::kNew, std::nullopt, 3, "new"},
      {Move::kUnknown, std::nullopt, 1, ""},
  };
  for (const auto& c : cases) {
    Movement movement;
    movement.move = c.move;
    movement.previous_place = c.previous;
    EXPECT_EQ(MovementWords(movement, c.place), c.words);
  }
}

}  // namespace
}  // namespace rankwell::view
