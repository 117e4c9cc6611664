// Test support: RANKWELL.PLC, the places of the last lists, read by the tests' own decoder, and
// what a run may leave there: either the file as it was, or a whole one whose newest list is the
// list the run put in place and whose older lists are those it found. No code is shared with the
// tool's, so that a fault in its layout cannot hide behind the same fault here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "support/game_records.h"

namespace rankwell::testing {

inline constexpr const char* kPlacesName = "RANKWELL.PLC";

struct PlacesList {
  platform::LocalTime made;
  std::uint32_t check = 0;  // CRC-32 of the WEEKLY.DAT it was kept from
  bool follows = false;
  std::uint64_t roll = 0;
  std::vector<std::pair<std::uint64_t, std::string>> places;  // record number, name

  bool operator==(const PlacesList& other) const;
};

// The lists, the newest first; nothing for a file that is not whole and well-formed.
std::optional<std::vector<PlacesList>> DecodePlacesFile(const Bytes& bytes);

// The names of a WEEKLY.DAT, in list order.
std::vector<std::string> ListNames(const Bytes& list);

// Whether `places` is whole and keeps `list` (a WEEKLY.DAT) as its newest list.
bool KeepsList(const Bytes& places, const Bytes& list);

// What is wrong with `after`, the places file that a run which put `list` in place as its new list
// left, where it found `before` (nullptr for none, or damaged) and `list_before` in WEEKLY.DAT
// (nullptr for none); its run began at `now`. Empty when nothing is: the newest list is `list`,
// and the older ones are those found, less the newest where the new one takes its place.
std::vector<std::string> PlacesProblems(const Bytes& after, const Bytes* before, const Bytes& list,
                                        const Bytes* list_before, const platform::LocalTime& now);

// How `actual` differs from `expected`, the places file that one complete run left: empty where
// it is the same but for the moment the newest list was made and, where the list it replaced was
// never kept, the newest list not known to follow the one before; where AGAIN runs cut before it
// kept the same list before it; or where it is a list behind, the newest list missing (a cut run
// put its list in place, and the run that finished its roll made no list of its own). `actual` is
// nullptr when there is none.
std::vector<std::string> PlacesDifferences(const Bytes* actual, const Bytes& expected);

}  // namespace rankwell::testing
