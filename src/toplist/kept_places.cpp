#include "toplist/kept_places.h"

#include <algorithm>

#include "gamedata/file_replacement.h"
#include "gamedata/little_endian.h"
#include "gamedata/own_file.h"
#include "gamedata/record_file.h"
#include "io/crc32.h"
#include "toplist/roll_record.h"
#include "toplist/weekly_file.h"

namespace rankwell::toplist {
namespace {

// The file on disk. Every integer is little-endian; nothing is aligned.
//
//    0   4  magic "RWPL"
//    4   2  version, 1
//    6   2  L, the lists kept, 0 to 8
//    8      L lists, the newest first, each:
//     +0   7  the moment its run began (see EncodeMoment)
//     +7   4  CRC-32 of the WEEKLY.DAT it was kept from
//    +11   1  1 when it followed the list after it here, else 0
//    +12   8  the sequence number of the roll its run went on to make, 0 for none
//    +20   2  N, its places, 0 to 8000
//    +22 39N  for each place, the first first: the record number (8 bytes), then the name as a
//             counted string of capacity 30 (31 bytes; the bytes past the name are zeros)
//  end   4  CRC-32 of every byte before it
//
// The size follows from the counts, and a file of any other size is damaged. A name field is
// fixed, so that the largest file is known beforehand: 8 + 8 × (22 + 8000 × 39) + 4 bytes.
constexpr std::uint8_t kMagic[4] = {'R', 'W', 'P', 'L'};
constexpr std::uint16_t kVersion = 1;
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kListHeaderSize = 22;
constexpr std::size_t kNameFieldSize = gamedata::kWeeklyNameCapacity + 1;
constexpr std::size_t kPlaceSize = 8 + kNameFieldSize;
constexpr std::size_t kCheckSize = 4;
constexpr std::size_t kMaxSize =
    kHeaderSize + kKeptLists * (kListHeaderSize + kListCapacity * kPlaceSize) + kCheckSize;
static_assert(kMaxSize == 2496188);
static_assert(kListCapacity <= 0xFFFF);

bool SameMoment(const platform::LocalTime& a, const platform::LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

// A name as EncodeCounted leaves it: no longer than the field, zeros past it.
std::optional<std::string> DecodeName(const std::uint8_t* field) {
  const std::size_t length = gamedata::CountedLength(field);
  if (length > gamedata::kWeeklyNameCapacity) return std::nullopt;
  if (std::any_of(field + 1 + length, field + kNameFieldSize,
                  [](std::uint8_t byte) { return byte != 0; })) {
    return std::nullopt;
  }
  return std::string(gamedata::CountedChars(field));
}

// A user is listed once: a list that names one record twice is no list a run made.
bool RecordsDistinct(const std::vector<KeptPlace>& places) {
  std::vector<std::uint64_t> records;
  records.reserve(places.size());
  for (const KeptPlace& place : places) records.push_back(place.record);
  std::sort(records.begin(), records.end());
  return std::adjacent_find(records.begin(), records.end()) == records.end();
}

}  // namespace

bool KeptList::operator==(const KeptList& other) const {
  return SameMoment(made, other.made) && list_check == other.list_check &&
         follows_previous == other.follows_previous && roll == other.roll && places == other.places;
}

std::size_t MaxPlacesFileSize() {
  return kMaxSize;
}

std::vector<std::uint8_t> EncodePlaces(const std::vector<KeptList>& lists) {
  const std::size_t count = std::min(lists.size(), kKeptLists);
  std::size_t size = kHeaderSize + kCheckSize;
  for (std::size_t k = 0; k < count; ++k) {
    size += kListHeaderSize + std::min(lists[k].places.size(), kListCapacity) * kPlaceSize;
  }
  std::vector<std::uint8_t> bytes(size, 0);
  std::copy(std::begin(kMagic), std::end(kMagic), bytes.begin());
  gamedata::StoreU16(kVersion, bytes.data() + 4);
  gamedata::StoreU16(static_cast<std::uint16_t>(count), bytes.data() + 6);
  std::uint8_t* at = bytes.data() + kHeaderSize;
  for (std::size_t k = 0; k < count; ++k) {
    const KeptList& list = lists[k];
    const std::size_t places = std::min(list.places.size(), kListCapacity);
    EncodeMoment(list.made, at);
    gamedata::StoreU32(list.list_check, at + 7);
    at[11] = list.follows_previous ? 1 : 0;
    gamedata::StoreU64(list.roll, at + 12);
    gamedata::StoreU16(static_cast<std::uint16_t>(places), at + 20);
    at += kListHeaderSize;
    for (std::size_t p = 0; p < places; ++p) {
      gamedata::StoreU64(list.places[p].record, at);
      gamedata::EncodeCounted(list.places[p].name, gamedata::kWeeklyNameCapacity, at + 8);
      at += kPlaceSize;
    }
  }
  const std::size_t checked = size - kCheckSize;
  gamedata::StoreU32(io::Crc32(0, bytes.data(), checked), bytes.data() + checked);
  return bytes;
}

StoredPlaces DecodePlaces(const std::uint8_t* bytes, std::size_t size) {
  StoredPlaces damaged;
  damaged.state = StoredPlaces::State::kDamaged;
  if (size < kHeaderSize + kCheckSize || size > kMaxSize ||
      !std::equal(std::begin(kMagic), std::end(kMagic), bytes) ||
      gamedata::LoadU16(bytes + 4) != kVersion) {
    return damaged;
  }
  const std::size_t checked = size - kCheckSize;
  if (gamedata::LoadU32(bytes + checked) != io::Crc32(0, bytes, checked)) return damaged;
  const std::size_t count = gamedata::LoadU16(bytes + 6);
  if (count > kKeptLists) return damaged;
  StoredPlaces stored;
  stored.state = StoredPlaces::State::kPresent;
  std::size_t at = kHeaderSize;
  for (std::size_t k = 0; k < count; ++k) {
    if (checked - at < kListHeaderSize) return damaged;
    const std::uint8_t* header = bytes + at;
    const std::optional<platform::LocalTime> made = DecodeMoment(header);
    const std::size_t places = gamedata::LoadU16(header + 20);
    if (!made || header[11] > 1 || places > kListCapacity) return damaged;
    at += kListHeaderSize;
    if ((checked - at) / kPlaceSize < places) return damaged;
    KeptList list;
    list.made = *made;
    list.list_check = gamedata::LoadU32(header + 7);
    list.follows_previous = header[11] == 1;
    list.roll = gamedata::LoadU64(header + 12);
    list.places.reserve(places);
    for (std::size_t p = 0; p < places; ++p, at += kPlaceSize) {
      std::optional<std::string> name = DecodeName(bytes + at + 8);
      if (!name) return damaged;
      list.places.push_back(KeptPlace{gamedata::LoadU64(bytes + at), std::move(*name)});
    }
    if (!RecordsDistinct(list.places)) return damaged;
    stored.lists.push_back(std::move(list));
  }
  if (at != checked) return damaged;
  return stored;
}

StoredPlaces ReadPlaces(platform::FileSystem& files, gamedata::DirectoryListing& listing) {
  StoredPlaces stored;
  const std::optional<gamedata::GameEntry> entry =
      gamedata::FindOwnFile(files, listing, gamedata::kPlacesFile);
  if (!entry) return stored;
  // Opened without following a link (RecordFile opens the tool's own files so), and only as the
  // file just looked at: another put in its place since is nothing this look vouched for.
  std::optional<gamedata::RecordFile> file;
  const platform::Status opened =
      gamedata::RecordFile::OpenEntry(files, gamedata::kPlacesFile, entry->name, file);
  if (opened.kind() == platform::ErrorKind::kNotFound) return stored;
  if (opened.kind() == platform::ErrorKind::kIsLink) {
    throw gamedata::OwnFileLinkError(gamedata::kPlacesFile);
  }
  gamedata::StopOnFailure(opened, gamedata::FileOperation::kOpen, gamedata::GameFileId::kPlaces);
  if (!(file->Identify() == entry->info.identity)) {
    throw gamedata::OwnFileLinkError(gamedata::kPlacesFile);
  }
  stored.state = StoredPlaces::State::kDamaged;
  const std::uint64_t size = file->SizeInBytes();
  if (size <= kMaxSize) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    file->ReadBytes(0, bytes.size(), bytes.data());
    stored = DecodePlaces(bytes.data(), bytes.size());
  }
  file->Close();
  return stored;
}

void WritePlaces(platform::FileSystem& files, gamedata::DirectoryListing& listing,
                 platform::BreakWatch& breaks, const std::vector<KeptList>& lists) {
  const std::vector<std::uint8_t> bytes = EncodePlaces(lists);
  gamedata::FileReplacement replacement(files, listing, gamedata::kPlacesFile, breaks);
  replacement.Append(bytes.data(), bytes.size());
  replacement.Commit();
}

KeptList KeptListOf(const TopTable& rows, const platform::LocalTime& made, std::uint32_t list_check,
                    std::uint64_t roll) {
  KeptList list;
  list.made = made;
  list.list_check = list_check;
  list.roll = roll;
  const std::size_t listed = std::min(rows.size(), kListCapacity);
  list.places.reserve(listed);
  for (std::size_t k = 0; k < listed; ++k) {
    list.places.push_back(KeptPlace{rows[k].record_no, std::string(rows[k].name.view())});
  }
  return list;
}

std::uint32_t ListCheckOf(const TopTable& rows) {
  std::uint8_t record[gamedata::kWeeklyEntrySize];
  std::uint32_t check = 0;
  for (const TopRow& row : rows) {
    WeeklyEntry entry;
    entry.name = row.name.view();
    entry.week_asked = row.asked;
    entry.week_answered = row.answered;
    EncodeWeeklyEntry(entry, record);
    check = io::Crc32(check, record, sizeof record);
  }
  return check;
}

std::vector<KeptList> ListsAfter(const StoredPlaces& stored, KeptList made,
                                 std::optional<std::uint32_t> replaced, std::uint64_t awaited) {
  std::vector<KeptList> lists;
  if (stored.state == StoredPlaces::State::kPresent) lists = stored.lists;
  const bool replaces_newest = !lists.empty() && replaced && *replaced == lists.front().list_check;
  // No roll came between the newest list and this one, so both list one window: after a list
  // made again (AGAIN), which moves no window, or after a run that failed before its roll (this
  // one plans that roll, or is made again while it is still awaited).
  const std::uint64_t newest_roll = replaces_newest ? lists.front().roll : 0;
  const bool same_window =
      replaces_newest &&
      (newest_roll == 0 || (made.roll != 0 ? made.roll == newest_roll : awaited == newest_roll));
  if (same_window) {
    // The list before the newest is this one's too. The made list keeps its own roll (none for
    // AGAIN), so that the week it covers is told as that of its own run.
    made.follows_previous = lists.front().follows_previous;
    lists.front() = std::move(made);
    return lists;
  }
  made.follows_previous = replaces_newest;
  lists.insert(lists.begin(), std::move(made));
  if (lists.size() > kKeptLists) lists.resize(kKeptLists);
  return lists;
}

}  // namespace rankwell::toplist
