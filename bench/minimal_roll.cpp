// The least that a rolling run which keeps its promises can cost: a benchmark peer of the tool,
// not a second tool. Run in a game directory, it does the work of a complete rolling run in the
// order that makes it exact after a power cut, and nothing more:
//
//   1. one scan of the user file, in page-aligned 1 MiB blocks, that journals the day arrays of
//      every record whose window is not zeros and keeps the best 8,000 listed users with their
//      names, so that the file is read only once before the roll; the journal goes past the page
//      cache (O_DIRECT) from two reused aligned buffers, one filled while a thread writes the
//      other;
//   2. the list written to a new file, flushed and renamed over WEEKLY.DAT, the directory flushed;
//   3. the journal completed with its count and CRC-32, flushed, the directory flushed;
//   4. on 4 threads, each a contiguous quarter of the journal: the journal's entries read back past
//      the cache, and the day arrays they name rolled, each run of changes written from its first
//      changed byte to its last, with gaps of up to 32 KiB bridged by the bytes just read;
//   5. the user file flushed once, the journal removed, the directory flushed.
//
// It takes no lock, reads no settings (the benchmark's directories have none: more than 30
// answered questions list a user) and has no recovery: a later run would finish the roll from a
// complete journal as the tool does. The list it writes is the tool's, byte for byte.
//
// rankwell-minimal-roll [--buffered-journal]   (in the game directory)
//
// --buffered-journal: the journal written and read through the page cache, to show what the
// cache's fresh pages cost.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/game_layout.h"

namespace {

namespace layout = rankwell::testing::layout;

constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr std::size_t kPage = 4096;
constexpr std::size_t kEntryBytes = 8 + layout::kDayBytes;
constexpr std::size_t kJournalHeader = 16;  // magic, then the user file's record count
constexpr char kJournalName[] = "MINIMAL.JNL";
constexpr std::uint8_t kMagic[8] = {'M', 'I', 'N', 'J', 'N', 'L', '\r', '\n'};

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::size_t ReadAt(int fd, std::uint8_t* into, std::size_t length, std::uint64_t offset) {
  std::size_t filled = 0;
  while (filled < length) {
    const ssize_t got =
        ::pread(fd, into + filled, length - filled, static_cast<off_t>(offset + filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail("read");
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

void WriteAt(int fd, const std::uint8_t* from, std::size_t length, std::uint64_t offset) {
  std::size_t written = 0;
  while (written < length) {
    const ssize_t put =
        ::pwrite(fd, from + written, length - written, static_cast<off_t>(offset + written));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) Fail("write");
    written += static_cast<std::size_t>(put);
  }
}

void StartWriteback(int fd, std::uint64_t offset, std::size_t length) {
#ifdef __linux__
  ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
#endif
}

void FlushData(int fd, const char* what) {
  if (::fdatasync(fd) != 0) Fail(std::string("fdatasync ") + what);
}

void FlushDirectory() {
  const int directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) Fail("open .");
  if (::fsync(directory) != 0) Fail("fsync .");
  ::close(directory);
}

void StoreU64(std::uint64_t value, std::uint8_t* at) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t LoadU64(const std::uint8_t* at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

// CRC-32 (zlib's), eight bytes at a time.
class Crc32 {
 public:
  Crc32() {
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table_[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n) {
      for (int t = 1; t < 8; ++t)
        table_[t][n] = (table_[t - 1][n] >> 8) ^ table_[0][table_[t - 1][n] & 0xFF];
    }
  }
  void Add(const std::uint8_t* bytes, std::size_t length) {
    std::uint32_t c = ~crc_;
    for (; length >= 8; bytes += 8, length -= 8) {
      std::uint32_t low = 0;
      std::uint32_t high = 0;
      std::memcpy(&low, bytes, 4);  // little-endian machines only: a benchmark of x86-64
      std::memcpy(&high, bytes + 4, 4);
      low ^= c;
      c = table_[7][low & 0xFF] ^ table_[6][(low >> 8) & 0xFF] ^ table_[5][(low >> 16) & 0xFF] ^
          table_[4][low >> 24] ^ table_[3][high & 0xFF] ^ table_[2][(high >> 8) & 0xFF] ^
          table_[1][(high >> 16) & 0xFF] ^ table_[0][high >> 24];
    }
    while (length-- > 0) c = table_[0][(c ^ *bytes++) & 0xFF] ^ (c >> 8);
    crc_ = ~c;
  }
  std::uint32_t value() const { return crc_; }

 private:
  std::uint32_t table_[8][256];
  std::uint32_t crc_ = 0;
};

struct Listed {
  std::uint64_t record;
  std::uint32_t answered;
  std::uint32_t asked;
  std::array<std::uint8_t, layout::kEntryNameMax + 1> name;  // counted, cut to the list's 30
};

// The tool's order: the larger share answered / asked (an asked sum of 0 above every share), then
// more answered, then the earlier record.
bool RanksAbove(const Listed& left, const Listed& right) {
  const std::uint64_t left_share = std::uint64_t{left.answered} * right.asked;
  const std::uint64_t right_share = std::uint64_t{right.answered} * left.asked;
  if (left_share != right_share) return left_share > right_share;
  if (left.answered != right.answered) return left.answered > right.answered;
  return left.record < right.record;
}

// The best kListMax rows seen so far, the lowest-ranked of them on top of the heap.
class BestRows {
 public:
  BestRows() { rows_.reserve(layout::kListMax); }
  void Offer(const Listed& row) {
    if (rows_.size() < layout::kListMax) {
      rows_.push_back(row);
      std::push_heap(rows_.begin(), rows_.end(), RanksAbove);
    } else if (RanksAbove(row, rows_.front())) {
      std::pop_heap(rows_.begin(), rows_.end(), RanksAbove);
      rows_.back() = row;
      std::push_heap(rows_.begin(), rows_.end(), RanksAbove);
    }
  }
  std::vector<Listed>& InOrder() {
    std::sort_heap(rows_.begin(), rows_.end(), RanksAbove);
    return rows_;
  }

 private:
  std::vector<Listed> rows_;
};

struct AlignedBuffer {
  explicit AlignedBuffer(std::size_t size)
      : bytes(static_cast<std::uint8_t*>(std::aligned_alloc(kPage, size)), &std::free) {
    if (!bytes) throw std::runtime_error("out of memory");
  }
  std::unique_ptr<std::uint8_t, decltype(&std::free)> bytes;
};

bool direct_journal = true;

// Writes the journal a chunk at a time from two aligned buffers: the scan fills one while a
// thread writes the other, each chunk a whole number of pages at a page-aligned offset, so that
// O_DIRECT takes it.
class JournalWriter {
 public:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;

  explicit JournalWriter(std::uint64_t record_count)
      : fd_(::open(kJournalName,
                   O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | (direct_journal ? O_DIRECT : 0), 0644)),
        buffers_{AlignedBuffer(kChunk + kPage), AlignedBuffer(kChunk + kPage)} {
    if (fd_ < 0) Fail("create journal");
    std::uint8_t header[kJournalHeader] = {};
    std::memcpy(header, kMagic, sizeof kMagic);
    StoreU64(record_count, header + 8);
    Append(header, sizeof header);
    writer_ = std::thread([this]() { WriteChunks(); });
  }
  ~JournalWriter() {
    Join();
    ::close(fd_);
  }
  void Add(std::uint64_t record, const std::uint8_t* days) {
    std::uint8_t entry[kEntryBytes];
    StoreU64(record, entry);
    std::memcpy(entry + 8, days, layout::kDayBytes);
    Append(entry, sizeof entry);
    ++entries_;
  }
  // The count and the CRC-32 of every byte before it at the end, then everything on disk with
  // its directory entry. The last chunk goes out padded to a page and the file is cut back to its
  // length.
  void Commit() {
    std::uint8_t count[8];
    StoreU64(entries_, count);
    Append(count, sizeof count);
    crc_.Add(filling(), filled_);
    std::uint8_t crc[4];
    layout::Put32(crc_.value(), crc);
    std::memcpy(filling() + filled_, crc, sizeof crc);
    const std::size_t length = filled_ + sizeof crc;
    const std::size_t padded = (length + kPage - 1) / kPage * kPage;
    std::memset(filling() + length, 0, padded - length);
    Hand(padded);
    Stop();
    if (::ftruncate(fd_, static_cast<off_t>(written_ - padded + length)) != 0) Fail("truncate");
    FlushData(fd_, kJournalName);
    FlushDirectory();
  }
  int fd() const { return fd_; }
  std::uint64_t entries() const { return entries_; }

 private:
  std::uint8_t* filling() { return buffers_[current_].bytes.get(); }

  void Append(const std::uint8_t* bytes, std::size_t length) {
    while (length > 0) {
      const std::size_t part = std::min(length, kChunk - filled_);
      std::memcpy(filling() + filled_, bytes, part);
      filled_ += part;
      bytes += part;
      length -= part;
      if (filled_ == kChunk) {
        crc_.Add(filling(), kChunk);
        Hand(kChunk);
      }
    }
  }

  // Gives the filled buffer to the thread, once it has written the one before, and fills the
  // other.
  void Hand(std::size_t length) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this]() { return !queued_; });
    if (failed_) throw std::runtime_error(std::string("write journal: ") + std::strerror(failed_));
    queued_ = true;
    queued_buffer_ = current_;
    queued_length_ = length;
    queued_at_ = written_;
    written_ += length;
    current_ = 1 - current_;
    filled_ = 0;
    changed_.notify_all();
  }

  void WriteChunks() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this]() { return queued_ || stopping_; });
      if (!queued_) return;
      lock.unlock();
      const std::uint8_t* bytes = buffers_[queued_buffer_].bytes.get();
      int error = 0;
      for (std::size_t done = 0; done < queued_length_ && error == 0;) {
        const ssize_t put = ::pwrite(fd_, bytes + done, queued_length_ - done,
                                     static_cast<off_t>(queued_at_ + done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) error = put < 0 ? errno : EIO;
        if (put > 0) done += static_cast<std::size_t>(put);
      }
      if (error == 0 && !direct_journal) StartWriteback(fd_, queued_at_, queued_length_);
      lock.lock();
      failed_ = failed_ != 0 ? failed_ : error;
      queued_ = false;
      changed_.notify_all();
    }
  }

  // Once the last chunk handed is written.
  void Join() noexcept {
    if (!writer_.joinable()) return;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this]() { return !queued_; });
      stopping_ = true;
      changed_.notify_all();
    }
    writer_.join();
  }

  void Stop() {
    Join();
    if (failed_) throw std::runtime_error(std::string("write journal: ") + std::strerror(failed_));
  }

  int fd_;
  AlignedBuffer buffers_[2];
  std::size_t current_ = 0;
  std::size_t filled_ = 0;
  std::uint64_t written_ = 0;  // bytes handed to the thread
  std::uint64_t entries_ = 0;
  Crc32 crc_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool queued_ = false;
  std::size_t queued_buffer_ = 0;
  std::size_t queued_length_ = 0;
  std::uint64_t queued_at_ = 0;
  bool stopping_ = false;
  int failed_ = 0;
  std::thread writer_;
};

// A stretch of the journal's entries, read back a chunk at a time, past the cache as it was
// written: whole pages into an aligned buffer, the entries taken from inside them.
class JournalEntries {
 public:
  JournalEntries(int fd, std::uint64_t first, std::uint64_t end)
      : fd_(fd), next_(first), end_(end), buffer_(kChunk + kPage) {}
  bool Next(std::uint64_t& record, const std::uint8_t*& days) {
    if (next_ == end_) return false;
    const std::uint64_t at = kJournalHeader + next_ * kEntryBytes;
    if (at < buffered_from_ || at + kEntryBytes > buffered_to_) {
      const std::uint64_t from = at / kPage * kPage;
      const std::size_t got = ReadAt(fd_, buffer_.bytes.get(), kChunk + kPage, from);
      buffered_from_ = from;
      buffered_to_ = from + got;
      if (at + kEntryBytes > buffered_to_) throw std::runtime_error("journal is short");
    }
    const std::uint8_t* entry = buffer_.bytes.get() + (at - buffered_from_);
    record = LoadU64(entry);
    days = entry + 8;
    ++next_;
    return true;
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  int fd_;
  std::uint64_t next_;
  std::uint64_t end_;
  AlignedBuffer buffer_;
  std::uint64_t buffered_from_ = 0;
  std::uint64_t buffered_to_ = 0;
};

void RollDays(std::uint8_t* days) {
  for (std::uint8_t* field : {days, days + 2 * layout::kDays}) {
    std::memmove(field, field + 2, 2 * (layout::kDays - 1));
    field[2 * layout::kDays - 2] = 0;
    field[2 * layout::kDays - 1] = 0;
  }
}

// Eight bytes at a time: the scan asks this of every record.
bool AnyByte(const std::uint8_t* bytes, std::size_t length) {
  std::uint64_t any = 0;
  std::size_t at = 0;
  for (; at + 8 <= length; at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + at, 8);
    any |= word;
  }
  for (; at < length; ++at) any |= bytes[at];
  return any != 0;
}

std::uint32_t Sum16(const std::uint8_t* field) {
  std::uint32_t sum = 0;
  for (std::size_t d = 0; d < layout::kDays; ++d) sum += layout::Get16(field + 2 * d);
  return sum;
}

// Step 1: reads every record once, journalling the windows that will move and keeping the best
// rows with their names.
void Scan(int users, std::uint64_t size, JournalWriter& journal, BestRows& best) {
  // The block is read page-aligned into the page-aligned part of the buffer; the piece of a record
  // that the block before ended with sits just in front of it.
  AlignedBuffer buffer(kPage + kBlock);
  std::uint8_t* const block = buffer.bytes.get() + kPage;
  std::size_t carried = 0;
  std::uint64_t record = 0;
  for (std::uint64_t offset = 0; offset < size; offset += kBlock) {
    const std::size_t got = ReadAt(users, block, kBlock, offset);
    if (got == 0) break;
    const std::uint8_t* next = block - carried;
    const std::uint8_t* const end = block + got;
    for (; end - next >= static_cast<std::ptrdiff_t>(layout::kUserSize);
         next += layout::kUserSize, ++record) {
      const std::uint8_t* days = next + layout::kAskedAt;
      if (!AnyByte(days, layout::kDayBytes)) continue;
      journal.Add(record, days);
      const std::uint32_t answered = Sum16(next + layout::kAnsweredAt);
      const std::uint8_t name_length = next[0];
      if (answered <= layout::kDefaultMinQuestions || (name_length == 1 && next[1] == '*')) {
        continue;
      }
      Listed row{record, answered, Sum16(next + layout::kAskedAt), {}};
      row.name[0] =
          static_cast<std::uint8_t>(std::min<std::size_t>(name_length, layout::kEntryNameMax));
      std::memcpy(row.name.data() + 1, next + 1, row.name[0]);
      best.Offer(row);
    }
    carried = static_cast<std::size_t>(end - next);
    std::memmove(block - carried, next, carried);
  }
  if (carried != 0) throw std::runtime_error("the user file ends in a partial record");
}

// Step 2: the list in a new file, then in place of the old one.
void WriteList(std::vector<Listed>& rows) {
  std::vector<std::uint8_t> list(rows.size() * layout::kEntrySize);
  std::uint8_t* entry = list.data();
  for (const Listed& row : rows) {
    std::memcpy(entry, row.name.data(), row.name.size());
    layout::Put32(row.asked, entry + layout::kEntryAskedAt);
    layout::Put32(row.answered, entry + layout::kEntryAnsweredAt);
    entry += layout::kEntrySize;
  }
  const int fd = ::open("WEEKLY.TMP", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("create WEEKLY.TMP");
  WriteAt(fd, list.data(), list.size(), 0);
  FlushData(fd, "WEEKLY.TMP");
  ::close(fd);
  if (::rename("WEEKLY.TMP", "WEEKLY.DAT") != 0) Fail("rename WEEKLY.TMP");
  FlushDirectory();
}

// Step 4, on one thread: the entries [first, end), a run of changes at a time. A run holds the
// day arrays of neighbouring entries whose gaps are at most kBridge bytes, up to kBlock bytes; it
// is read right before it is rolled and written back from its first day array to its last, so
// that no two threads write the same byte.
constexpr std::size_t kBridge = std::size_t{32} << 10;

void RollPart(int users, std::uint64_t size, int journal, std::uint64_t first, std::uint64_t end) {
  JournalEntries entries(journal, first, end);
  AlignedBuffer buffer(kBlock + kPage);
  struct Planned {
    std::uint64_t days_at;
    std::array<std::uint8_t, layout::kDayBytes> journalled;
  };
  std::vector<Planned> run;
  std::uint64_t record = 0;
  const std::uint8_t* journalled = nullptr;
  bool more = entries.Next(record, journalled);
  while (more) {
    run.clear();
    const std::uint64_t start = record * layout::kUserSize + layout::kAskedAt;
    std::uint64_t stop = start + layout::kDayBytes;
    for (; more; more = entries.Next(record, journalled)) {
      const std::uint64_t days_at = record * layout::kUserSize + layout::kAskedAt;
      if (!run.empty() &&
          (days_at - stop > kBridge || days_at + layout::kDayBytes - start > kBlock))
        break;
      Planned planned{days_at, {}};
      std::memcpy(planned.journalled.data(), journalled, layout::kDayBytes);
      run.push_back(planned);
      stop = days_at + layout::kDayBytes;
    }
    if (stop > size) throw std::runtime_error("user file shrank");
    const auto length = static_cast<std::size_t>(stop - start);
    std::uint8_t* bytes = buffer.bytes.get();
    if (ReadAt(users, bytes, length, start) != length) throw std::runtime_error("user file shrank");
    for (const Planned& planned : run) {
      std::uint8_t* days = bytes + (planned.days_at - start);
      // As journalled, or changed by the game since the scan: rolled as it is now either way,
      // unless it is zeros now or already the journalled window's roll.
      std::array<std::uint8_t, layout::kDayBytes> rolled = planned.journalled;
      RollDays(rolled.data());
      if (AnyByte(days, layout::kDayBytes) &&
          std::memcmp(days, rolled.data(), rolled.size()) != 0) {
        RollDays(days);
      }
    }
    WriteAt(users, bytes, length, start);
    StartWriteback(users, start, length);
  }
}

constexpr unsigned kRollThreads = 4;

void Roll(int users, std::uint64_t size, int journal, std::uint64_t entries) {
  std::vector<std::thread> threads;
  std::vector<std::exception_ptr> failures(kRollThreads);
  for (unsigned t = 0; t < kRollThreads; ++t) {
    threads.emplace_back([&, t]() {
      try {
        RollPart(users, size, journal, entries * t / kRollThreads,
                 entries * (t + 1) / kRollThreads);
      } catch (...) {
        failures[t] = std::current_exception();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

int Run() {
  const int users = ::open("Quizet.usr", O_RDWR | O_CLOEXEC);
  if (users < 0) Fail("open Quizet.usr");
  const off_t end = ::lseek(users, 0, SEEK_END);
  if (end < 0) Fail("lseek Quizet.usr");
  const auto size = static_cast<std::uint64_t>(end);

  JournalWriter journal(size / layout::kUserSize);
  BestRows best;
  Scan(users, size, journal, best);
  std::vector<Listed>& rows = best.InOrder();
  WriteList(rows);
  std::printf("%zu users listed\n", rows.size());
  journal.Commit();
  Roll(users, size, journal.fd(), journal.entries());
  FlushData(users, "Quizet.usr");
  ::close(users);
  if (::unlink(kJournalName) != 0) Fail("remove journal");
  FlushDirectory();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--buffered-journal") == 0) {
    direct_journal = false;
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: rankwell-minimal-roll [--buffered-journal]\n");
    return 2;
  }
  try {
    return Run();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "rankwell-minimal-roll: %s\n", failure.what());
    return 1;
  }
}
