// The fuzzer's bytes taken a few at a time by a harness that builds a game directory from them:
// past their end every read gives zeros, so that any input makes a directory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "support/memory_file_system.h"

namespace rankwell::testing {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t U16() {
    const std::uint16_t low = U8();
    return static_cast<std::uint16_t>(low | (U8() << 8));
  }
  MemoryBytes Bytes(std::size_t length) {
    const std::size_t take = std::min(length, size_ - std::min(at_, size_));
    MemoryBytes bytes(data_ + at_, data_ + at_ + take);
    at_ += take;
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace rankwell::testing
