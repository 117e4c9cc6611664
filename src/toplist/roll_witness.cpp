#include "toplist/roll_witness.h"

#include <algorithm>

#include "gamedata/file_layouts.h"
#include "gamedata/file_replacement.h"
#include "gamedata/little_endian.h"
#include "gamedata/own_file.h"
#include "gamedata/record_file.h"
#include "io/crc32.h"

namespace rankwell::toplist {
namespace {

// A slot on disk, kWitnessSlotSize bytes. Every integer is little-endian; nothing is aligned.
//
//    0   4  magic "RWWT"
//    4   2  version, 1
//    6   2  N, the rolls remembered, 0 (none completed yet) to 512
//    8   8  counter: one more at every write; of two whole slots the higher is the newest
//   16   8  the last completed roll's sequence number (0 when N is 0)
//   24   1  1 when rolls have been forgotten, else 0
//   25   8  the latest day of the forgotten rolls, in days since 1970-01-01 (signed)
//   33   1  1 when a roll is under way, else 0; then:
//   34   8    its sequence number
//   42   7    the moment its run began (see EncodeMoment)
//   49   8    the user file's whole records, as its journal says
//   57   8    its journal's entries
//   65   4    its journal's check value
//   69  7N  for each roll remembered, the latest first: the moment its run began
//  ...      zeros
// 3653  64  for each roll remembered, in the order of the moments: bit k % 8 (1 the lowest) of
//           byte k / 8 set when FORCE made roll k; every bit from N on clear
// 3717   1  1 when the roll under way is made by FORCE, else 0 (always 0 when none is)
//  ...      zeros
// 4092   4  CRC-32 of every byte before it
//
// Slot k lies at byte k * 4096 of the file, so that each is a page of its own.
//
// The bytes from 3653 on were zeros before the witness knew of FORCE, and zeros there mean no
// roll known to be forced: a slot of that time reads as it always did, as does one of today by a
// release of that time, so the version stays 1.
constexpr std::uint8_t kMagic[4] = {'R', 'W', 'W', 'T'};
constexpr std::uint16_t kVersion = 1;
constexpr std::size_t kCounterAt = 8;
constexpr std::size_t kSequenceAt = 16;
constexpr std::size_t kForgottenAt = 24;
constexpr std::size_t kBegunAt = 33;
constexpr std::size_t kMomentsAt = 69;
constexpr std::size_t kForcedAt = kMomentsAt + kWitnessRolls * kMomentSize;
constexpr std::size_t kBegunForcedAt = kForcedAt + kWitnessRolls / 8;
constexpr std::size_t kCrcAt = kWitnessSlotSize - 4;
constexpr std::size_t kSlots = 2;
static_assert(kForcedAt == 3653 && kBegunForcedAt == 3717 && kBegunForcedAt < kCrcAt);
static_assert(kWitnessRolls % 8 == 0);

using gamedata::LoadU64;
using gamedata::StoreU64;
using io::Crc32;

bool SameMoment(const platform::LocalTime& a, const platform::LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

// Flags past the moments, or missing, say the same: not known to be forced.
bool SameForced(const RollRecord& a, const RollRecord& b) {
  for (std::size_t k = 0; k <= a.earlier.size(); ++k) {
    if (WasForced(a, k) != WasForced(b, k)) return false;
  }
  return true;
}

bool SameRecord(const RollRecord& a, const RollRecord& b) {
  return a.sequence == b.sequence && SameMoment(a.started, b.started) &&
         std::equal(a.earlier.begin(), a.earlier.end(), b.earlier.begin(), b.earlier.end(),
                    SameMoment) &&
         SameForced(a, b);
}

// The moments a record remembers, the latest first.
std::vector<platform::LocalTime> MomentsOf(const RollRecord& record) {
  std::vector<platform::LocalTime> moments{record.started};
  moments.insert(moments.end(), record.earlier.begin(), record.earlier.end());
  return moments;
}

}  // namespace

bool BegunRoll::operator==(const BegunRoll& other) const {
  return sequence == other.sequence && SameMoment(started, other.started) &&
         record_count == other.record_count && entries == other.entries &&
         check_value == other.check_value && forced == other.forced;
}

bool WitnessState::operator==(const WitnessState& other) const {
  const bool same_last =
      last.has_value() == other.last.has_value() && (!last || SameRecord(*last, *other.last));
  return same_last && forgotten_through == other.forgotten_through && begun == other.begun;
}

std::vector<std::uint8_t> EncodeWitnessSlot(const WitnessState& state, std::uint64_t counter) {
  std::vector<std::uint8_t> bytes(kWitnessSlotSize, 0);
  std::copy(std::begin(kMagic), std::end(kMagic), bytes.begin());
  gamedata::StoreU16(kVersion, bytes.data() + 4);
  StoreU64(counter, bytes.data() + kCounterAt);
  if (state.last) {
    std::vector<platform::LocalTime> moments = MomentsOf(*state.last);
    if (moments.size() > kWitnessRolls) moments.resize(kWitnessRolls);
    gamedata::StoreU16(static_cast<std::uint16_t>(moments.size()), bytes.data() + 6);
    StoreU64(state.last->sequence, bytes.data() + kSequenceAt);
    for (std::size_t k = 0; k < moments.size(); ++k) {
      EncodeMoment(moments[k], bytes.data() + kMomentsAt + k * kMomentSize);
      if (WasForced(*state.last, k)) {
        bytes[kForcedAt + k / 8] |= static_cast<std::uint8_t>(1U << (k % 8));
      }
    }
  }
  if (state.forgotten_through) {
    bytes[kForgottenAt] = 1;
    StoreU64(static_cast<std::uint64_t>(*state.forgotten_through), bytes.data() + kForgottenAt + 1);
  }
  if (const std::optional<BegunRoll>& begun = state.begun) {
    std::uint8_t* at = bytes.data() + kBegunAt;
    at[0] = 1;
    StoreU64(begun->sequence, at + 1);
    EncodeMoment(begun->started, at + 9);
    StoreU64(begun->record_count, at + 16);
    StoreU64(begun->entries, at + 24);
    gamedata::StoreU32(begun->check_value, at + 32);
    bytes[kBegunForcedAt] = begun->forced ? 1 : 0;
  }
  gamedata::StoreU32(Crc32(0, bytes.data(), kCrcAt), bytes.data() + kCrcAt);
  return bytes;
}

std::optional<WitnessState> DecodeWitnessSlot(const std::uint8_t* bytes, std::size_t size,
                                              std::uint64_t& counter) {
  if (size != kWitnessSlotSize || !std::equal(std::begin(kMagic), std::end(kMagic), bytes) ||
      gamedata::LoadU16(bytes + 4) != kVersion ||
      gamedata::LoadU32(bytes + kCrcAt) != Crc32(0, bytes, kCrcAt)) {
    return std::nullopt;
  }
  const std::size_t rolls = gamedata::LoadU16(bytes + 6);
  if (rolls > kWitnessRolls || bytes[kForgottenAt] > 1 || bytes[kBegunAt] > 1 ||
      bytes[kBegunForcedAt] > bytes[kBegunAt]) {
    return std::nullopt;
  }
  const auto forced = [&](std::size_t k) {
    return ((static_cast<unsigned>(bytes[kForcedAt + k / 8]) >> (k % 8)) & 1U) != 0;
  };
  for (std::size_t k = rolls; k < kWitnessRolls; ++k) {
    if (forced(k)) return std::nullopt;
  }
  WitnessState state;
  if (rolls > 0) {
    RollRecord record;
    record.sequence = LoadU64(bytes + kSequenceAt);
    for (std::size_t k = 0; k < rolls; ++k) {
      const std::optional<platform::LocalTime> moment =
          DecodeMoment(bytes + kMomentsAt + k * kMomentSize);
      if (!moment) return std::nullopt;
      if (k == 0) {
        record.started = *moment;
      } else {
        record.earlier.push_back(*moment);
      }
      record.forced.push_back(forced(k));
    }
    state.last = record;
  }
  if (bytes[kForgottenAt] == 1) {
    state.forgotten_through = static_cast<std::int64_t>(LoadU64(bytes + kForgottenAt + 1));
  }
  if (bytes[kBegunAt] == 1) {
    const std::uint8_t* at = bytes + kBegunAt;
    const std::optional<platform::LocalTime> started = DecodeMoment(at + 9);
    if (!started) return std::nullopt;
    state.begun = BegunRoll{LoadU64(at + 1),
                            *started,
                            LoadU64(at + 16),
                            LoadU64(at + 24),
                            gamedata::LoadU32(at + 32),
                            bytes[kBegunForcedAt] == 1};
  }
  counter = LoadU64(bytes + kCounterAt);
  return state;
}

namespace {

// Looks at the entry `name` as the witness may be found there: nothing when it has gone; a link
// or anything but a regular file stops the run (gamedata/own_file.h).
std::optional<platform::EntryInfo> InspectWitness(platform::FileSystem& files,
                                                  const std::string& name) {
  platform::EntryInfo info;
  const platform::Status inspected = files.Inspect(name, info);
  if (inspected.kind() == platform::ErrorKind::kNotFound) return std::nullopt;
  gamedata::StopOnFailure(inspected, gamedata::FileOperation::kInspect,
                          gamedata::GameFileId::kWitness);
  if (info.is_symlink || info.link_refused)
    throw gamedata::OwnFileLinkError(gamedata::kWitnessFile);
  if (info.kind != platform::EntryKind::kRegular) {
    throw gamedata::OwnFileNotAFileError(gamedata::kWitnessFile);
  }
  return info;
}

// Opens the regular file that InspectWitness found at `name`, and only that one: a link put in
// its place since is refused at the open (RecordFile opens the tool's own files without following
// a link), and another file put there since is a file of another identity.
gamedata::RecordFile OpenWitness(platform::FileSystem& files, const std::string& name,
                                 const platform::FileIdentity& identity) {
  std::optional<gamedata::RecordFile> file;
  const platform::Status status =
      gamedata::RecordFile::OpenEntry(files, gamedata::kWitnessFile, name, file);
  if (status.kind() == platform::ErrorKind::kIsLink) {
    throw gamedata::OwnFileLinkError(gamedata::kWitnessFile);
  }
  gamedata::StopOnFailure(status, gamedata::FileOperation::kOpen, gamedata::GameFileId::kWitness);
  if (!(file->Identify() == identity)) throw gamedata::OwnFileLinkError(gamedata::kWitnessFile);
  return std::move(*file);
}

}  // namespace

StoredWitness ReadWitness(platform::FileSystem& files, gamedata::DirectoryListing& listing) {
  StoredWitness stored;
  const auto name = listing.Spelling(files, gamedata::kWitnessFile);
  if (!name) return stored;
  const std::optional<platform::EntryInfo> info = InspectWitness(files, *name);
  if (!info) return stored;
  stored.name = *name;
  gamedata::RecordFile file = OpenWitness(files, *name, info->identity);
  const std::uint64_t size = file.SizeInBytes();
  stored.state = StoredWitness::State::kDamaged;
  std::vector<std::uint8_t> bytes(kWitnessSlotSize);
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    if (size < (slot + 1) * kWitnessSlotSize) break;
    file.ReadBytes(slot * kWitnessSlotSize, kWitnessSlotSize, bytes.data());
    std::uint64_t counter = 0;
    const std::optional<WitnessState> state =
        DecodeWitnessSlot(bytes.data(), bytes.size(), counter);
    if (!state) continue;
    if (stored.state == StoredWitness::State::kPresent && counter <= stored.counter) continue;
    stored.state = StoredWitness::State::kPresent;
    stored.found = *state;
    stored.counter = counter;
    stored.slot = slot;
  }
  file.Close();
  return stored;
}

void WriteWitness(platform::FileSystem& files, gamedata::DirectoryListing& listing,
                  platform::BreakWatch& breaks, StoredWitness& stored, const WitnessState& state,
                  WorkingFile working) {
  std::optional<platform::EntryInfo> info;
  if (stored.state == StoredWitness::State::kPresent && stored.name) {
    info = InspectWitness(files, *stored.name);
  }
  if (info) {
    const std::uint64_t counter = stored.counter + 1;
    const std::size_t slot = 1 - stored.slot;
    const std::vector<std::uint8_t> bytes = EncodeWitnessSlot(state, counter);
    gamedata::RecordFile file = OpenWitness(files, *stored.name, info->identity);
    file.WriteBytes(slot * kWitnessSlotSize, bytes.size(), bytes.data());
    file.Flush();
    file.Close();
    stored.counter = counter;
    stored.slot = slot;
  } else {
    // The first write, or a witness damaged or removed since: put in place whole, both slots, so
    // that no write of it ever makes it longer (a FAT driver was seen to lose such a write) and a
    // cut leaves either no witness or a whole one.
    std::vector<std::uint8_t> bytes = EncodeWitnessSlot(state, 1);
    bytes.resize(kSlots * kWitnessSlotSize, 0);
    if (working == WorkingFile::kHeld) {
      // Removed by someone while the roll record's replacement holds the working file: made
      // where it goes, on disk before the caller's next step as a replacement would be. Nothing
      // is lost where a cut tears it: a witness without a whole slot is taken as absent.
      gamedata::RecordFile file = gamedata::RecordFile::CreateNew(files, gamedata::kWitnessFile);
      file.WriteBytes(0, bytes.size(), bytes.data());
      file.Flush();
      file.Close();
      gamedata::FlushGameDirectory(files, gamedata::kWitnessFile);
      listing.Add(gamedata::kWitnessFile.name);
      stored.name = gamedata::kWitnessFile.name;
    } else {
      gamedata::FileReplacement replacement(files, listing, gamedata::kWitnessFile, breaks);
      replacement.Append(bytes.data(), bytes.size());
      replacement.Commit();
      stored.name =
          listing.Spelling(files, gamedata::kWitnessFile).value_or(gamedata::kWitnessFile.name);
    }
    stored.counter = 1;
    stored.slot = 0;
  }
  stored.state = StoredWitness::State::kPresent;
  stored.found = state;
}

std::optional<RollRecord> LastRollOf(const std::optional<RollRecord>& record,
                                     const WitnessState* witness) {
  std::optional<RollRecord> witnessed =
      witness != nullptr ? witness->last : std::optional<RollRecord>();
  if (!witnessed) return record;
  if (!record || record->sequence <= witnessed->sequence) return witnessed;
  // RANKWELL.DAY is ahead: a roll recorded there whose witness write was lost. Its own memory
  // comes first, and the witness's longer one follows where the two meet.
  const std::uint64_t ahead = record->sequence - witnessed->sequence;
  if (ahead > record->earlier.size() ||
      !SameMoment(record->earlier[static_cast<std::size_t>(ahead - 1)], witnessed->started)) {
    return record;
  }
  RollRecord merged = *record;
  merged.earlier.resize(static_cast<std::size_t>(ahead - 1));
  const std::vector<platform::LocalTime> moments = MomentsOf(*witnessed);
  merged.earlier.insert(merged.earlier.end(), moments.begin(), moments.end());
  if (merged.earlier.size() > kWitnessRolls - 1) merged.earlier.resize(kWitnessRolls - 1);
  // The rolls that only RANKWELL.DAY knows are not known to be forced, but for one the witness
  // saw begin; the witness's follow, each with its own moment.
  merged.forced.assign(static_cast<std::size_t>(ahead), false);
  if (const std::optional<BegunRoll>& begun = witness->begun;
      begun && begun->sequence > witnessed->sequence && begun->sequence <= record->sequence) {
    const auto k = static_cast<std::size_t>(record->sequence - begun->sequence);
    if (SameMoment(k == 0 ? record->started : record->earlier[k - 1], begun->started)) {
      merged.forced[k] = begun->forced;
    }
  }
  for (std::size_t k = 0; k < moments.size(); ++k)
    merged.forced.push_back(WasForced(*witnessed, k));
  merged.forced.resize(1 + merged.earlier.size());
  return merged;
}

WitnessState WitnessAfterRoll(const WitnessState& before, const RollRecord& roll) {
  WitnessState after;
  after.forgotten_through = before.forgotten_through;
  if (before.last) {
    // The moments the new record was made from, of which it keeps the first roll.earlier.size().
    const std::vector<platform::LocalTime> moments = MomentsOf(*before.last);
    for (std::size_t k = roll.earlier.size(); k < moments.size(); ++k) {
      const std::int64_t day = DayNumber(moments[k]);
      after.forgotten_through = std::max(after.forgotten_through.value_or(day), day);
    }
  }
  after.last = roll;
  if (after.last->earlier.size() > kWitnessRolls - 1) after.last->earlier.resize(kWitnessRolls - 1);
  if (after.last->forced.size() > kWitnessRolls) after.last->forced.resize(kWitnessRolls);
  return after;
}

}  // namespace rankwell::toplist
