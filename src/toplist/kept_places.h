// The kept places, RANKWELL.PLC: the tool's own note of who stood where on its last lists, so that
// the viewer can tell each listed user's movement since the list before (up, down, the same, new).
// WEEKLY.DAT holds names and sums only; the place of a user on an earlier list is known nowhere
// else once that list is replaced.
//
// The file is put in place whole (gamedata/file_replacement), so a power cut leaves it either as it
// was or as the run made it. It is a convenience, not a record of the rolls: a damaged or missing
// one costs only movement, never a day.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gamedata/directory_listing.h"
#include "gamedata/file_layouts.h"
#include "platform/break_watch.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "toplist/top_table.h"

namespace rankwell::toplist {

inline constexpr std::size_t kKeptLists = 8;

// One listed user; its place is its index + 1.
struct KeptPlace {
  std::uint64_t record = 0;  // the user's record number in Quizet.usr, counted from 0
  std::string name;          // the name as WEEKLY.DAT holds it, at most kWeeklyNameCapacity bytes

  bool operator==(const KeptPlace& other) const {
    return record == other.record && name == other.name;
  }
};

struct KeptList {
  platform::LocalTime made;  // the moment the run that made the list was started
  // CRC-32 (io/crc32) of the whole WEEKLY.DAT this list was kept from: the viewer finds the kept
  // list that is the list in place by it.
  std::uint32_t list_check = 0;
  // The list it replaced in WEEKLY.DAT was the newest kept one, so the movement against the next
  // older kept list is known.
  bool follows_previous = false;
  // The sequence number of the roll its run went on to make, 0 for a list made without one
  // (AGAIN). Lists of one window, with no roll between them, are kept once (ListsAfter).
  std::uint64_t roll = 0;
  std::vector<KeptPlace> places;  // list order, place 1 first; at most kListCapacity

  bool operator==(const KeptList& other) const;
};

struct StoredPlaces {
  // Damaged: a bad check value, cut short or longer, a foreign magic or version, or contents no
  // run writes (too many lists or places, a name too long, a moment no calendar has).
  enum class State { kAbsent, kPresent, kDamaged };
  State state = State::kAbsent;
  std::vector<KeptList> lists;  // newest first, at most kKeptLists; empty unless present
};

// The largest file a run writes: kKeptLists lists of kListCapacity places each (2 496 188 bytes).
std::size_t MaxPlacesFileSize();

// The whole file for `lists` (newest first); only the first kKeptLists are written, and of each
// list at most kListCapacity places.
std::vector<std::uint8_t> EncodePlaces(const std::vector<KeptList>& lists);
// kPresent with the lists, or kDamaged with none.
StoredPlaces DecodePlaces(const std::uint8_t* bytes, std::size_t size);

// Reads RANKWELL.PLC (any letter case) as a run and the viewer's check do: a link or anything but
// a regular file stops with the errors of gamedata/own_file.h, as at the tool's other own files;
// a file larger than any run writes is damaged, and is not read.
StoredPlaces ReadPlaces(platform::FileSystem& files, gamedata::DirectoryListing& listing);

// Puts `lists` in place whole through RANKWELL.TMP (gamedata/file_replacement), so the caller
// must hold no other replacement then.
void WritePlaces(platform::FileSystem& files, gamedata::DirectoryListing& listing,
                 platform::BreakWatch& breaks, const std::vector<KeptList>& lists);

// The list a run kept from the rows it wrote to WEEKLY.DAT; `list_check` is that file's CRC-32.
KeptList KeptListOf(const TopTable& rows, const platform::LocalTime& made, std::uint32_t list_check,
                    std::uint64_t roll);

// The CRC-32 of the WEEKLY.DAT that WriteWeeklyFile makes of `rows`, from the rows alone.
std::uint32_t ListCheckOf(const TopTable& rows);

// The kept lists once `made` (whose follows_previous is decided here) is in place of the list
// whose CRC-32 was `replaced` (nothing when there was none, or it could not be read). A list made
// in place of the newest kept one where no roll came between them is the same window listed
// again, and takes its place rather than going before it: after a list made without a roll
// (AGAIN), and after a list whose roll never came, which is the roll `made` plans, or for a list
// made without one, the roll still `awaited` (the one after the last made).
std::vector<KeptList> ListsAfter(const StoredPlaces& stored, KeptList made,
                                 std::optional<std::uint32_t> replaced, std::uint64_t awaited = 0);

}  // namespace rankwell::toplist
