// An open file, behind an interface so that tests can put an in-memory or fault-injecting one in
// place of the real one. Every call reports how it went as a Status and never throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/status.h"

namespace rankwell::platform {

// Tells files apart: two names of one file have the same identity, two files never do.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

class File {
 public:
  virtual ~File() = default;
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads until `length` bytes are in or the file ends; `transferred` tells how many arrived.
  virtual Status ReadAt(std::uint64_t offset, void* buffer, std::size_t length,
                        std::size_t& transferred) = 0;
  // Writes until `length` bytes are out or the system refuses; `transferred` tells how many went.
  // A write that stops short with no error reported succeeds with a short `transferred`.
  virtual Status WriteAt(std::uint64_t offset, const void* buffer, std::size_t length,
                         std::size_t& transferred) = 0;
  virtual Status Size(std::uint64_t& size) = 0;
  virtual Status Identify(FileIdentity& identity) = 0;
  // Takes an exclusive advisory lock on the file, held until it is closed (or the process ends,
  // however it ends). kWouldBlock when another holds it; never waits.
  virtual Status TryLock() = 0;
  virtual Status SetMode(std::uint32_t mode) = 0;
  // Gives the file to `owner` and `group`; kKeepOwner leaves either as it is. kAccessDenied when
  // the caller may not give the file away (or the system cannot name the owner).
  static constexpr std::uint32_t kKeepOwner = 0xFFFFFFFF;
  virtual Status SetOwner(std::uint32_t owner, std::uint32_t group) = 0;
  // Forces written data to the storage device.
  virtual Status Flush() = 0;
  // Asks the system to begin writing these bytes to the device and returns at once, so that the
  // Flush to come has less to wait for and the device works while the caller goes on. A hint
  // only: it reports nothing, and Flush reports whatever went wrong. Does nothing where the system
  // has no such call.
  virtual void StartFlush(std::uint64_t offset, std::uint64_t length) {
    static_cast<void>(offset);
    static_cast<void>(length);
  }
  virtual Status Close() = 0;
  // Writes past the system's cache. From BeginDirectWrites on, each write goes straight to the
  // device (a Flush still makes it durable) and takes no page of the cache, which a file written
  // once, such as the roll's journal, need not fill; each must start and end at a multiple of
  // kDirectAlignment, from memory aligned likewise, and no read may come until EndDirectWrites,
  // after which every call is as before. False where the system or the file system takes no such
  // writes; the file then stays as it was. A write that the file system refuses to take so after
  // all is made through the cache, and so is every write after it.
  static constexpr std::size_t kDirectAlignment = 4096;
  virtual bool BeginDirectWrites() { return false; }
  virtual void EndDirectWrites() {}
  // Whether ReadAt, WriteAt, Flush and StartFlush may be called from two threads at once (each
  // call on its own bytes). Only where the system makes them independent calls, and never for a
  // file that tests watch or fail call by call, whose order must stay one.
  virtual bool AllowsConcurrentCalls() const { return false; }
};

// For implementations of ReadAt and WriteAt: repeats `step(done, moved)`, which moves bytes from
// offset `done` of the request on and says how many in `moved`, until `length` bytes have moved,
// a step moves none (the file ends, or the system takes no more) or a step fails.
template <typename Step>
Status TransferWhole(std::size_t length, std::size_t& transferred, Step step) {
  transferred = 0;
  while (transferred < length) {
    std::size_t moved = 0;
    Status status = step(transferred, moved);
    if (!status.ok()) return status;
    if (moved == 0) break;
    transferred += moved;
  }
  return Status();
}

}  // namespace rankwell::platform
