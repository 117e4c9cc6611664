// The roll witness, RANKWELL.WIT: the tool's second note of its rolls, kept beside RANKWELL.DAY
// so that no one file's loss lets a day roll twice. It remembers the last rolls over a long span
// (a pile of runs behind the run lock, however long, is told apart by it), and, while a roll is
// under way, that it began and what the user file held when it did: a journal that is lost,
// damaged or cut short after that can then no longer pass for one whose roll never began.
//
// Unlike RANKWELL.DAY it is written in place, two slots taken in turn, each whole with its own
// check value: a write torn by a power cut leaves the other slot, one state older.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gamedata/directory_listing.h"
#include "gamedata/run_error.h"
#include "platform/break_watch.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "toplist/roll_record.h"

namespace rankwell::toplist {

// A roll whose journal was committed and whose first write to the user file may have followed.
struct BegunRoll {
  std::uint64_t sequence = 0;
  platform::LocalTime started;
  // What the journal held: the user file's whole records, its entries and its check value (see
  // JournalFingerprint), which together tell whether a user file is still as the roll read it.
  std::uint64_t record_count = 0;
  std::uint64_t entries = 0;
  std::uint32_t check_value = 0;
  // Made by FORCE: what the roll's record says of it once a later run finishes it.
  bool forced = false;

  bool operator==(const BegunRoll& other) const;
};

struct WitnessState {
  // The last completed roll, with up to kWitnessRolls - 1 earlier ones; nothing before the first.
  std::optional<RollRecord> last;
  // The latest day (DayNumber) of the rolls that the witness no longer remembers, if any.
  std::optional<std::int64_t> forgotten_through;
  // A roll under way, from just before its first write to the user file until it is recorded.
  std::optional<BegunRoll> begun;

  bool operator==(const WitnessState& other) const;
};

// One slot: exactly kWitnessSlotSize bytes; the file holds two.
inline constexpr std::size_t kWitnessSlotSize = 4096;
std::vector<std::uint8_t> EncodeWitnessSlot(const WitnessState& state, std::uint64_t counter);
// Nothing unless the bytes are a whole slot of this layout and version with its check value right.
std::optional<WitnessState> DecodeWitnessSlot(const std::uint8_t* bytes, std::size_t size,
                                              std::uint64_t& counter);

// What the game directory holds under the witness's name.
struct StoredWitness {
  enum class State { kAbsent, kDamaged, kPresent } state = State::kAbsent;
  WitnessState found;  // when present: the newest whole slot's
  std::uint64_t counter = 0;
  std::size_t slot = 0;             // of the newest whole slot
  std::optional<std::string> name;  // the entry as the directory spells it, when there is one
};

// Reads RANKWELL.WIT (any letter case). A link or anything but a regular file stops the run with
// the errors of gamedata/own_file.h (a run looks at it before it changes anything); a file
// without a whole slot is damaged.
StoredWitness ReadWitness(platform::FileSystem& files, gamedata::DirectoryListing& listing);

// Whether another replacement of the run holds the working file RANKWELL.TMP: the roll record's
// does, from before the roll begins until it is recorded.
enum class WorkingFile { kFree, kHeld };

// Writes `state` into the slot that does not hold the newest state and puts it on disk. Where
// there is no sound witness (none yet, or damaged, or removed since it was read), it is put in
// place whole through RANKWELL.TMP (gamedata/file_replacement) while `working` is free; while it
// is held, the witness is made under its own name instead, which a cut may leave without a whole
// slot: damaged, which a run takes as absent, as the witness was. `stored` then describes it.
void WriteWitness(platform::FileSystem& files, gamedata::DirectoryListing& listing,
                  platform::BreakWatch& breaks, StoredWitness& stored, const WitnessState& state,
                  WorkingFile working = WorkingFile::kFree);

// The last roll as the two witnesses tell it: the newer by sequence, with the longer memory
// where they agree. Nothing when neither knows of a roll.
std::optional<RollRecord> LastRollOf(const std::optional<RollRecord>& record,
                                     const WitnessState* witness);

// The witness once `roll` (the record NextRollRecord made after `before.last`'s roll) completes.
WitnessState WitnessAfterRoll(const WitnessState& before, const RollRecord& roll);

}  // namespace rankwell::toplist
