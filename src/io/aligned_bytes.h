// Bytes whose storage starts at a boundary that writes past the system's cache need
// (platform::File::kDirectAlignment): a vector of them, so that two swapped piece after piece
// stay the same two buffers, each aligned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/file.h"

namespace rankwell::io {

template <typename T>
class DirectAlignedAllocator {
 public:
  using value_type = T;

  DirectAlignedAllocator() = default;
  template <typename U>
  explicit DirectAlignedAllocator(const DirectAlignedAllocator<U>& /*other*/) noexcept {}

  T* allocate(std::size_t count) {
    return static_cast<T*>(::operator new(count * sizeof(T), kAlignment));
  }
  void deallocate(T* memory, std::size_t /*count*/) noexcept {
    ::operator delete(memory, kAlignment);
  }

  friend bool operator==(const DirectAlignedAllocator& /*a*/, const DirectAlignedAllocator& /*b*/) {
    return true;
  }
  friend bool operator!=(const DirectAlignedAllocator& /*a*/, const DirectAlignedAllocator& /*b*/) {
    return false;
  }

 private:
  static constexpr std::align_val_t kAlignment{platform::File::kDirectAlignment};
};

using AlignedBytes = std::vector<std::uint8_t, DirectAlignedAllocator<std::uint8_t>>;

}  // namespace rankwell::io
