// The finish's reading of a record that the game played on between a cut roll and its finish: its
// days are the journal's, the roll of them or a write of that roll cut short, with the game's
// plays since added to the current day of each array.
#pragma once

#include <cstdint>
#include <optional>

#include "toplist/roll_journal.h"

namespace rankwell::toplist {

// A write cut short by a power cut or a kill stops at a sector's edge: a multiple of this many
// bytes of the file, whatever the device's sector or the system's page.
inline constexpr std::uint64_t kSectorBytes = 512;

// The days a record is to have once the finish is done, when its days `now` (at file offset
// `at`) are one of these, each with each current day grown (never shrunk) by the game's plays:
// - rolled already: left as they are;
// - a write of the roll cut at a sector's edge inside them: the roll completed, with what the
//   game added to the current days as the cut left them in the new current days;
// - as journalled: rolled, with what the game added since in the new current days;
// - rolled already, its day 6 grown too: the run's own roll rolls the bytes it reads just before
//   its write, with the game's plays up to then; left as they are.
// Where more than one fits, the first in that order is taken, the one with more of the roll done
// (the last asks least of the days, so only where nothing else fits): in a window of equal days,
// taking one not yet rolled for rolled keeps a day too many, and the other way rolls it twice.
// Days exactly as the cut left them, with no play since, are taken for that before anything
// else. Nothing when none fits: the record is left as found.
std::optional<DayBytes> PlayedDays(const std::uint8_t* now, const DayBytes& journalled,
                                   const DayBytes& rolled, std::uint64_t at);

}  // namespace rankwell::toplist
