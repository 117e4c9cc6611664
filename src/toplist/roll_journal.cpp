#include "toplist/roll_journal.h"

#include <algorithm>
#include <cstring>

#include "gamedata/busy_retry.h"
#include "gamedata/little_endian.h"
#include "io/crc32.h"

namespace rankwell::toplist {
namespace {

// The journal on disk. Every integer is little-endian; nothing is aligned or padded.
//
//   header, 40 bytes
//     0   8  magic "RWJNL\r\n\x1A"
//     8   4  version, 2
//    12   4  bytes per entry, 36
//    16   8  whole records of the user file when the roll began
//    24   8  the roll's sequence number, as RANKWELL.DAY will record it
//    32   7  the moment the roll's run began, as RANKWELL.DAY will record it
//    39   1  zero
//   entries, 36 bytes each, their record numbers strictly rising
//     0   8  record number, from 0
//     8  28  the record's bytes 285 to 312 (DayAsked[1..7], DayAnswered[1..7]) as read
//   trailer, 12 bytes
//     0   8  number of entries
//     8   4  CRC-32 of every byte before it
//   progress marks, 2 slots of 16 bytes each, zeros until a mark is written into one
//     0   4  magic "RWMK"
//     4   8  every journalled record below this record is rolled and on disk
//    12   4  CRC-32 of the user file's identity (device, then file number, 8 bytes each) and of
//            the 12 bytes before it, continuing the trailer's CRC-32
//
// A journal that was cut short, or whose bytes changed, fails the checksum or the sizes; the
// sizes alone also bound what a reader reads before it trusts anything. Everything up to the
// slots is written once and flushed when the roll begins, and the journal's size never changes
// after that. A mark goes into the slot that does not hold the highest one, so that a mark torn
// by a power cut (which fails its checksum) leaves the one before it whole; the checksum's start
// from the trailer's ties a mark to its journal, and the identity to the open file it was made on.
// A mark says nothing of a file that took the user file's name since (the game saves its copy by a
// rename): a mark of another file, or of a version 2 journal of an earlier release, which had no
// identity in its marks, fails its checksum and counts as none, and the records are judged by
// content. The identity lives only as long as the journal, which a complete run removes.
constexpr std::uint8_t kMagic[8] = {'R', 'W', 'J', 'N', 'L', '\r', '\n', 0x1A};
// Version 1, of the first release, had the user file's device and inode where version 2 has the
// roll's sequence and moment, and no progress marks: it is still read, so that a roll that the
// first release left unfinished is finished after an upgrade, judged by content alone.
constexpr std::uint32_t kVersion = 2;
constexpr std::uint32_t kFirstReleaseVersion = 1;
constexpr std::size_t kHeaderSize = 40;
constexpr std::size_t kEntrySize = 8 + kDayBytes;
constexpr std::size_t kTrailerSize = 12;
constexpr std::uint8_t kMarkMagic[4] = {'R', 'W', 'M', 'K'};
constexpr std::size_t kMarkSize = 16;
constexpr std::size_t kMarkSlots = 2;
constexpr std::size_t kMarksSize = kMarkSlots * kMarkSize;
// Entries read at a time, and the bytes of the journal written at a time: as many, in whole pages,
// so that a piece at a multiple of its own size goes past the cache (the header in front of the
// entries makes the pieces cut entries; the checksum does not mind). A direct write waits for the
// disk, one at a time, so a piece is as long as it takes for the disk to take it at its pace:
// 576 KiB went at 2.1 GB/s on a virtio disk where 144 KiB went at 1.3.
constexpr std::size_t kEntriesPerPiece = 16384;
constexpr std::size_t kPieceBytes = kEntriesPerPiece * kEntrySize;
static_assert(kPieceBytes % platform::File::kDirectAlignment == 0);

using gamedata::LoadU64;
using gamedata::StoreU64;
using io::Crc32;

void EncodeHeader(const JournalHeader& header, std::uint8_t* bytes) {
  std::copy(std::begin(kMagic), std::end(kMagic), bytes);
  gamedata::StoreU32(kVersion, bytes + 8);
  gamedata::StoreU32(kEntrySize, bytes + 12);
  StoreU64(header.record_count, bytes + 16);
  StoreU64(header.roll.sequence, bytes + 24);
  EncodeMoment(header.roll.started, bytes + 32);
  bytes[32 + kMomentSize] = 0;
}

std::optional<JournalHeader> DecodeHeader(const std::uint8_t* bytes) {
  const std::uint32_t version = gamedata::LoadU32(bytes + 8);
  if (!std::equal(std::begin(kMagic), std::end(kMagic), bytes) ||
      (version != kVersion && version != kFirstReleaseVersion) ||
      gamedata::LoadU32(bytes + 12) != kEntrySize) {
    return std::nullopt;
  }
  if (version == kFirstReleaseVersion) {
    JournalHeader header;
    header.record_count = LoadU64(bytes + 16);
    header.of_first_release = true;
    return header;
  }
  const std::optional<platform::LocalTime> started = DecodeMoment(bytes + 32);
  if (!started || bytes[32 + kMomentSize] != 0) return std::nullopt;
  JournalHeader header;
  header.record_count = LoadU64(bytes + 16);
  header.roll = {LoadU64(bytes + 24), *started, {}, {}};
  return header;
}

void EncodeEntry(std::uint64_t record, const std::uint8_t* days, std::uint8_t* bytes) {
  StoreU64(record, bytes);
  std::copy_n(days, kDayBytes, bytes + 8);
}

void DecodeEntry(const std::uint8_t* bytes, JournalEntry& entry) {
  entry.record = LoadU64(bytes);
  std::copy_n(bytes + 8, kDayBytes, entry.days.begin());
}

JournalEntry DecodeEntry(const std::uint8_t* bytes) {
  JournalEntry entry;
  DecodeEntry(bytes, entry);
  return entry;
}

void EncodeTrailer(std::uint64_t entries, std::uint32_t crc_before, std::uint8_t* bytes) {
  StoreU64(entries, bytes);
  gamedata::StoreU32(Crc32(crc_before, bytes, 8), bytes + 8);
}

struct Trailer {
  std::uint64_t entries;
  std::uint32_t crc;
};

Trailer DecodeTrailer(const std::uint8_t* bytes) {
  return {LoadU64(bytes), gamedata::LoadU32(bytes + 8)};
}

// The CRC-32 a mark's checksum continues: the trailer's, then the user file's identity.
std::uint32_t MarkBase(std::uint32_t journal_crc, const platform::FileIdentity& users) {
  std::uint8_t identity[16];
  StoreU64(users.device, identity);
  StoreU64(users.inode, identity + 8);
  return Crc32(journal_crc, identity, sizeof identity);
}

void EncodeMark(std::uint64_t rolled_below, std::uint32_t base, std::uint8_t* bytes) {
  std::copy(std::begin(kMarkMagic), std::end(kMarkMagic), bytes);
  StoreU64(rolled_below, bytes + 4);
  gamedata::StoreU32(Crc32(base, bytes, 12), bytes + 12);
}

// The record below which the mark says everything is rolled; nothing for an empty slot, a torn
// mark or one of another journal or another file.
std::optional<std::uint64_t> DecodeMark(const std::uint8_t* bytes, std::uint32_t base,
                                        std::uint64_t record_count) {
  if (!std::equal(std::begin(kMarkMagic), std::end(kMarkMagic), bytes) ||
      gamedata::LoadU32(bytes + 12) != Crc32(base, bytes, 12)) {
    return std::nullopt;
  }
  const std::uint64_t rolled_below = LoadU64(bytes + 4);
  if (rolled_below == 0 || rolled_below > record_count) return std::nullopt;
  return rolled_below;
}

bool AllZero(const std::uint8_t* bytes, std::size_t length) {
  return std::all_of(bytes, bytes + length, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

JournalFingerprint::JournalFingerprint(const JournalHeader& header) {
  std::uint8_t bytes[kHeaderSize];
  EncodeHeader(header, bytes);
  crc_ = Crc32(0, bytes, kHeaderSize);
}

void JournalFingerprint::Add(std::uint64_t record, const std::uint8_t* days) {
  std::uint8_t bytes[kEntrySize];
  EncodeEntry(record, days, bytes);
  crc_ = Crc32(crc_, bytes, kEntrySize);
  ++entries_;
}

std::uint32_t JournalFingerprint::CheckValue() const {
  std::uint8_t trailer[kTrailerSize];
  EncodeTrailer(entries_, crc_, trailer);
  return gamedata::LoadU32(trailer + 8);
}

JournalWriter::JournalWriter(platform::FileSystem& files, const JournalHeader& header)
    : files_(files), header_(header) {
  // Everything that can fail comes before the file is created: a constructor that throws runs no
  // destructor, and so would leave an empty journal behind.
  pending_.reserve(kPieceBytes);
  pending_.resize(kHeaderSize);
  EncodeHeader(header, pending_.data());
  crc_ = Crc32(0, pending_.data(), kHeaderSize);
  file_.emplace(gamedata::RecordFile::CreateNew(files, gamedata::kJournalFile));
  // Where it is refused, the journal goes through the cache in the same pieces.
  file_->BeginDirectWrites();
  writeback_.emplace(*file_);
  writer_.emplace(*file_, *writeback_);
}

JournalWriter::~JournalWriter() {
  if (!file_) return;
  writer_.reset();
  writeback_.reset();
  if (committed_ || keep_on_failure_) {
    file_.reset();
    return;
  }
  // A journal that was never completed tells nothing; the failure that ends the run is already
  // on its way, so this one's own failures go unreported (a left one is removed next time).
  file_.reset();
  files_.Remove(gamedata::kJournalFile.name);
}

void JournalBatch::Add(std::uint64_t record, const std::uint8_t* days) {
  const std::size_t at = bytes_.size();
  bytes_.resize(at + kEntrySize);
  EncodeEntry(record, days, bytes_.data() + at);
}

void JournalBatch::Check() {
  crc_ = Crc32(crc_, bytes_.data() + checked_, bytes_.size() - checked_);
  checked_ = bytes_.size();
}

void JournalWriter::Add(std::uint64_t record, const std::uint8_t* days) {
  JournalBatch one;
  one.Add(record, days);
  Add(one);
}

void JournalWriter::Add(const JournalBatch& batch) {
  const std::vector<std::uint8_t>& bytes = batch.bytes_;
  if (bytes.empty()) return;
  const std::uint32_t batch_crc =
      Crc32(batch.crc_, bytes.data() + batch.checked_, bytes.size() - batch.checked_);
  crc_ = io::Crc32Combine(crc_, batch_crc, bytes.size());
  // Written in the same pieces whatever the batches.
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = std::min(kPieceBytes - pending_.size(), bytes.size() - at);
    pending_.insert(pending_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
    if (pending_.size() >= kPieceBytes) WritePending();
  }
  entries_ += bytes.size() / kEntrySize;
  last_ = DecodeEntry(bytes.data() + bytes.size() - kEntrySize);
}

void JournalWriter::WritePending() {
  // Written while the scan goes on, and on its way to the disk.
  const std::uint64_t at = written_;
  written_ += pending_.size();
  writer_->Write(at, pending_);
  pending_.reserve(kPieceBytes);
}

JournalReader JournalWriter::Commit() {
  // The whole pages of what is left go as the pieces before them; the rest through the cache, as
  // a direct write cannot end inside a page, and then the trailer and the empty slots. The
  // journal is read back through the cache from here on.
  const std::size_t whole =
      pending_.size() / platform::File::kDirectAlignment * platform::File::kDirectAlignment;
  const std::vector<std::uint8_t> rest(pending_.begin() + static_cast<std::ptrdiff_t>(whole),
                                       pending_.end());
  pending_.resize(whole);
  if (whole > 0) WritePending();
  writer_->Finish();
  writer_.reset();
  file_->EndDirectWrites();
  if (!rest.empty()) {
    file_->WriteBytes(written_, rest.size(), rest.data());
    written_ += rest.size();
  }
  std::uint8_t tail[kTrailerSize + kMarksSize] = {};
  EncodeTrailer(entries_, crc_, tail);
  file_->WriteBytes(written_, sizeof tail, tail);
  file_->Flush();
  gamedata::FlushGameDirectory(files_, gamedata::kJournalFile);
  committed_ = true;
  writeback_.reset();
  JournalReader reader(std::move(*file_), header_, entries_, gamedata::LoadU32(tail + 8),
                       JournalReader::Slots{});
  file_.reset();
  return reader;
}

void JournalWriter::Remove(platform::BreakWatch& breaks) {
  gamedata::StopOnFailure(gamedata::RemoveWhileBusy(files_, breaks, gamedata::kJournalFile.name),
                          gamedata::FileOperation::kRemove, gamedata::GameFileId::kJournal);
}

void JournalWriter::Abandon(platform::BreakWatch& breaks) {
  writer_->Finish();
  writer_.reset();
  writeback_.reset();
  file_->Close();
  file_.reset();
  Remove(breaks);
}

std::optional<JournalReader> JournalReader::Open(gamedata::RecordFile file) {
  const std::uint64_t size = file.SizeInBytes();
  if (size < kHeaderSize + kTrailerSize) return std::nullopt;
  std::uint8_t head[kHeaderSize];
  file.ReadBytes(0, kHeaderSize, head);
  const std::optional<JournalHeader> header = DecodeHeader(head);
  if (!header) return std::nullopt;
  const std::size_t marks_size = header->of_first_release ? 0 : kMarksSize;
  const std::size_t fixed_size = kHeaderSize + kTrailerSize + marks_size;
  if (size < fixed_size || (size - fixed_size) % kEntrySize != 0) return std::nullopt;
  const std::uint64_t entries = (size - fixed_size) / kEntrySize;
  // A roll journals each record at most once.
  if (entries > header->record_count) return std::nullopt;
  std::uint32_t crc = Crc32(0, head, kHeaderSize);

  std::vector<std::uint8_t> piece(kEntriesPerPiece * kEntrySize);
  std::optional<std::uint64_t> previous;
  for (std::uint64_t first = 0; first < entries; first += kEntriesPerPiece) {
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(kEntriesPerPiece, entries - first));
    file.ReadBytes(kHeaderSize + first * kEntrySize, count * kEntrySize, piece.data());
    crc = Crc32(crc, piece.data(), count * kEntrySize);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* bytes = piece.data() + i * kEntrySize;
      const std::uint64_t record = LoadU64(bytes);
      // Records in rising order, inside the file, and only those a roll changes.
      if ((previous && record <= *previous) || record >= header->record_count ||
          AllZero(bytes + 8, kDayBytes)) {
        return std::nullopt;
      }
      previous = record;
    }
  }
  std::uint8_t tail[kTrailerSize + kMarksSize] = {};
  file.ReadBytes(size - kTrailerSize - marks_size, kTrailerSize + marks_size, tail);
  const Trailer trailer = DecodeTrailer(tail);
  crc = Crc32(crc, tail, 8);
  if (trailer.entries != entries || trailer.crc != crc) return std::nullopt;
  Slots slots{};
  std::copy_n(tail + kTrailerSize, marks_size, slots.begin());
  return JournalReader(std::move(file), *header, entries, trailer.crc, slots);
}

void JournalReader::MarksOf(const platform::FileIdentity& users) {
  static_assert(kSlotBytes == kMarksSize);
  marks_of_ = users;
  progress_ = {};
  // The first release's journal has no slots; its slots_ stay zeros.
  const std::uint32_t base = MarkBase(journal_crc_, users);
  for (std::size_t slot = 0; slot < kMarkSlots; ++slot) {
    const auto mark = DecodeMark(slots_.data() + slot * kMarkSize, base, header_.record_count);
    if (mark && *mark > progress_.rolled_below) progress_ = {*mark, slot};
  }
}

void JournalReader::MarkProgress(std::uint64_t rolled_below) {
  // The first release's journal has no slots: what it leaves is judged by content alone. Nor
  // is anything claimed for a file not named.
  if (header_.of_first_release || !marks_of_) return;
  const std::size_t slot = progress_.rolled_below == 0 ? 0 : 1 - progress_.slot;
  std::uint8_t mark[kMarkSize];
  EncodeMark(rolled_below, MarkBase(journal_crc_, *marks_of_), mark);
  file_.WriteBytes(kHeaderSize + entries_ * kEntrySize + kTrailerSize + slot * kMarkSize, kMarkSize,
                   mark);
  file_.Flush();
  progress_ = {rolled_below, slot};
}

void JournalReader::ForgetProgress() {
  if (progress_.rolled_below == 0) return;
  const std::uint8_t none[kMarksSize] = {};
  file_.WriteBytes(kHeaderSize + entries_ * kEntrySize + kTrailerSize, kMarksSize, none);
  file_.Flush();
  progress_ = {};
}

void JournalReader::ReadEntries(std::uint64_t first, std::size_t count,
                                std::vector<JournalEntry>& entries) {
  std::vector<std::uint8_t> bytes(count * kEntrySize);
  file_.ReadBytes(kHeaderSize + first * kEntrySize, bytes.size(), bytes.data());
  entries.resize(count);
  for (std::size_t i = 0; i < count; ++i) entries[i] = DecodeEntry(bytes.data() + i * kEntrySize);
}

bool JournalReader::Next(JournalEntry& entry) {
  if (next_ >= entries_) return false;
  if (buffer_.empty() || next_ - buffered_at_ >= buffer_.size() / kEntrySize) {
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(kEntriesPerPiece, entries_ - next_));
    buffer_.resize(count * kEntrySize);
    file_.ReadBytes(kHeaderSize + next_ * kEntrySize, buffer_.size(), buffer_.data());
    buffered_at_ = next_;
  }
  DecodeEntry(buffer_.data() + static_cast<std::size_t>(next_ - buffered_at_) * kEntrySize, entry);
  ++next_;
  return true;
}

}  // namespace rankwell::toplist
