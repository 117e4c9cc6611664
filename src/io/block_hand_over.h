// The hand-over between the threads that read a file's blocks and the one thread that takes what
// they found, in file order: block b goes through slot b % slots, which its reading thread may
// fill only once the taker has emptied it of block b - slots. So no more than `slots` blocks'
// findings are ever held at once, however large the file.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

namespace rankwell::io {

class BlockHandOver {
 public:
  explicit BlockHandOver(std::size_t slots);
  BlockHandOver(const BlockHandOver&) = delete;
  BlockHandOver& operator=(const BlockHandOver&) = delete;

  std::size_t SlotOf(std::uint64_t block) const { return static_cast<std::size_t>(block % count_); }

  // On a reading thread: waits until the slot of `block` may take it; false once the hand-over
  // is stopping, when the thread is to give up.
  bool WaitToFill(std::uint64_t block);
  // On a reading thread: the slot of `block` holds its findings, or `failure` in their place.
  void Filled(std::uint64_t block, std::exception_ptr failure);
  // On the taker: waits until `block` is in its slot; gives its failure (null when none).
  std::exception_ptr WaitFor(std::uint64_t block);
  // On the taker: done with `block`'s slot, which may take the block `slots` further on.
  void Emptied(std::uint64_t block);
  // Wakes every waiting reader for good; what they are reading now they finish.
  void Stop();

 private:
  // Each slot is waited on by its own reader and by the taker alone: a change wakes no other
  // thread, for a wake-up costs far more on a virtual machine than the hand-over itself.
  struct Slot {
    std::condition_variable changed;
    std::uint64_t free_for = 0;  // the block it may take next
    bool full = false;           // holds that block's findings
    std::exception_ptr failure;
  };

  std::mutex mutex_;
  std::size_t count_;
  std::unique_ptr<Slot[]> slots_;
  bool stopping_ = false;
};

}  // namespace rankwell::io
