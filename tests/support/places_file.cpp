#include "support/places_file.h"

#include <algorithm>

#include "io/crc32.h"

namespace rankwell::testing {
namespace {

std::uint64_t Little(const Bytes& bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t k = width; k-- > 0;) value = (value << 8) | bytes[at + k];
  return value;
}

bool Same(const platform::LocalTime& a, const platform::LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

std::uint32_t CheckOf(const Bytes& bytes) {
  return io::Crc32(0, bytes.data(), bytes.size());
}

std::string Described(const std::vector<PlacesList>& lists) {
  std::string text = std::to_string(lists.size()) + " list(s):";
  for (const PlacesList& list : lists) {
    text += " [" + std::to_string(list.places.size()) + " places, check " +
            std::to_string(list.check) + (list.follows ? ", follows" : "") + ", roll " +
            std::to_string(list.roll) + "]";
  }
  return text;
}

}  // namespace

bool PlacesList::operator==(const PlacesList& other) const {
  return Same(made, other.made) && check == other.check && follows == other.follows &&
         roll == other.roll && places == other.places;
}

std::optional<std::vector<PlacesList>> DecodePlacesFile(const Bytes& bytes) {
  // "RWPL", version 1, the count; per list 22 bytes and 39 a place; a CRC-32 of all before it.
  if (bytes.size() < 12 || !std::equal(bytes.begin(), bytes.begin() + 4, "RWPL") ||
      Little(bytes, 4, 2) != 1) {
    return std::nullopt;
  }
  const std::size_t end = bytes.size() - 4;
  if (Little(bytes, end, 4) != io::Crc32(0, bytes.data(), end)) return std::nullopt;
  const std::size_t count = Little(bytes, 6, 2);
  if (count > 8) return std::nullopt;
  std::vector<PlacesList> lists;
  std::size_t at = 8;
  for (std::size_t k = 0; k < count; ++k) {
    if (end - at < 22) return std::nullopt;
    PlacesList list;
    list.made = platform::LocalTime{static_cast<int>(Little(bytes, at, 2)),
                                    bytes[at + 2],
                                    bytes[at + 3],
                                    bytes[at + 4],
                                    bytes[at + 5],
                                    bytes[at + 6]};
    list.check = static_cast<std::uint32_t>(Little(bytes, at + 7, 4));
    if (bytes[at + 11] > 1) return std::nullopt;
    list.follows = bytes[at + 11] == 1;
    list.roll = Little(bytes, at + 12, 8);
    const std::size_t places = Little(bytes, at + 20, 2);
    at += 22;
    if (places > 8000 || (end - at) / 39 < places) return std::nullopt;
    for (std::size_t p = 0; p < places; ++p, at += 39) {
      const std::size_t length = bytes[at + 8];
      if (length > 30) return std::nullopt;
      list.places.emplace_back(
          Little(bytes, at, 8),
          std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at + 9),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + 9 + length)));
    }
    lists.push_back(std::move(list));
  }
  if (at != end) return std::nullopt;
  return lists;
}

std::vector<std::string> ListNames(const Bytes& list) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at + 239 <= list.size(); at += 239) {
    const std::size_t length = std::min<std::size_t>(list[at], 30);
    names.emplace_back(list.begin() + static_cast<std::ptrdiff_t>(at + 1),
                       list.begin() + static_cast<std::ptrdiff_t>(at + 1 + length));
  }
  return names;
}

bool KeepsList(const Bytes& places, const Bytes& list) {
  const auto lists = DecodePlacesFile(places);
  if (!lists || lists->empty() || lists->front().check != CheckOf(list)) return false;
  std::vector<std::string> names;
  for (const auto& place : lists->front().places) names.push_back(place.second);
  return names == ListNames(list);
}

std::vector<std::string> PlacesProblems(const Bytes& after, const Bytes* before, const Bytes& list,
                                        const Bytes* list_before, const platform::LocalTime& now) {
  const auto lists = DecodePlacesFile(after);
  if (!lists) return {"RANKWELL.PLC is not whole"};
  if (lists->empty()) return {"RANKWELL.PLC keeps no list"};
  std::vector<std::string> problems;
  const PlacesList& newest = lists->front();
  std::vector<std::string> names;
  std::vector<std::uint64_t> records;
  for (const auto& [record, name] : newest.places) {
    names.push_back(name);
    records.push_back(record);
  }
  if (newest.check != CheckOf(list) || names != ListNames(list)) {
    problems.push_back("RANKWELL.PLC's newest list is not the list in place");
  }
  std::sort(records.begin(), records.end());
  if (std::adjacent_find(records.begin(), records.end()) != records.end()) {
    problems.push_back("RANKWELL.PLC's newest list names a record twice");
  }
  if (!Same(newest.made, now)) problems.push_back("RANKWELL.PLC's newest list is of another run");
  std::vector<PlacesList> found;
  if (before != nullptr) found = DecodePlacesFile(*before).value_or(std::vector<PlacesList>{});
  const std::vector<PlacesList> older(lists->begin() + 1, lists->end());
  std::vector<PlacesList> kept = found;
  if (kept.size() > 7) kept.resize(7);
  // The newest found takes the place of a list of its window, with no roll between them: the
  // newest found was made again (AGAIN), or its roll never came (this list plans it, or is made
  // again).
  const bool replaced_found =
      !found.empty() && list_before != nullptr && CheckOf(*list_before) == found.front().check;
  const bool superseded =
      replaced_found &&
      (found.front().roll == 0 || newest.roll == 0 || found.front().roll == newest.roll) &&
      std::equal(older.begin(), older.end(), found.begin() + 1, found.end());
  if (older != kept && !superseded) {
    problems.push_back("RANKWELL.PLC's older lists are not those found: " + Described(*lists) +
                       ", found " + Described(found));
  }
  // Following the newest kept list is a claim that must hold; not following it only loses
  // movement, which a failed read of the list before may cost.
  if (newest.follows) {
    if (superseded ? !found.front().follows : !replaced_found) {
      problems.push_back("RANKWELL.PLC's newest list follows a list it did not replace");
    }
  }
  return problems;
}

std::vector<std::string> PlacesDifferences(const Bytes* actual, const Bytes& expected) {
  const auto wanted = DecodePlacesFile(expected);
  if (!wanted || wanted->empty()) return {"RANKWELL.PLC of a complete run is not whole"};
  const std::vector<PlacesList> behind(wanted->begin() + 1, wanted->end());
  if (actual == nullptr) {
    if (behind.empty()) return {};
    return {"RANKWELL.PLC is missing"};
  }
  const auto got = DecodePlacesFile(*actual);
  if (!got) return {"RANKWELL.PLC is not whole"};
  if (*got == behind) return {};
  // The newest as one complete run keeps it, but for its moment and whether it follows: each
  // AGAIN run keeps a list, so those cut before the last kept it too, each following the one
  // before; the first of them follows only as a complete run's would (or not, where the list it
  // replaced was never kept).
  const auto same_list = [&](const PlacesList& list) {
    PlacesList seen = list;
    seen.made = wanted->front().made;
    seen.follows = wanted->front().follows;
    return seen == wanted->front();
  };
  // The lists of those runs, the newest first, then those found: tried at each split, since a
  // list kept before them may be the same as theirs (AGAIN on a day that did not roll).
  for (std::size_t first = 0; first < got->size(); ++first) {
    if (!same_list(got->at(first))) break;
    if (first > 0 && got->at(first - 1).roll != 0) break;
    const std::size_t older = got->size() - first - 1;
    const std::size_t kept = std::min(behind.size(), older);
    // The first of them may follow a list gone with the eighth.
    const bool first_follows_right =
        !got->at(first).follows || wanted->front().follows || (older == 0 && got->size() == 8);
    if (first_follows_right && older == std::min<std::size_t>(behind.size(), 7 - first) &&
        std::equal(got->begin() + static_cast<std::ptrdiff_t>(first + 1), got->end(),
                   behind.begin(), behind.begin() + static_cast<std::ptrdiff_t>(kept))) {
      return {};
    }
  }
  return {"RANKWELL.PLC keeps " + Described(*got) + ", one complete run leaves " +
          Described(*wanted)};
}

}  // namespace rankwell::testing
