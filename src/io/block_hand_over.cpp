#include "io/block_hand_over.h"

#include <utility>

namespace rankwell::io {

BlockHandOver::BlockHandOver(std::size_t slots)
    : count_(slots), slots_(std::make_unique<Slot[]>(slots)) {
  for (std::size_t slot = 0; slot < slots; ++slot) slots_[slot].free_for = slot;
}

bool BlockHandOver::WaitToFill(std::uint64_t block) {
  Slot& slot = slots_[SlotOf(block)];
  std::unique_lock<std::mutex> lock(mutex_);
  slot.changed.wait(lock, [&] { return stopping_ || (slot.free_for == block && !slot.full); });
  return !stopping_;
}

void BlockHandOver::Filled(std::uint64_t block, std::exception_ptr failure) {
  Slot& slot = slots_[SlotOf(block)];
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    slot.full = true;
    slot.failure = std::move(failure);
  }
  slot.changed.notify_all();
}

std::exception_ptr BlockHandOver::WaitFor(std::uint64_t block) {
  Slot& slot = slots_[SlotOf(block)];
  std::unique_lock<std::mutex> lock(mutex_);
  slot.changed.wait(lock, [&] { return slot.free_for == block && slot.full; });
  return std::exchange(slot.failure, nullptr);
}

void BlockHandOver::Emptied(std::uint64_t block) {
  Slot& slot = slots_[SlotOf(block)];
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    slot.full = false;
    slot.free_for = block + count_;
  }
  slot.changed.notify_all();
}

void BlockHandOver::Stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  for (std::size_t slot = 0; slot < count_; ++slot) slots_[slot].changed.notify_all();
}

}  // namespace rankwell::io
