// The least that rolling a user file in place can cost: read the file in 1 MiB blocks, write each
// block back where it came from, and flush the file to disk. No record is looked at, so whatever
// the tool takes beyond this is its own.
//
// rankwell-io-floor [--overlap | --read-first] FILE
//
// With --overlap, the writeback of each block is started as soon as it is written (on Linux), so
// that the disk works while the next block is read and the flush at the end waits for little more
// than the last block: the best a single pass over the file can do on this machine.
//
// With --read-first, the whole file is read first, on as many threads as the tool's scan uses,
// and only then is the overlapped pass made: the least any run costs that must have read every
// record before it writes one, as a run does whose list has to be on disk before the first window
// moves.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

int Fail(const char* what, const char* path) {
  std::perror(what);
  std::fprintf(stderr, "  on %s\n", path);
  return 1;
}

using AlignedBlock = std::unique_ptr<char, decltype(&std::free)>;

// Page-aligned, as a floor should be: here the kernel copies out of the page cache several
// times slower into a buffer 16 bytes past a page boundary, where malloc puts large blocks.
AlignedBlock NewBlock() {
  return AlignedBlock(static_cast<char*>(std::aligned_alloc(4096, kBlockBytes)), &std::free);
}

// Reads every block of the file once, block i on thread i mod the threads, as the tool's scan
// deals its blocks out; the bytes are dropped. False on a read error.
bool ReadWholeFileOnThreads(int descriptor) {
  // The tool's scan takes at most four.
  const unsigned threads = std::max(1U, std::min(4U, std::thread::hardware_concurrency()));
  std::atomic<bool> failed{false};
  std::vector<std::thread> readers;
  for (unsigned t = 0; t < threads; ++t) {
    readers.emplace_back([&, t]() {
      const AlignedBlock block = NewBlock();
      if (!block) {
        failed = true;
        return;
      }
      off_t offset = static_cast<off_t>(t * kBlockBytes);
      for (;;) {
        const ssize_t got = ::pread(descriptor, block.get(), kBlockBytes, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = true;
        if (got <= 0) return;
        offset += static_cast<off_t>(threads * kBlockBytes);
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  return !failed;
}

}  // namespace

int main(int argc, char** argv) {
  const bool read_first = argc == 3 && std::strcmp(argv[1], "--read-first") == 0;
  const bool overlap = read_first || (argc == 3 && std::strcmp(argv[1], "--overlap") == 0);
  if (argc != 2 && !overlap) {
    std::fprintf(stderr, "usage: %s [--overlap | --read-first] FILE\n", argv[0]);
    return 2;
  }
  const char* path = argv[argc - 1];
  const int descriptor = ::open(path, O_RDWR | O_CLOEXEC);
  if (descriptor < 0) return Fail("open", path);
  if (read_first && !ReadWholeFileOnThreads(descriptor)) return Fail("read", path);
  const AlignedBlock buffer = NewBlock();
  if (!buffer) return Fail("aligned_alloc", path);
  char* block = buffer.get();

  off_t offset = 0;
  for (;;) {
    std::size_t filled = 0;
    while (filled < kBlockBytes) {
      const ssize_t got = ::pread(descriptor, block + filled, kBlockBytes - filled,
                                  offset + static_cast<off_t>(filled));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return Fail("read", path);
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    if (filled == 0) break;
    std::size_t written = 0;
    while (written < filled) {
      const ssize_t put = ::pwrite(descriptor, block + written, filled - written,
                                   offset + static_cast<off_t>(written));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return Fail("write", path);
      written += static_cast<std::size_t>(put);
    }
#ifdef __linux__
    if (overlap)
      ::sync_file_range(descriptor, offset, static_cast<off_t>(filled), SYNC_FILE_RANGE_WRITE);
#endif
    offset += static_cast<off_t>(filled);
    if (filled < kBlockBytes) break;
  }
  if (::fdatasync(descriptor) != 0) return Fail("fdatasync", path);
  if (::close(descriptor) != 0) return Fail("close", path);
  return 0;
}
