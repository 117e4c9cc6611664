#include "support/invariants.h"

#include <algorithm>
#include <csignal>
#include <set>
#include <tuple>

#include "support/game_layout.h"
#include "support/game_records.h"
#include "support/places_file.h"

namespace rankwell::testing {
namespace {

// The signal of a kill. Windows has no such signal, and its in-process runs never die of one.
#ifdef SIGKILL
constexpr int kKillSignal = SIGKILL;
#else
constexpr int kKillSignal = 9;
#endif

using namespace layout;

// A chain of 39 links is still followed to its end; 40 links, or a link that leads back to itself,
// count as a loop.
constexpr int kMaxHops = 40;

const char* const kJournalName = "RANKWELL.JNL";
// 16 bytes of magic and version, 8 of record count, 8 of sequence and 8 of start moment. A journal
// with three entries is 40 + 108 + 12 + 32 = 192 bytes long.
constexpr std::size_t kJournalHeader = 40;
// The record's number in 8 bytes, then its 28 day bytes as they were before the roll.
constexpr std::size_t kJournalEntry = 36;
constexpr std::size_t kJournalTrailer = 12;
// Four bytes of magic, the record number below which all is rolled, and a CRC-32 that continues
// the journal's own.
constexpr std::size_t kJournalMark = 16;
constexpr std::size_t kJournalMarks = 2 * kJournalMark;  // two slots after the trailer

// A snapshot shows a directory as these five bytes and a link as an arrow and its target, so a
// fixture's regular file must hold neither.
bool IsDirectory(const Bytes& bytes) {
  return bytes == Bytes{'<', 'd', 'i', 'r', '>'};
}
bool IsLink(const Bytes& bytes) {
  return bytes.size() >= 2 && bytes[0] == '-' && bytes[1] == '>';
}
// Links stay inside the one directory, however the target is spelled.
std::string LinkTarget(const Bytes& bytes) {
  // Skips the two bytes of the arrow, so the caller must have asked IsLink first. A target of
  // /srv/quizet/a.dat becomes a.dat.
  const std::string target(bytes.begin() + 2, bytes.end());
  const auto slash = target.rfind('/');
  return slash == std::string::npos ? target : target.substr(slash + 1);
}

bool SameIgnoringCase(const std::string& left, const std::string& right) {
  auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (upper(left[i]) != upper(right[i])) return false;
  }
  return true;
}

// The entry a game name means: the exact spelling, else the first in byte order.
std::optional<std::string> Resolve(const DirectorySnapshot& dir, const std::string& name) {
  if (dir.count(name) != 0) return name;
  for (const auto& [candidate, bytes] : dir) {
    if (SameIgnoringCase(candidate, name)) return candidate;
  }
  return std::nullopt;
}

// The name at the end of the entry's links (which may not exist); nothing for a loop.
std::optional<std::string> Follow(const DirectorySnapshot& dir, std::string name) {
  for (int hop = 0; hop < kMaxHops; ++hop) {
    const auto found = dir.find(name);
    if (found == dir.end() || !IsLink(found->second)) return name;
    name = LinkTarget(found->second);
  }
  return std::nullopt;
}

// Null for a missing entry, a loop of links and a directory. The pointer leads into the snapshot
// and lasts only as long as that stays as it is.
const Bytes* RegularContent(const DirectorySnapshot& dir, const std::string& name) {
  const auto final_name = Follow(dir, name);
  if (!final_name) return nullptr;
  const auto found = dir.find(*final_name);
  if (found == dir.end() || IsDirectory(found->second)) return nullptr;
  return &found->second;
}

// The game file's content when it counts as present (a regular file of one byte or more).
const Bytes* PresentFile(const DirectorySnapshot& dir, const std::string& game_name) {
  const auto entry = Resolve(dir, game_name);
  if (!entry) return nullptr;
  const Bytes* content = RegularContent(dir, *entry);
  // Empty counts as missing: an empty Quizet.Cfg leaves the threshold at its default of 30 and
  // does not end the run as a short file would.
  return content != nullptr && !content->empty() ? content : nullptr;
}

// The first word of the command line, the arguments joined by single spaces.
std::string FirstWord(const std::vector<std::string>& arguments) {
  std::string line;
  for (std::size_t i = 0; i < arguments.size(); ++i) line += (i == 0 ? "" : " ") + arguments[i];
  // Blanks are the bytes up to the space, compared as unsigned so that bytes above 127 belong to
  // words. An empty argument followed by "again now" gives the word again, and no arguments give
  // an empty word.
  std::size_t start = 0;
  while (start < line.size() && static_cast<unsigned char>(line[start]) <= ' ') ++start;
  std::size_t end = start;
  while (end < line.size() && static_cast<unsigned char>(line[end]) > ' ') ++end;
  return line.substr(start, end - start);
}

const char* const kRecordName = "RANKWELL.DAY";
const char* const kWitnessName = "RANKWELL.WIT";

// The roll record's sequence number and start moment, and those of the rolls before it that it
// remembers, when the bytes are a sound record.
struct ReferenceRecord {
  std::uint64_t sequence = 0;
  platform::LocalTime started;
  std::vector<platform::LocalTime> earlier;
};

// The record a roll numbered `sequence` started at `started` leaves after `last`: it remembers
// eight rolls at most.
Bytes RecordAfter(const std::optional<ReferenceRecord>& last, std::uint64_t sequence,
                  const platform::LocalTime& started) {
  std::vector<platform::LocalTime> earlier;
  if (last) {
    earlier.push_back(last->started);
    earlier.insert(earlier.end(), last->earlier.begin(), last->earlier.end());
    // Seven earlier moments and the roll's own make the eight that DecodeRecord accepts at most.
    // The list runs from the latest back, so the cut drops the oldest.
    if (earlier.size() > 7) earlier.resize(7);
  }
  return RollRecordFile(sequence, started, earlier);
}

bool SameDate(const platform::LocalTime& left, const platform::LocalTime& right) {
  return left.year == right.year && left.month == right.month && left.day == right.day;
}

std::string TwoDigits(int value) {
  return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
}

std::string TimeText(const platform::LocalTime& t) {
  return TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
}

struct Candidate {
  std::uint64_t record;
  std::uint32_t answered;
  std::uint32_t asked;
};

// Placed above: the larger share answered/asked (no asked question at all beats every share),
// then more answered; file order is kept by the stable sort.
bool Before(const Candidate& left, const Candidate& right) {
  const bool left_endless = left.asked == 0;
  const bool right_endless = right.asked == 0;
  if (left_endless != right_endless) return left_endless;
  if (!left_endless) {
    // Both sums stay below 7 * 65535, so the products cannot overflow.
    const std::uint64_t l = std::uint64_t{left.answered} * right.asked;
    // Comparing cross products avoids division and rounding: 40 of 50 against 30 of 35 gives 1,400
    // against 1,500, so the second stands higher.
    const std::uint64_t r = std::uint64_t{right.answered} * left.asked;
    if (l != r) return l > r;
  }
  // When shares and answers are equal this is false in both directions, which the sort requires of
  // its order and which leaves file order to decide.
  return left.answered > right.answered;
}

std::string ErrorLineProblem(const std::string& line, int number) {
  // "Runtime error NNN at OOOO:FFFF.\n"
  const std::string head = "Runtime error ";
  if (line.size() != head.size() + 3 + 4 + 9 + 2 || line.compare(0, head.size(), head) != 0) {
    return "malformed error line";
  }
  auto digits = [&](std::size_t at, std::size_t count, bool hex) {
    for (std::size_t i = at; i < at + count; ++i) {
      const char c = line[i];
      if (!(c >= '0' && c <= '9') && !(hex && c >= 'A' && c <= 'F')) return false;
    }
    return true;
  };
  const std::size_t n = head.size();
  if (!digits(n, 3, false) || line.compare(n + 3, 4, " at ") != 0 || !digits(n + 7, 4, true) ||
      line[n + 11] != ':' || !digits(n + 12, 4, true) || line.compare(n + 16, 2, ".\n") != 0) {
    return "malformed error line";
  }
  if (std::stoi(line.substr(n, 3)) != number) return "error line's number is not the exit status";
  const int operation = std::stoi(line.substr(n + 7, 4), nullptr, 16);
  const int file = std::stoi(line.substr(n + 12, 4), nullptr, 16);
  if (operation < 1 || operation > 0x19 || file > 0x0A) return "error line names no known location";
  return "";
}

std::string Quote(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '\n') {
      quoted += "\\n";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// kEither is a record whose fourteen day counts are all zero: a roll changes nothing there, so it
// speaks neither for nor against one. kTorn is whatever is neither the old bytes nor the old bytes
// rolled once.
enum class RecordState { kUnchanged, kRolled, kEither, kTorn };

// `finished`, where there is one, is the record as finishing the roll of a journal makes of
// `before`: the game's plays since the journal (its current days grown) are then in the new current
// days of a record rolled once, not rolled with the day that ends.
RecordState StateOf(const std::uint8_t* before, const std::uint8_t* after,
                    const std::uint8_t* finished = nullptr) {
  const bool same = std::equal(before, before + kUserSize, after);
  const Bytes rolled = RolledUserRecord(before);
  const bool is_rolled =
      std::equal(rolled.begin(), rolled.end(), after) ||
      (finished != nullptr && !std::equal(before, before + kUserSize, finished) &&
       std::equal(finished, finished + kUserSize, after));
  if (same && is_rolled) return RecordState::kEither;
  if (same) return RecordState::kUnchanged;
  if (is_rolled) return RecordState::kRolled;
  return RecordState::kTorn;
}

std::uint64_t Little64(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

std::uint32_t Little32(const std::uint8_t* bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

void PutLittle64(std::uint64_t value, Bytes& out) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::optional<ReferenceRecord> DecodeRecord(const Bytes& bytes) {
  // One roll makes the smallest record, 8 + 8 + 8 + 4 = 28 bytes. The size is checked before the
  // count at bytes 6 and 7 is read, and then has to match that count exactly.
  if (bytes.size() < 28) return std::nullopt;
  const auto rolls = static_cast<std::size_t>(bytes[6] | bytes[7] << 8);
  if (rolls < 1 || rolls > 8 || bytes.size() != 20 + 8 * rolls) return std::nullopt;
  ReferenceRecord record;
  record.sequence = Little64(bytes.data() + 8);
  for (std::size_t k = 0; k < rolls; ++k) {
    const std::uint8_t* slot = bytes.data() + 16 + 8 * k;
    const platform::LocalTime moment{
        slot[0] | slot[1] << 8, slot[2], slot[3], slot[4], slot[5], slot[6]};
    if (moment.month < 1 || moment.month > 12 || moment.day < 1 || moment.day > 31 ||
        moment.hour > 23 || moment.minute > 59 || moment.second > 59 || moment.year < 1) {
      return std::nullopt;
    }
    // A day past the end of its month (the 30th of February) is no date either.
    platform::LocalTime first = moment;
    // Counts on from the first of the month: 30 February 2023 becomes 1 February plus 29 days,
    // which is 2 March, and the month no longer fits. The month must already be known to be 1 to
    // 12, because DaysAfter looks up its length.
    first.day = 1;
    if (DaysAfter(first, moment.day - 1).month != moment.month) return std::nullopt;
    if (k == 0) {
      record.started = moment;
    } else {
      record.earlier.push_back(moment);
    }
  }
  // Building the record again and comparing it whole covers what was not looked at above: the
  // other head bytes, the padding after each moment and the checksum.
  if (RollRecordFile(record.sequence, record.started, record.earlier) != bytes) return std::nullopt;
  return record;
}

bool DateAfter(const platform::LocalTime& left, const platform::LocalTime& right) {
  return std::make_tuple(left.year, left.month, left.day) >
         std::make_tuple(right.year, right.month, right.day);
}

std::string DateText(const platform::LocalTime& t) {
  return std::to_string(t.year) + "-" + TwoDigits(t.month) + "-" + TwoDigits(t.day);
}

// The roll a journal's header names.
ReferenceRecord JournalRoll(const Bytes& journal) {
  // Reads bytes 24 to 38, so the caller must know that the journal has its 40 bytes of header. The
  // earlier rolls stay empty, as a header names only one.
  const platform::LocalTime started{journal[32] | journal[33] << 8,
                                    journal[34],
                                    journal[35],
                                    journal[36],
                                    journal[37],
                                    journal[38]};
  return {Little64(journal.data() + 24), started, {}};
}

// Bit by bit, as the standard describes it: slow and plainly right. `before` is the CRC of the
// bytes before these, when they continue a checksum.
std::uint32_t PlainCrc32(const std::uint8_t* bytes, std::size_t length, std::uint32_t before = 0) {
  // Undoing the final inversion lets a checksum go on: with the CRC of some bytes passed as
  // before, the result is the CRC of those bytes followed by these. The default of 0 gives the
  // usual start of all ones.
  std::uint32_t crc = ~before;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The day arrays of `days` moved on by one day.
void RollDayBytes(const std::uint8_t* days, std::uint8_t* rolled) {
  // The window is set into an otherwise zero record so that RolledUserRecord remains the one place
  // that says what a roll does. This works because the two arrays lie side by side, 28 bytes from
  // offset 285.
  std::uint8_t record[kUserSize] = {};
  std::copy_n(days, kDayBytes, record + kAskedAt);
  const Bytes out = RolledUserRecord(record);
  std::copy_n(out.begin() + kAskedAt, kDayBytes, rolled);
}

// Both halves of a write cut at one point: the front as `front`, the rest as `back`.
bool CutBetween(const std::uint8_t* now, const std::uint8_t* front, const std::uint8_t* back) {
  // A cut at 0 or 28 would be one version whole, which the caller has already tested for. A cut at
  // 14 means the asked days come from front and the answered days from back.
  for (std::size_t cut = 1; cut < kDayBytes; ++cut) {
    if (std::equal(now, now + cut, front) && std::equal(now + cut, now + kDayBytes, back + cut)) {
      return true;
    }
  }
  return false;
}

// The 14 day counts of day arrays: the asked days, then the answered, oldest first.
std::vector<unsigned> Counts(const std::uint8_t* days) {
  std::vector<unsigned> counts;
  for (std::size_t k = 0; k < 2 * kDays; ++k) counts.push_back(Get16(days + 2 * k));
  return counts;
}

// Whether `now` is `base` with the game's plays added: each array's current day may have grown,
// and where `day_before_too` the day before it as well (a roll of the bytes as they were just
// before its write carries the game's plays up to then into it); every other count is the same.
bool PlayedOn(const std::uint8_t* now, const std::uint8_t* base, bool day_before_too) {
  const std::vector<unsigned> n = Counts(now);
  const std::vector<unsigned> b = Counts(base);
  for (std::size_t k = 0; k < n.size(); ++k) {
    const std::size_t day = k % kDays;
    const bool may_grow = day == kDays - 1 || (day_before_too && day == kDays - 2);
    if (may_grow ? n[k] < b[k] : n[k] != b[k]) return false;
  }
  return true;
}

// What finishing a roll makes of a record that the game played on since it was journalled (the
// days `now`, at `offset` in the file), when it fits a reading, the one with more of the roll done
// first (but the days exactly as a write cut at the sector boundary inside them left them are
// taken for that before any): rolled already, left as it is; a write of the roll cut at the sector
// boundary inside them, or as journalled: rolled, with the current days' growth in the new current
// days; and last, rolled with its day 6 grown as well (the game's plays between the roll's read and
// its write), left as it is.
std::optional<Bytes> FinishedWithPlays(const std::uint8_t* now, const std::uint8_t* journalled,
                                       const std::uint8_t* rolled, std::uint64_t offset) {
  std::vector<Bytes> bases;
  const std::uint64_t cut = (512 - offset % 512) % 512;
  if (cut > 0 && cut < kDayBytes) {
    Bytes front_rolled(journalled, journalled + kDayBytes);
    std::copy_n(rolled, cut, front_rolled.begin());
    Bytes back_rolled(rolled, rolled + kDayBytes);
    std::copy_n(journalled, cut, back_rolled.begin());
    bases.push_back(2 * cut >= kDayBytes ? front_rolled : back_rolled);
    bases.push_back(2 * cut >= kDayBytes ? back_rolled : front_rolled);
  }
  // Exactly as the cut left them: taken for that before any play is thought of.
  for (const Bytes& base : bases) {
    if (std::equal(now, now + kDayBytes, base.begin())) return Bytes(rolled, rolled + kDayBytes);
  }
  if (PlayedOn(now, rolled, false)) return Bytes(now, now + kDayBytes);
  bases.emplace_back(journalled, journalled + kDayBytes);
  for (const Bytes& base : bases) {
    if (!PlayedOn(now, base.data(), false)) continue;
    Bytes days(rolled, rolled + kDayBytes);
    for (const std::size_t current : {kDays - 1, 2 * kDays - 1}) {
      const unsigned played = Get16(now + 2 * current) - Get16(base.data() + 2 * current);
      Put16(static_cast<std::uint16_t>(played), days.data() + 2 * current);
    }
    return days;
  }
  if (PlayedOn(now, rolled, true)) return Bytes(now, now + kDayBytes);
  return std::nullopt;
}

}  // namespace

namespace {

// Both versions of the journal: the entries after the header, then their count and the CRC-32 of
// every byte before it.
void AppendEntriesAndTrailer(const std::vector<ReferenceJournalEntry>& entries, Bytes& journal) {
  // An entry's days must be 28 bytes long, or the fixed step of 36 by which entries are read no
  // longer fits.
  for (const ReferenceJournalEntry& entry : entries) {
    PutLittle64(entry.record, journal);
    journal.insert(journal.end(), entry.days.begin(), entry.days.end());
  }
  PutLittle64(entries.size(), journal);
  const std::uint32_t crc = PlainCrc32(journal.data(), journal.size());
  for (int i = 0; i < 4; ++i) journal.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
}

}  // namespace

Bytes ReferenceJournal(std::uint64_t record_count,
                       const std::vector<ReferenceJournalEntry>& entries, std::uint64_t sequence,
                       const platform::LocalTime& started) {
  // ReferenceRecovery compares these sixteen bytes as a whole. The 2 at byte 8 sets this version
  // apart from the 1 in FirstReleaseJournal.
  Bytes journal = {'R', 'W', 'J', 'N', 'L', '\r', '\n', 0x1A, 2, 0, 0, 0, 36, 0, 0, 0};
  PutLittle64(record_count, journal);
  PutLittle64(sequence, journal);
  journal.push_back(static_cast<std::uint8_t>(started.year));
  journal.push_back(static_cast<std::uint8_t>(started.year >> 8));
  for (const int part :
       {started.month, started.day, started.hour, started.minute, started.second}) {
    journal.push_back(static_cast<std::uint8_t>(part));
  }
  journal.push_back(0);
  AppendEntriesAndTrailer(entries, journal);
  // The two slots come after the checksum and outside it, so a mark can be written later without
  // spoiling the journal; zeros do not match the mark's magic.
  journal.resize(journal.size() + kJournalMarks, 0);  // no progress mark yet
  return journal;
}

Bytes FirstReleaseJournal(std::uint64_t record_count,
                          const std::vector<ReferenceJournalEntry>& entries, std::uint64_t device,
                          std::uint64_t inode) {
  Bytes journal = {'R', 'W', 'J', 'N', 'L', '\r', '\n', 0x1A, 1, 0, 0, 0, 36, 0, 0, 0};
  PutLittle64(record_count, journal);
  // Device and inode take the 16 bytes where the other version has sequence and start, and no mark
  // slots follow. One entry gives 88 bytes, and 88 - 84 is no multiple of 36, so ReferenceRecovery
  // turns such a journal away by its length.
  PutLittle64(device, journal);
  PutLittle64(inode, journal);
  AppendEntriesAndTrailer(entries, journal);
  return journal;
}

namespace {

// What a mark's checksum continues from: the trailer's CRC-32, then the user file's device and
// file number.
std::uint32_t MarkCrcStart(std::uint32_t journal_crc, const platform::FileIdentity& users) {
  Bytes identity;
  PutLittle64(users.device, identity);
  PutLittle64(users.inode, identity);
  return PlainCrc32(identity.data(), identity.size(), journal_crc);
}

}  // namespace

Bytes WithProgressMark(Bytes journal, std::size_t slot, std::uint64_t rolled_below,
                       const platform::FileIdentity& users) {
  const std::size_t trailer = journal.size() - kJournalMarks - kJournalTrailer;
  const std::uint32_t journal_crc = Little32(journal.data() + trailer + 8);
  Bytes mark = {'R', 'W', 'M', 'K'};
  PutLittle64(rolled_below, mark);
  const std::uint32_t crc = PlainCrc32(mark.data(), mark.size(), MarkCrcStart(journal_crc, users));
  for (int i = 0; i < 4; ++i) mark.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  std::copy(mark.begin(), mark.end(),
            journal.begin() +
                static_cast<std::ptrdiff_t>(trailer + kJournalTrailer + slot * kJournalMark));
  return journal;
}

std::vector<ReferenceJournalEntry> JournalEntriesOf(const Bytes& users,
                                                    const std::vector<std::uint64_t>& records) {
  std::vector<ReferenceJournalEntry> entries;
  for (const std::uint64_t record : records) {
    // For record 2 the days begin at 2 * 485 + 285 = 1,255. The users must be those before the
    // roll, and the records ascending with no window of zeros, or ReferenceRecovery rejects the
    // journal made from them.
    const auto at = users.begin() + static_cast<std::ptrdiff_t>(record * kUserSize + kAskedAt);
    entries.push_back({record, Bytes(at, at + kDayBytes)});
  }
  return entries;
}

ReferenceRecoveryResult ReferenceRecovery(const Bytes& journal, const Bytes& users,
                                          const std::optional<platform::FileIdentity>& identity) {
  ReferenceRecoveryResult result;
  const std::size_t size = journal.size();
  constexpr std::size_t kFixed = kJournalHeader + kJournalTrailer + kJournalMarks;
  if (size < kFixed || (size - kFixed) % kJournalEntry != 0) return result;
  const Bytes magic = {'R', 'W', 'J', 'N', 'L', '\r', '\n', 0x1A, 2, 0, 0, 0, 36, 0, 0, 0};
  if (!std::equal(magic.begin(), magic.end(), journal.begin())) return result;
  const std::uint64_t entries = (size - kFixed) / kJournalEntry;
  const std::uint64_t record_count = Little64(journal.data() + 16);
  const std::uint8_t* trailer = journal.data() + size - kJournalMarks - kJournalTrailer;
  const std::uint32_t crc = Little32(trailer + 8);
  if (Little64(trailer) != entries || PlainCrc32(journal.data(), size - kJournalMarks - 4) != crc ||
      entries > record_count) {
    return result;
  }
  // The highest whole progress mark: a slot whose magic and checksum (continuing the trailer's,
  // then the user file's identity) hold, with a record inside the file.
  for (std::size_t slot = 0; identity && slot < 2; ++slot) {
    const std::uint8_t* mark = trailer + kJournalTrailer + slot * kJournalMark;
    const std::uint64_t below = Little64(mark + 4);
    if (std::equal(mark, mark + 4, "RWMK") &&
        Little32(mark + 12) == PlainCrc32(mark, 12, MarkCrcStart(crc, *identity)) && below > 0 &&
        below <= record_count) {
      result.rolled_below = std::max(result.rolled_below, below);
    }
  }
  std::vector<std::uint64_t> records;
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::uint8_t* entry = journal.data() + kJournalHeader + i * kJournalEntry;
    const std::uint64_t record = Little64(entry);
    const bool zero =
        std::all_of(entry + 8, entry + 8 + kDayBytes, [](std::uint8_t b) { return b == 0; });
    if ((!records.empty() && record <= records.back()) || record >= record_count || zero) {
      return result;
    }
    records.push_back(record);
  }
  if (users.size() / kUserSize < record_count) {
    result.outcome = ReferenceRecoveryResult::kUserFileShort;
    return result;
  }
  result.outcome = ReferenceRecoveryResult::kFinished;
  result.users = users;
  for (std::uint64_t i = 0; i < entries; ++i) {
    if (records[i] < result.rolled_below) continue;  // rolled and on disk, the mark says
    const std::uint8_t* entry = journal.data() + kJournalHeader + i * kJournalEntry;
    const std::uint8_t* journalled = entry + 8;
    std::uint8_t rolled[kDayBytes];
    RollDayBytes(journalled, rolled);
    std::uint8_t* now = result.users.data() + records[i] * kUserSize + kAskedAt;
    if (std::equal(now, now + kDayBytes, rolled)) continue;
    if (std::equal(now, now + kDayBytes, journalled)) {
      std::copy_n(rolled, kDayBytes, now);
    } else if (const auto played =
                   FinishedWithPlays(now, journalled, rolled, records[i] * kUserSize + kAskedAt)) {
      std::copy(played->begin(), played->end(), now);
    } else if (CutBetween(now, rolled, journalled) || CutBetween(now, journalled, rolled)) {
      // A write cut short where no sector ends (a short write), with no play since.
      std::copy_n(rolled, kDayBytes, now);
    } else {
      ++result.left_as_found;
    }
  }
  return result;
}

bool RollBegan(const DirectorySnapshot& disk, std::uint64_t sequence) {
  if (const auto record = disk.find(kRecordName); record != disk.end()) {
    const std::optional<ReferenceRecord> decoded = DecodeRecord(record->second);
    if (decoded && decoded->sequence >= sequence) return true;
  }
  const auto journal = disk.find(kJournalName);
  const auto users = disk.find("Quizet.usr");
  return journal != disk.end() && users != disk.end() &&
         ReferenceRecovery(journal->second, users->second, std::nullopt).outcome !=
             ReferenceRecoveryResult::kDamaged;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

bool IsDocumentedErrorNumber(int number) {
  static const std::set<int> kNumbers = {2, 3, 4, 5, 100, 101, 150, 162, 199, 203};
  return kNumbers.count(number) != 0;
}

ReferenceRun PredictRun(const DirectorySnapshot& before, const std::vector<std::string>& arguments,
                        const platform::LocalTime& now,
                        const std::optional<platform::FileIdentity>& users_identity) {
  ReferenceRun run;
  unsigned min_questions = kDefaultMinQuestions;
  if (const Bytes* settings = PresentFile(before, "Quizet.Cfg")) {
    if (settings->size() < kSettingsSize) return run;  // fails before the banner
    min_questions = Get16(settings->data() + kMinQuestionsAt);
  }
  run.console = BannerLines(min_questions);
  for (const auto& [name, bytes] : before) {
    if (SameIgnoringCase(name, "Main.tmp")) return run;  // waits on it, or fails on it
  }
  if (const Bytes* categories = PresentFile(before, "Quizet.DAT")) {
    if (categories->size() < kCategoriesSize) return run;
  }
  // The roll record: a damaged one counts as none.
  std::optional<ReferenceRecord> last_roll;
  if (const auto record_name = Resolve(before, kRecordName)) {
    run.record_after_recovery = before.at(*record_name);
    if (const Bytes* bytes = RegularContent(before, *record_name)) last_roll = DecodeRecord(*bytes);
  }
  // An unfinished roll is finished first; one that the record shows complete is only removed.
  const Bytes* users = PresentFile(before, "Quizet.usr");
  std::optional<ReferenceRecord> unfinished;
  if (const auto journal_name = Resolve(before, kJournalName)) {
    const Bytes& journal = before.at(*journal_name);
    if (IsDirectory(journal)) return run;  // error 5, left alone
    if (!IsLink(journal)) {
      ReferenceRecoveryResult recovery =
          ReferenceRecovery(journal, users ? *users : Bytes{}, users_identity);
      if (recovery.outcome != ReferenceRecoveryResult::kDamaged) unfinished = JournalRoll(journal);
      if (unfinished && last_roll && unfinished->sequence <= last_roll->sequence) {
        // stale: removed without a word
      } else if (recovery.outcome == ReferenceRecoveryResult::kUserFileShort ||
                 (users == nullptr && recovery.outcome != ReferenceRecoveryResult::kDamaged)) {
        run.console += "Finishing the last roll-over..";
        return run;
      } else if (recovery.outcome == ReferenceRecoveryResult::kFinished) {
        run.console += "Finishing the last roll-over...Done!";
        if (recovery.left_as_found > 0) {
          run.console += " " + std::to_string(recovery.left_as_found) + " records left as found";
        }
        run.console += "\n";
        run.users_after_recovery = std::move(recovery.users);
        users = &*run.users_after_recovery;
        run.record_after_recovery =
            RecordAfter(last_roll, unfinished->sequence, unfinished->started);
        last_roll = DecodeRecord(*run.record_after_recovery);
      }
    }
  }
  run.record_after = run.record_after_recovery;
  const std::string word = FirstWord(arguments);
  const bool again = SameIgnoringCase(word, "AGAIN");
  const bool force = SameIgnoringCase(word, "FORCE");
  if (unfinished && SameDate(unfinished->started, now) && !again) {
    run.console += "Today's roll-over, begun at " + TimeText(unfinished->started) +
                   ", is now complete; nothing more was changed.\n";
    return run;
  }
  if (!again && !force && last_roll) {
    // Today's roll, when the record remembers one.
    std::optional<platform::LocalTime> todays;
    if (SameDate(last_roll->started, now)) todays = last_roll->started;
    for (const platform::LocalTime& earlier : last_roll->earlier) {
      if (!todays && SameDate(earlier, now)) todays = earlier;
    }
    if (todays && DateAfter(last_roll->started, now)) {
      run.console += "The last roll-over was done at " + DateText(last_roll->started) + " " +
                     TimeText(last_roll->started) + ", after today's date; nothing was changed.\n";
      return run;
    }
    if (todays) {
      run.console +=
          "Today's roll-over was done at " + TimeText(*todays) + "; nothing was changed.\n";
      return run;
    }
  }
  run.rolls = !again;
  const Bytes new_record = RecordAfter(last_roll, last_roll ? last_roll->sequence + 1 : 1, now);
  if (users != nullptr && !run.users_after_recovery) run.users_after_recovery = *users;
  if (users == nullptr) {
    run.console += kNoUserFile;
    return run;
  }
  if (users->size() % kUserSize != 0) {
    run.console += "Loading Main Data..";  // and the error of the partial record
    return run;
  }
  run.user_records = users->size() / kUserSize;

  std::vector<Candidate> listed;
  for (std::uint64_t k = 0; k < run.user_records; ++k) {
    const std::uint8_t* record = users->data() + k * kUserSize;
    std::uint32_t answered = 0;
    std::uint32_t asked = 0;
    for (std::size_t day = 0; day < kDays; ++day) {
      asked += Get16(record + kAskedAt + 2 * day);
      answered += Get16(record + kAnsweredAt + 2 * day);
    }
    const bool unlisted = record[0] == 1 && record[1] == '*';
    if (answered > min_questions && !unlisted) listed.push_back({k, answered, asked});
  }
  std::stable_sort(listed.begin(), listed.end(), Before);
  if (listed.size() > kListMax) listed.resize(kListMax);

  Bytes list(listed.size() * kEntrySize, 0);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const std::uint8_t* record = users->data() + listed[i].record * kUserSize;
    std::uint8_t* entry = list.data() + i * kEntrySize;
    const std::size_t length = std::min<std::size_t>(record[0], kEntryNameMax);
    PutName({reinterpret_cast<const char*>(record + 1), length}, entry);
    Put32(listed[i].asked, entry + kEntryAskedAt);
    Put32(listed[i].answered, entry + kEntryAnsweredAt);
  }
  run.new_list = std::move(list);
  run.console += ScanLines(listed.size()) + kListWritten;
  if (run.rolls) {
    run.record_after = new_record;
    run.own_roll_forced = force;
  }
  return run;
}

namespace {

// Judges one run by the invariants, a group of files at a time; each broken one adds a line.
class InvariantCheck {
 public:
  // Keeps references only, so the prediction and both snapshots must outlive the object;
  // CheckInvariants builds and uses it in a single expression.
  InvariantCheck(const ReferenceRun& reference, const DirectorySnapshot& before,
                 const DirectorySnapshot& after)
      : before_(before), after_(after), reference_(reference), rolling_(reference_.rolls) {}

  std::vector<std::string> Run(const RunEnding& ending,
                               const std::optional<platform::FileIdentity>& users_after) {
    users_after_ = users_after;
    CheckEnding(ending);
    FindJournalLeft();
    CheckUserFile();
    CheckJournals();
    CheckRollRecord();
    CheckWitness();
    CheckList();
    CheckPlaces();
    CheckCategories();
    CheckOtherEntries();
    return std::move(problems_);
  }

 private:
  void Problem(std::string text) { problems_.push_back(std::move(text)); }

  // How the run ended, and what it said.
  void CheckEnding(const RunEnding& ending) {
    std::string progress = ending.output;  // what must be a prefix of a run's console
    if (ending.exit_status < 0) {
      if (ending.killed && ending.signal == kKillSignal) {
        killed_ = true;
      } else {
        Problem("died of signal " + std::to_string(ending.signal));
      }
    } else if (ending.exit_status == 0) {
      if (ending.output != reference_.console) {
        Problem("complete run's console " + Quote(ending.output) + ", expected " +
                Quote(reference_.console));
      }
    } else if (ending.exit_status == 255) {
      const std::string mark = "^C\n";
      if (progress.size() < mark.size() ||
          progress.compare(progress.size() - mark.size(), mark.size(), mark) != 0) {
        Problem("break without ^C line: " + Quote(ending.output));
      } else {
        progress.resize(progress.size() - mark.size());
      }
    } else if (IsDocumentedErrorNumber(ending.exit_status)) {
      const auto at = progress.rfind("Runtime error ");
      if (at == std::string::npos) {
        Problem("exit status " + std::to_string(ending.exit_status) +
                " without an error line: " + Quote(ending.output));
      } else {
        const std::string problem = ErrorLineProblem(progress.substr(at), ending.exit_status);
        if (!problem.empty()) Problem(problem + ": " + Quote(ending.output));
        progress.resize(at);
      }
    } else {
      Problem("undocumented exit status " + std::to_string(ending.exit_status));
    }
    if (reference_.console.compare(0, progress.size(), progress) != 0 ||
        progress.size() > reference_.console.size()) {
      Problem("console " + Quote(ending.output) + " is not the start of " +
              Quote(reference_.console));
    }
    committed_ = ending.output.find(kListWritten) != std::string::npos;
    now_ = ending.now;
    complete_ = !killed_ && ending.exit_status == 0;
  }

  // The entry that ends up holding a game file: the one its name resolves to, past any links,
  // or a new file of that spelling.
  std::optional<std::string> FinalNameOf(const std::string& game_name) const {
    const auto entry = Resolve(before_, game_name);
    if (!entry) return game_name;
    return Follow(before_, *entry);
  }

  // The journal a run leaves: none after a complete run, and an incomplete one only after a kill,
  // or when the run stopped in its roll before the journal was committed (the incomplete journal
  // then says that no window moved).
  void FindJournalLeft() {
    for (const auto& [name, bytes] : after_) {
      if (SameIgnoringCase(name, kJournalName) && !IsLink(bytes) && !IsDirectory(bytes)) {
        journal_after_ = name;
      }
    }
  }

  // The user file as the next run would find it once it has applied a journal left behind:
  // `now` itself unless a journal changes it (the file is copied only then).
  const Bytes& SettleJournal(const Bytes& now) {
    const Bytes* settled = &now;
    bool journal_complete = false;
    // A journal of a roll that the record left behind shows complete is removed, not applied.
    bool stale = false;
    if (journal_after_) {
      const Bytes& journal = after_.at(*journal_after_);
      const auto record_name = FinalNameOf(kRecordName);
      const auto record = record_name ? after_.find(*record_name) : after_.end();
      if (journal.size() >= kJournalHeader && record != after_.end()) {
        const std::optional<ReferenceRecord> decoded = DecodeRecord(record->second);
        stale = decoded && JournalRoll(journal).sequence <= decoded->sequence;
      }
    }
    if (stale) journal_complete = true;
    if (journal_after_ && !stale) {
      journal_to_finish_ = true;
      ReferenceRecoveryResult recovery =
          ReferenceRecovery(after_.at(*journal_after_), now, users_after_);
      journal_complete = recovery.outcome != ReferenceRecoveryResult::kDamaged;
      if (recovery.outcome == ReferenceRecoveryResult::kFinished) {
        recovered_users_ = std::move(recovery.users);
        settled = &recovered_users_;
        if (recovery.left_as_found > 0) {
          Problem(std::to_string(recovery.left_as_found) +
                  " journalled record(s) are neither as journalled nor rolled");
        }
      }
    }
    if (journal_after_ && complete_) Problem("a complete run left " + *journal_after_);
    if (journal_after_ && !journal_complete && !killed_ && !(committed_ && rolling_)) {
      Problem("an incomplete " + *journal_after_ + " left behind");
    }
    return *settled;
  }

  // Once a journal left behind has been applied (as the next run does first), every record is as
  // the run found it (after finishing an earlier roll), or every record is rolled once, and the
  // latter only when the list was committed and the run rolls.
  void CheckUserFile() {
    if (PresentFile(before_, "Quizet.usr") == nullptr) return;
    const auto name = FinalNameOf("Quizet.usr");
    if (!name) return;
    judged_.insert(*name);
    const Bytes& old_bytes = before_.at(*name);
    const Bytes& base =
        reference_.users_after_recovery ? *reference_.users_after_recovery : old_bytes;
    const auto found = after_.find(*name);
    if (found == after_.end()) return Problem("user file " + *name + " is gone");
    if (found->second.size() != old_bytes.size()) return Problem("user file changed size");
    const Bytes& settled = SettleJournal(found->second);
    const std::uint64_t records = old_bytes.size() / kUserSize;
    // The roll that the journal left finishes, read against the file the run began from: where
    // the game played on records between the journal's scan and the run (it saved its file in the
    // run's place), finished as the plays of the new day.
    std::optional<Bytes> finished;
    if (journal_to_finish_) {
      ReferenceRecoveryResult recovery =
          ReferenceRecovery(after_.at(*journal_after_), base, users_after_);
      if (recovery.outcome == ReferenceRecoveryResult::kFinished) finished = recovery.users;
    }
    std::uint64_t torn = 0;
    std::uint64_t first_torn = 0;
    std::uint64_t unrolled = 0;
    std::uint64_t rolled = 0;
    for (std::uint64_t k = 0; k < records; ++k) {
      const RecordState state = StateOf(base.data() + k * kUserSize, settled.data() + k * kUserSize,
                                        finished ? finished->data() + k * kUserSize : nullptr);
      if (state == RecordState::kTorn) {
        if (torn++ == 0) first_torn = k;
      } else if (state == RecordState::kUnchanged) {
        ++unrolled;
      } else if (state == RecordState::kRolled) {
        ++rolled;
      }
    }
    if (torn > 0) {
      Problem(std::to_string(torn) +
              " user record(s) neither as found nor rolled once, the first is record " +
              std::to_string(first_torn));
    }
    if (unrolled > 0 && rolled > 0) {
      Problem(std::to_string(rolled) + " user record(s) rolled and " + std::to_string(unrolled) +
              " not, with no journal to finish it");
    }
    if (rolled > 0 && (!committed_ || !rolling_)) {
      Problem(std::string("user file rolled although ") +
              (rolling_ ? "the list was never committed" : "AGAIN rolls nothing"));
    }
    const auto tail = static_cast<std::ptrdiff_t>(records * kUserSize);
    if (!std::equal(old_bytes.begin() + tail, old_bytes.end(), found->second.begin() + tail)) {
      Problem("bytes past the last whole user record changed");
    }
    if (complete_ && rolling_ && unrolled > 0) {
      Problem(std::to_string(unrolled) + " user record(s) not rolled by a complete run");
    }
    if (complete_ && found->second != settled) {
      Problem("a complete run left the user file unfinished");
    }
  }

  // A directory of the journal's name is left alone; a journal file was judged with the users.
  void CheckJournals() {
    if (journal_after_) judged_.insert(*journal_after_);
    for (const auto& [name, bytes] : before_) {
      if (!SameIgnoringCase(name, kJournalName)) continue;
      if (IsDirectory(bytes)) {
        const auto now = after_.find(name);
        if (now == after_.end() || now->second != bytes) Problem(name + " was touched");
      }
      judged_.insert(name);
    }
  }

  // RANKWELL.DAY: as it was, as the finished roll records it, or as this run's roll records it,
  // and after a complete run as the run's outcome says.
  void CheckRollRecord() {
    const auto name = FinalNameOf(kRecordName);
    // Through links two game names can end at one entry; the check that comes first judges it and
    // the later ones leave it alone.
    if (!name || !judged_.insert(*name).second) return;
    const auto now = after_.find(*name);
    const auto is = [&](const std::optional<Bytes>& expected) {
      return expected ? now != after_.end() && now->second == *expected : now == after_.end();
    };
    const std::optional<Bytes> before =
        before_.count(*name) != 0 ? std::optional<Bytes>(before_.at(*name)) : std::nullopt;
    // A run can stop before, between or after finishing an old roll and making its own, so all
    // three states pass here; a complete run is held to the last one below.
    if (!is(before) && !is(reference_.record_after_recovery) && !is(reference_.record_after)) {
      Problem(*name + " is neither as it was nor a record of the roll");
    }
    if (complete_ && !is(reference_.record_after)) {
      Problem("a complete run left " + *name + " other than its roll's record");
    }
  }

  // RANKWELL.WIT: as it was, or a whole state; after a complete run that rolled (or finished a
  // roll), what RANKWELL.DAY records, with no roll under way.
  void CheckWitness() {
    const std::string name = kWitnessName;
    if (!judged_.insert(name).second) return;
    const auto now = after_.find(name);
    if (Unchanged(name)) {
      if (complete_ && RecordsARoll()) {
        Problem("a complete run that rolled left " + name + " as it was");
      }
      return;
    }
    if (now == after_.end()) {
      Problem(name + " is gone");
      return;
    }
    // Put in place whole, then written a slot at a time: a cut leaves the other slot whole.
    if (!DecodeWitnessFile(now->second)) Problem(name + " has no whole slot");
    if (!complete_) return;
    const auto record = FinalNameOf(kRecordName);
    const auto recorded = record ? after_.find(*record) : after_.end();
    if (recorded == after_.end()) {
      Problem(name + " written, but no RANKWELL.DAY");
      return;
    }
    for (const std::string& problem : WitnessProblems(now->second, recorded->second)) {
      Problem(problem);
    }
    const std::optional<WitnessContent> content = DecodeWitnessFile(now->second);
    if (reference_.own_roll_forced && content && !content->forced.empty() &&
        content->forced[0] != *reference_.own_roll_forced) {
      Problem(name + (*reference_.own_roll_forced ? " does not say that FORCE made the roll"
                                                  : " says that FORCE made a plain run's roll"));
    }
  }

  // Whether a complete run leaves another RANKWELL.DAY than it found: a roll of its own or a
  // finished one. A plain run that finds no user file rolls nothing.
  bool RecordsARoll() const {
    if (!reference_.record_after) return false;
    const auto name = FinalNameOf(kRecordName);
    const auto old_record = name ? before_.find(*name) : before_.end();
    return old_record == before_.end() || old_record->second != *reference_.record_after;
  }

  // Whether the entry is as it was; absent before and after counts as the same.
  bool Unchanged(const std::string& name) const {
    const auto old_entry = before_.find(name);
    const auto new_entry = after_.find(name);
    if (old_entry == before_.end() || new_entry == after_.end()) {
      return old_entry == before_.end() && new_entry == after_.end();
    }
    return old_entry->second == new_entry->second;
  }

  // The list: the previous one, or the whole new one.
  void CheckList() {
    const auto name = FinalNameOf("WEEKLY.DAT");
    if (!name || !judged_.insert(*name).second) return;
    const auto new_entry = after_.find(*name);
    const bool is_new_list = new_entry != after_.end() && reference_.new_list &&
                             new_entry->second == *reference_.new_list;
    if (!Unchanged(*name) && !is_new_list) {
      Problem("list " + *name + " is neither the previous nor the new list (" +
              (new_entry == after_.end() ? std::string("gone")
                                         : std::to_string(new_entry->second.size()) + " bytes") +
              ")");
    }
    if (complete_ && reference_.new_list && !is_new_list) {
      Problem("a complete run did not leave the new list");
    }
    // Holds for killed and failed runs too: once a run has said that the list is written, it has
    // to be there.
    if (committed_ && !is_new_list) Problem("list said written but not in place");
  }

  // RANKWELL.PLC: as it was, or whole with the new list as its newest (support/places_file.h).
  // Never required: a run that could not keep it still succeeds.
  void CheckPlaces() {
    const std::string name =
        Resolve(after_, kPlacesName).value_or(Resolve(before_, kPlacesName).value_or(kPlacesName));
    judged_.insert(name);
    if (Unchanged(name)) return;
    const auto old_entry = before_.find(name);
    const auto new_entry = after_.find(name);
    if (old_entry != before_.end() &&
        (IsLink(old_entry->second) || IsDirectory(old_entry->second))) {
      Problem("entry " + name + ", no file of the tool's, was touched");
      return;
    }
    if (new_entry == after_.end()) {
      Problem(name + " is gone");
      return;
    }
    const auto list_name = FinalNameOf("WEEKLY.DAT");
    const auto list = list_name ? after_.find(*list_name) : after_.end();
    if (!reference_.new_list || list == after_.end() || list->second != *reference_.new_list) {
      Problem(name + " written without the new list in place");
      return;
    }
    const Bytes* list_before = list_name ? RegularContent(before_, *list_name) : nullptr;
    const Bytes* found = old_entry != before_.end() ? &old_entry->second : nullptr;
    for (std::string& problem :
         PlacesProblems(new_entry->second, found, list->second, list_before, now_)) {
      Problem(std::move(problem));
    }
  }

  // The categories: as before, or the default where there were none.
  void CheckCategories() {
    const auto name = FinalNameOf("Quizet.DAT");
    if (!name || !judged_.insert(*name).second) return;
    const bool was_present = PresentFile(before_, "Quizet.DAT") != nullptr;
    const auto new_entry = after_.find(*name);
    const bool is_default = new_entry != after_.end() && new_entry->second == DefaultCategoryFile();
    // The default may only appear where no category file counted as present. An empty file counts
    // as absent, so it may be replaced as well.
    if (!Unchanged(*name) && (was_present || !is_default)) {
      Problem(std::string("category file ") + *name +
              (was_present ? " changed although it was there"
                           : " is neither as before nor the default"));
    }
    if (complete_ && !was_present && !is_default) {
      Problem("a complete run left no default category file");
    }
  }

  // Everything else: the lock and the working file only after a kill, nothing else touched.
  void CheckOtherEntries() {
    std::set<std::string> names;
    for (const auto& [name, bytes] : before_) names.insert(name);
    for (const auto& [name, bytes] : after_) names.insert(name);
    for (const std::string& name : names) {
      if (judged_.count(name) != 0 || Unchanged(name)) continue;
      const bool existed = before_.count(name) != 0;
      const auto new_entry = after_.find(name);
      const bool exists = new_entry != after_.end();
      if (SameIgnoringCase(name, "Main.tmp")) {
        // A lock that was there belongs to another program, and an unchanged one was passed over
        // above, so any difference is reported. A new lock may stay only after a kill, and then
        // without content.
        if (existed) {
          Problem("another program's lock " + name + " was touched");
        } else if (!killed_) {
          Problem("lock " + name + " left behind");
        } else if (!new_entry->second.empty()) {
          Problem("lock " + name + " is not empty");
        }
      } else if (name == "RANKWELL.TMP") {
        // Getting here means that the entry changed. The removal of an old working file passes,
        // and one with new content passes only after a kill.
        if (!killed_ && exists) Problem("working file RANKWELL.TMP left behind");
      } else {
        Problem("entry " + name + (exists ? (existed ? " changed" : " appeared") : " is gone"));
      }
    }
  }

  const DirectorySnapshot& before_;
  const DirectorySnapshot& after_;
  std::optional<platform::FileIdentity> users_after_;  // whose journal marks count
  const ReferenceRun& reference_;
  const bool rolling_;
  bool killed_ = false;  // died of the test's kill
  platform::LocalTime now_;
  bool complete_ = false;   // ended with status 0
  bool committed_ = false;  // said that the new list was written
  std::optional<std::string> journal_after_;
  bool journal_to_finish_ = false;  // a journal left that the next run finishes
  std::set<std::string> judged_;    // entries that a check of their own has judged
  std::vector<std::string> problems_;
  Bytes recovered_users_;  // the user file once the journal left behind is applied
};

}  // namespace

namespace {

bool SameMoment(const platform::LocalTime& a, const platform::LocalTime& b) {
  return std::make_tuple(a.year, a.month, a.day, a.hour, a.minute, a.second) ==
         std::make_tuple(b.year, b.month, b.day, b.hour, b.minute, b.second);
}

std::uint32_t BitwiseCrc32(const std::uint8_t* bytes, std::size_t length) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

platform::LocalTime MomentAt(const std::uint8_t* at) {
  return platform::LocalTime{at[0] | at[1] << 8, at[2], at[3], at[4], at[5], at[6]};
}

// One slot of 4096 bytes: "RWWT", version 1, the rolls remembered, the counter, the last
// sequence, the forgotten day, the roll under way, 7 bytes a moment from byte 69, a bit a moment
// from byte 3653 for the rolls FORCE made (the lowest bit first), a byte at 3717 for the roll
// under way, CRC-32 last.
std::optional<WitnessContent> DecodeWitnessSlotBytes(const std::uint8_t* slot) {
  if (std::string(slot, slot + 4) != "RWWT" || (slot[4] | slot[5] << 8) != 1 ||
      Little32(slot + 4092) != BitwiseCrc32(slot, 4092)) {
    return std::nullopt;
  }
  WitnessContent content;
  const auto rolls = static_cast<std::size_t>(slot[6] | slot[7] << 8);
  if (rolls > 512) return std::nullopt;
  content.counter = Little64(slot + 8);
  content.last_sequence = Little64(slot + 16);
  for (std::size_t k = 0; k < rolls; ++k) {
    content.moments.push_back(MomentAt(slot + 69 + 7 * k));
    content.forced.push_back(((slot[3653 + k / 8] >> (k % 8)) & 1) != 0);
  }
  if (slot[24] == 1) content.forgotten_through = static_cast<std::int64_t>(Little64(slot + 25));
  content.begun = slot[33] == 1;
  if (content.begun) {
    content.begun_sequence = Little64(slot + 34);
    content.begun_started = MomentAt(slot + 42);
    content.begun_records = Little64(slot + 49);
    content.begun_entries = Little64(slot + 57);
    content.begun_forced = slot[3717] == 1;
  }
  return content;
}

}  // namespace

std::optional<WitnessContent> DecodeWitnessFile(const std::vector<std::uint8_t>& bytes) {
  std::optional<WitnessContent> newest;
  for (std::size_t slot = 0; slot < 2 && bytes.size() >= (slot + 1) * 4096; ++slot) {
    std::optional<WitnessContent> content = DecodeWitnessSlotBytes(bytes.data() + slot * 4096);
    if (content && (!newest || content->counter > newest->counter)) {
      newest = content;
      newest->slot = slot;
    }
  }
  return newest;
}

std::string DescribeWitness(const std::vector<std::uint8_t>& bytes) {
  const auto content = DecodeWitnessFile(bytes);
  if (!content) return "no whole slot (" + std::to_string(bytes.size()) + " bytes)";
  std::string text = "roll " + std::to_string(content->last_sequence) + " of " +
                     std::to_string(content->moments.size()) + " moments";
  if (!content->moments.empty()) {
    text += " from " + DateText(content->moments[0]) + " " + TimeText(content->moments[0]);
  }
  const auto forced = std::count(content->forced.begin(), content->forced.end(), true);
  if (forced > 0) text += ", " + std::to_string(forced) + " of them forced";
  if (content->forgotten_through)
    text += ", forgotten " + std::to_string(*content->forgotten_through);
  if (content->begun) {
    text += ", roll " + std::to_string(content->begun_sequence) + " begun " +
            DateText(content->begun_started) + " " + TimeText(content->begun_started);
  }
  return text;
}

bool SameWitnessState(const std::vector<std::uint8_t>& left,
                      const std::vector<std::uint8_t>& right) {
  const auto a = DecodeWitnessFile(left);
  const auto b = DecodeWitnessFile(right);
  if (!a || !b) return left == right;
  return a->last_sequence == b->last_sequence && a->forgotten_through == b->forgotten_through &&
         std::equal(a->moments.begin(), a->moments.end(), b->moments.begin(), b->moments.end(),
                    SameMoment) &&
         a->begun == b->begun && a->begun_sequence == b->begun_sequence &&
         SameMoment(a->begun_started, b->begun_started) && a->begun_records == b->begun_records &&
         a->begun_entries == b->begun_entries && a->forced == b->forced &&
         a->begun_forced == b->begun_forced;
}

std::vector<std::string> WitnessProblems(const std::vector<std::uint8_t>& witness,
                                         const std::vector<std::uint8_t>& record) {
  const std::optional<WitnessContent> content = DecodeWitnessFile(witness);
  const std::optional<ReferenceRecord> recorded = DecodeRecord(record);
  if (!content) return {"RANKWELL.WIT has no whole slot"};
  if (!recorded) return {"RANKWELL.WIT beside a damaged RANKWELL.DAY"};
  std::vector<std::string> problems;
  if (content->begun) problems.push_back("RANKWELL.WIT says a roll is under way");
  if (content->last_sequence != recorded->sequence) {
    problems.push_back("RANKWELL.WIT witnesses roll " + std::to_string(content->last_sequence) +
                       ", RANKWELL.DAY records roll " + std::to_string(recorded->sequence));
  }
  std::vector<platform::LocalTime> moments{recorded->started};
  moments.insert(moments.end(), recorded->earlier.begin(), recorded->earlier.end());
  if (content->moments.size() < moments.size() ||
      !std::equal(moments.begin(), moments.end(), content->moments.begin(), SameMoment)) {
    problems.push_back("RANKWELL.WIT remembers other rolls than RANKWELL.DAY");
  }
  return problems;
}

std::optional<RollRecordContent> DecodeRollRecordFile(const std::vector<std::uint8_t>& bytes) {
  const std::optional<ReferenceRecord> record = DecodeRecord(bytes);
  if (!record) return std::nullopt;
  return RollRecordContent{record->sequence, record->started, record->earlier};
}

std::vector<std::string> CheckInvariants(const DirectorySnapshot& before,
                                         const DirectorySnapshot& after,
                                         const std::vector<std::string>& arguments,
                                         const RunEnding& ending, const UserFileIdentities& users) {
  return CheckInvariants(PredictRun(before, arguments, ending.now, users.before), before, after,
                         ending, users);
}

std::vector<std::string> CheckInvariants(const ReferenceRun& predicted,
                                         const DirectorySnapshot& before,
                                         const DirectorySnapshot& after, const RunEnding& ending,
                                         const UserFileIdentities& users) {
  return InvariantCheck(predicted, before, after).Run(ending, users.after);
}

// A roll that a later run finishes is not known to be forced where the witness's word that it
// began was lost with the cut; but none is ever said to be forced that was not.
bool ForcedAtMostAs(const std::vector<bool>& got, const std::vector<bool>& want) {
  if (got.size() != want.size()) return false;
  for (std::size_t k = 0; k < got.size(); ++k) {
    if (got[k] && !want[k]) return false;
  }
  return true;
}

std::vector<std::string> DifferencesFromCompleteRun(
    const DirectorySnapshot& expected, const DirectorySnapshot& actual,
    const std::vector<platform::LocalTime>& roll_starts) {
  std::vector<std::string> differences;
  std::set<std::string> names;
  for (const auto& [name, bytes] : expected) names.insert(name);
  for (const auto& [name, bytes] : actual) names.insert(name);
  for (const std::string& name : names) {
    const auto want = expected.find(name);
    const auto got = actual.find(name);
    if (name == kPlacesName && want != expected.end() && got == actual.end()) {
      for (std::string& difference : PlacesDifferences(nullptr, want->second)) {
        differences.push_back(std::move(difference));
      }
      continue;
    }
    if (want == expected.end() || got == actual.end()) {
      differences.push_back(name + (got == actual.end() ? " is missing" : " is left over"));
      continue;
    }
    if (want->second == got->second) continue;
    if (name == kWitnessName) {
      const auto wanted = DecodeWitnessFile(want->second);
      const auto witnessed = DecodeWitnessFile(got->second);
      const bool same = wanted && witnessed && !witnessed->begun && !wanted->begun &&
                        wanted->last_sequence == witnessed->last_sequence &&
                        wanted->forgotten_through == witnessed->forgotten_through &&
                        ForcedAtMostAs(witnessed->forced, wanted->forced) &&
                        wanted->moments.size() == witnessed->moments.size() &&
                        (wanted->moments.empty() ||
                         (std::equal(wanted->moments.begin() + 1, wanted->moments.end(),
                                     witnessed->moments.begin() + 1, SameMoment) &&
                          std::any_of(roll_starts.begin(), roll_starts.end(),
                                      [&](const platform::LocalTime& start) {
                                        return SameMoment(start, witnessed->moments[0]);
                                      })));
      if (same) continue;
      differences.push_back(name + " witnesses " + DescribeWitness(got->second) +
                            ", one complete run leaves " + DescribeWitness(want->second));
      continue;
    }
    if (name == kPlacesName) {
      for (std::string& difference : PlacesDifferences(&got->second, want->second)) {
        differences.push_back(std::move(difference));
      }
      continue;
    }
    if (name == kRecordName) {
      const auto wanted_record = DecodeRecord(want->second);
      const auto record = DecodeRecord(got->second);
      const bool same_roll =
          wanted_record && record && wanted_record->sequence == record->sequence &&
          std::any_of(roll_starts.begin(), roll_starts.end(),
                      [&](const platform::LocalTime& start) {
                        return RollRecordFile(record->sequence, start, wanted_record->earlier) ==
                               got->second;
                      });
      if (same_roll) continue;
      differences.push_back(name + (record ? " records roll " + std::to_string(record->sequence) +
                                                 " begun " + FormatLocalTime(record->started)
                                           : std::string(" is no well-formed record")));
      continue;
    }
    std::size_t first = 0;
    while (first < want->second.size() && first < got->second.size() &&
           want->second[first] == got->second[first]) {
      ++first;
    }
    differences.push_back(name + " differs from byte " + std::to_string(first) + " (" +
                          std::to_string(got->second.size()) + " bytes, expected " +
                          std::to_string(want->second.size()) + ")");
  }
  return differences;
}

}  // namespace rankwell::testing
