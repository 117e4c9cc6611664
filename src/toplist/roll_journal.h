// The roll journal, RANKWELL.JNL: before the first window of the user file moves, the run puts on
// disk the day arrays of every record the roll will change, as they were read. A run that is
// killed, or fails, halfway through the roll leaves the journal behind, and the next run finishes
// that roll from it before it reads the user file: each record is then rolled exactly once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "gamedata/file_layouts.h"
#include "gamedata/record_file.h"
#include "io/aligned_bytes.h"
#include "io/background_writer.h"
#include "io/writeback_starter.h"
#include "platform/break_watch.h"
#include "platform/file_system.h"
#include "toplist/roll_record.h"

namespace rankwell::toplist {

// The two day arrays of a user record, DayAsked then DayAnswered, as the record holds them.
using gamedata::kDayBytes;
using DayBytes = std::array<std::uint8_t, kDayBytes>;

struct JournalHeader {
  std::uint64_t record_count = 0;  // whole records of the user file when the roll began
  // The roll's sequence number and the moment its run began: what RANKWELL.DAY records once the
  // roll is complete. A journal whose sequence the record has reached is of a roll completed.
  // (The earlier rolls are the record's, as the run found it; the journal does not keep them.)
  RollRecord roll;
  // Written by the first release, whose journal names neither its roll's sequence nor its
  // moment (`roll` is then zeros) and has no room for progress marks.
  bool of_first_release = false;
};

struct JournalEntry {
  std::uint64_t record = 0;
  DayBytes days{};  // as read, before the roll
};

class JournalReader;

// The check value that a committed journal of a roll carries in its trailer, worked out from the
// records it would journal: the same value means the same header and the same entries. The roll
// witness keeps it, so that a run can tell, when the journal is lost, whether the user file is
// still as the roll read it.
class JournalFingerprint {
 public:
  explicit JournalFingerprint(const JournalHeader& header);
  // The records in rising order, each with a day that is not 0, as a roll journals them.
  void Add(std::uint64_t record, const std::uint8_t* days);
  std::uint64_t entries() const { return entries_; }
  std::uint32_t CheckValue() const;

 private:
  std::uint32_t crc_;
  std::uint64_t entries_ = 0;
};

// Journal entries of neighbouring records in record order, gathered away from the writer (on a
// scan's own thread), for JournalWriter::Add to take in one piece. Held as the journal holds them.
class JournalBatch {
 public:
  void Clear() {
    bytes_.clear();
    crc_ = 0;
    checked_ = 0;
  }
  void Add(std::uint64_t record, const std::uint8_t* days);
  // Works out the check value of the entries so far, on the thread that gathered them, so that
  // the writer need not.
  void Check();
  bool empty() const { return bytes_.empty(); }

 private:
  friend class JournalWriter;
  std::vector<std::uint8_t> bytes_;
  std::uint32_t crc_ = 0;  // CRC-32 of the first `checked_` bytes
  std::size_t checked_ = 0;
};

// Writes the journal of the roll this run is about to make, entry by entry in record order. Until
// it is committed it is incomplete and means nothing, and the next run removes it. It is written
// once and read back once, so it goes past the page cache where the file system allows
// (File::BeginDirectWrites), in pieces of whole pages from two buffers that take turns: on a large
// file it would otherwise take hundreds of megabytes of fresh cache pages. A failure
// before the roll removes it; one in the roll leaves it, incomplete or committed, so that the
// directory tells which: an incomplete journal says that no window has moved.
class JournalWriter {
 public:
  JournalWriter(platform::FileSystem& files, const JournalHeader& header);
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;
  ~JournalWriter();

  void Add(std::uint64_t record, const std::uint8_t* days);
  // The batch's entries, as if added one by one; its records follow every record added before.
  void Add(const JournalBatch& batch);
  const JournalHeader& header() const { return header_; }
  std::uint64_t entries() const { return entries_; }
  // The entry of the highest record, when there is one.
  const std::optional<JournalEntry>& last() const { return last_; }

  // From here on a failure leaves the journal in place.
  void KeepOnFailure() { keep_on_failure_ = true; }
  // Completes the journal and puts it on disk, with its directory entry: from here on the roll
  // is under way, and a later run finishes it. Gives the entries back for the roll to apply.
  JournalReader Commit();
  // Once the rolled user file is on disk and RANKWELL.DAY records the roll: the journal has done
  // its work. Its removal is not flushed: should it be lost, the record says that the journal is
  // stale, and the next run removes it again. Waited for while a share still holds it, just
  // closed (gamedata/busy_retry.h).
  void Remove(platform::BreakWatch& breaks);
  // Removes a journal that is not to be committed (a roll with nothing to change).
  void Abandon(platform::BreakWatch& breaks);

 private:
  void WritePending();

  platform::FileSystem& files_;
  JournalHeader header_;
  std::optional<gamedata::RecordFile> file_;
  // Gone before file_ is closed or handed on.
  std::optional<io::WritebackStarter> writeback_;
  std::optional<io::BackgroundWriter> writer_;  // of the entries, as the scan goes
  io::AlignedBytes pending_;  // the piece being filled; the writer holds the other
  std::uint64_t written_ = 0;
  std::uint32_t crc_ = 0;  // of the header and every entry added
  std::uint64_t entries_ = 0;
  std::optional<JournalEntry> last_;
  bool committed_ = false;
  bool keep_on_failure_ = false;
};

// Reads a committed journal back, entry by entry, and keeps the roll's progress marks in it.
class JournalReader {
 public:
  friend class JournalWriter;

  // Checks the whole journal first: its layout, its checksum and the order of its records.
  // Nothing when it is incomplete or damaged. Its progress marks count once MarksOf has told them
  // the user file; one that is not whole counts as none.
  static std::optional<JournalReader> Open(gamedata::RecordFile file);

  const JournalHeader& header() const { return header_; }
  std::uint64_t entries() const { return entries_; }
  // The check value of its trailer (see JournalFingerprint).
  std::uint32_t check_value() const { return journal_crc_; }
  // The marks speak of the open user file of this identity (File::Identify), and of no other: a
  // mark made on another file (the game saved its copy over the one rolled, and the power went
  // before the run saw it) counts as none, and every record is judged by content. Told once, by
  // the run that rolls, before rolled_below() or MarkProgress.
  void MarksOf(const platform::FileIdentity& users);
  // The identity MarksOf was told, when it was.
  const std::optional<platform::FileIdentity>& marks_of() const { return marks_of_; }
  // Every journalled record below this record is rolled and on disk, as the last whole progress
  // mark of the file MarksOf names says; 0 when there is none.
  std::uint64_t rolled_below() const { return progress_.rolled_below; }
  // Puts on disk that every journalled record below `rolled_below` is rolled in the file MarksOf
  // names; the caller has flushed the user file first. A failure here is the journal's and leaves
  // the mark before.
  void MarkProgress(std::uint64_t rolled_below);
  // Puts on disk that no record is known to be rolled: the marks were of a file that is no longer
  // the user file, and the one in its place is judged by content throughout.
  void ForgetProgress();
  // See File::AllowsConcurrentCalls: MarkProgress on one thread and Next on another.
  bool AllowsConcurrentCalls() const { return file_.AllowsConcurrentCalls(); }
  // The next entry in record order; false after the last.
  bool Next(JournalEntry& entry);
  // The `count` entries from entry `first` on, without moving Next's place. Calls on several
  // threads at once read their own entries, where the file allows concurrent calls.
  void ReadEntries(std::uint64_t first, std::size_t count, std::vector<JournalEntry>& entries);
  // Closes the file, reporting a failure.
  void Close() { file_.Close(); }

 private:
  struct Progress {
    std::uint64_t rolled_below = 0;
    std::size_t slot = 0;  // that holds the mark, when there is one
  };

  static constexpr std::size_t kSlotBytes = 32;
  using Slots = std::array<std::uint8_t, kSlotBytes>;

  JournalReader(gamedata::RecordFile file, const JournalHeader& header, std::uint64_t entries,
                std::uint32_t journal_crc, const Slots& slots)
      : file_(std::move(file)),
        header_(header),
        entries_(entries),
        journal_crc_(journal_crc),
        slots_(slots) {}

  gamedata::RecordFile file_;
  JournalHeader header_;
  std::uint64_t entries_;
  std::uint32_t journal_crc_;  // the trailer's, on which the marks' checksums build
  Slots slots_;                // as Open found them, until MarksOf reads them
  std::optional<platform::FileIdentity> marks_of_;
  Progress progress_;
  std::uint64_t next_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t buffered_at_ = 0;  // index of buffer_'s first entry
};

}  // namespace rankwell::toplist
